/*
 * Collects form fields and file parts in order, then turns them into a request body through the
 * base class's append calls when the body is built. The add calls append entries; the set calls
 * first drop every entry with the same key. buildPostBody chooses URL encoding or multipart from
 * the post format, and switches to multipart whenever any file part exists. The base buildPostBody
 * runs last to measure the body and add its length header, so every part must be appended before
 * it runs.
 */
#include "http/form_data_request.h"

#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "core/percent_coding.h"

namespace pv {

namespace {
// Fixed boundary: it is written after "--" between parts and at the end, and the same text is
// named in the Content-Type header.
constexpr const char* kBoundary = "0xKhTmLbOuNdArY";

// Gives the text sent for a field: booleans become "1" or "0" and doubles keep up to 15
// significant digits (0.1 gives "0.1", 1e20 gives "1e+20"). Decimals use their stored text, null
// becomes "<null>" and other kinds use their debug description.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::Type::String: return v.string();
        case Value::Type::Bool: return v.boolean() ? "1" : "0";
        case Value::Type::Integer: return std::to_string(v.integer());
        case Value::Type::Unsigned: return std::to_string(v.unsignedInteger());
        case Value::Type::Double: {
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", v.real());
            return text;
        }
        case Value::Type::Decimal: return v.decimal().text;
        case Value::Type::Null: return "<null>";
        default: return v.debugDescription();
    }
}
}  // namespace

PVFormDataRequest::PVFormDataRequest(const Url& url) : PVHTTPRequest(url) {}

std::shared_ptr<PVFormDataRequest> PVFormDataRequest::requestWithURL(const Url& url) {
    // Uses new because the constructor is protected. Holding the object in a shared_ptr is what
    // shared_from_this in start and cancel needs.
    return std::shared_ptr<PVFormDataRequest>(new PVFormDataRequest(url));
}

std::shared_ptr<PVHTTPRequest> PVFormDataRequest::copy() const {
    // copyInto carries the base settings and the form state is copied here. setRequestMethod runs
    // again so that its rule (POST, PUT or an existing body turns off persistent connections) also
    // holds for the copy.
    auto r = std::shared_ptr<PVFormDataRequest>(new PVFormDataRequest(url()));
    copyInto(*r);
    r->postData_ = postData_;
    r->fileData_ = fileData_;
    r->postFormat_ = postFormat_;
    r->stringEncoding_ = stringEncoding_;
    r->setRequestMethod(requestMethod());
    return r;
}

void PVFormDataRequest::addPostValue(const Value& value, const std::string& key) {
    postData_.push_back({key, describe(value)});
}

void PVFormDataRequest::addPostValue(const std::string& value, const std::string& key) {
    postData_.push_back({key, value});
}

// Removes every field with this key, but no file parts, and then appends the new field, so the key
// moves to the end of the order.
void PVFormDataRequest::setPostValue(const Value& value, const std::string& key) {
    {
            std::erase_if(postData_, [&](const Field& f) { return f.key == key; });
    }
    addPostValue(value, key);
}

void PVFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, std::nullopt, std::nullopt, key);
}

void PVFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    // A missing path or a directory fails the whole request through failBeforeRunning. The
    // error_code overloads keep filesystem errors from throwing.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
        failBeforeRunning(requestError(InternalErrorWhileBuildingRequestType, "No file exists at " + path));
    FilePart part;
    part.data = path;
    // Defaults are the last path component ("/x/photo.png" gives "photo.png") and the file's MIME
    // type, else application/octet-stream. Only the path is kept; the bytes are read when the body
    // is built.
    part.fileName = fileName.value_or(std::filesystem::path(path).filename().string());
    part.contentType = contentType.value_or(mimeTypeForFileAtPath(path).value_or("application/octet-stream"));
    part.key = key;
    fileData_.push_back(std::move(part));
}

void PVFormDataRequest::addData(const Data& data, const std::string& key) { addData(data, "file", std::nullopt, key); }

void PVFormDataRequest::addData(const Data& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    FilePart part;
    part.data = data;
    part.fileName = fileName.value_or("file");
    part.contentType = contentType.value_or("application/octet-stream");
    part.key = key;
    fileData_.push_back(std::move(part));
}

// Drops all file parts under the key and keeps fields, so the set calls replace instead of adding.
void PVFormDataRequest::removeFileParts(const std::string& key) {
    std::erase_if(fileData_, [&](const FilePart& f) { return f.key == key; });
}

void PVFormDataRequest::setFile(const std::string& path, const std::string& key) {
    removeFileParts(key);
    addFile(path, key);
}
void PVFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    removeFileParts(key);
    addFile(path, fileName, contentType, key);
}
void PVFormDataRequest::setData(const Data& data, const std::string& key) {
    removeFileParts(key);
    addData(data, key);
}
void PVFormDataRequest::setData(const Data& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    removeFileParts(key);
    addData(data, fileName, contentType, key);
}

std::vector<PVFormDataRequest::Field> PVFormDataRequest::postData() const {
    return postData_;
}
std::vector<PVFormDataRequest::FilePart> PVFormDataRequest::fileData() const {
    return fileData_;
}
int PVFormDataRequest::postFormat() const {
    return postFormat_;
}
void PVFormDataRequest::setPostFormat(int format) {
    postFormat_ = format;
}
StringEncoding PVFormDataRequest::stringEncoding() const {
    return stringEncoding_;
}
void PVFormDataRequest::setStringEncoding(StringEncoding encoding) {
    stringEncoding_ = encoding;
}

// With neither fields nor parts, the base body is used as it was set. File parts turn on streaming
// before anything is appended, so the body goes into a temporary file, and the base call then
// closes and measures that file.
void PVFormDataRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;
    const auto fields = postData();
    const auto files = fileData();
    if (fields.empty() && files.empty()) {
        PVHTTPRequest::buildPostBody();
        return;
    }
    if (!files.empty()) setShouldStreamPostDataFromDisk(true);
    if (postFormat() == PVURLEncodedPostFormat) buildURLEncodedPostBody();
    else buildMultipartFormDataPostBody();
    PVHTTPRequest::buildPostBody();
}

// The text becomes bytes in the request's string encoding before escaping, so a non-ASCII
// character is escaped byte by byte. Text the encoding cannot express gives "".
std::string PVFormDataRequest::encodeURL(const std::string& text) const {
    const auto bytes = encodeString(text, stringEncoding());
    if (!bytes) return "";
    static constexpr auto kKept = PercentKeptBytes::alphanumericsAnd("-_.");
    return percentEncode(*bytes, kKept);
}

void PVFormDataRequest::appendPostString(const std::string& text) {
    // When encodeString gives nothing, nothing is appended.
    if (auto bytes = encodeString(text, stringEncoding())) appendPostData(std::string_view(*bytes));
}

// A file part forces multipart and also changes the stored format. Pairs keep their insertion
// order and are joined by "&" with none after the last, so a=1 and b=2 give "a=1&b=2".
void PVFormDataRequest::buildURLEncodedPostBody() {
    if (!fileData().empty()) {
        setPostFormat(PVMultipartFormDataPostFormat);
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + ianaCharsetName(stringEncoding()));
    const auto fields = postData();
    for (std::size_t i = 0; i < fields.size(); ++i)
        appendPostString(encodeURL(fields[i].key) + "=" + encodeURL(fields[i].value) + (i + 1 < fields.size() ? "&" : ""));
}

// Fields a=1 and b=2 plus one part give "--B\r\n", a's header and "1", "\r\n--B\r\n", b's header
// and value, the separator, then the part's headers and bytes, and finally "\r\n--B--\r\n".
void PVFormDataRequest::buildMultipartFormDataPostBody() {
    addRequestHeader("Content-Type",
                     "multipart/form-data; charset=" + ianaCharsetName(stringEncoding()) + "; boundary=" + kBoundary);
    const std::string separator = std::string("\r\n--") + kBoundary + "\r\n";
    appendPostString(std::string("--") + kBoundary + "\r\n");
    const auto fields = postData();
    const auto files = fileData();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + fields[i].key + "\"\r\n\r\n");
        appendPostString(fields[i].value);
        if (i + 1 < fields.size() || !files.empty()) appendPostString(separator);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FilePart& part = files[i];
        appendPostString("Content-Disposition: form-data; name=\"" + part.key + "\"; filename=\"" + part.fileName + "\"\r\n");
        appendPostString("Content-Type: " + part.contentType + "\r\n\r\n");
        // A path part is copied from its file in chunks, while a Data part goes in as it is.
        if (const auto* path = std::get_if<std::string>(&part.data)) appendPostDataFromFile(*path);
        else appendPostData(std::get<Data>(part.data));
        if (i + 1 < files.size()) appendPostString(separator);
    }
    appendPostString(std::string("\r\n--") + kBoundary + "--\r\n");
}

}  // namespace pv
