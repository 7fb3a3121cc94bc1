// Small helpers of the request class: MIME types of files, removing files,
// temporary paths, what a partial download came with, Base64, dates and the
// charset of a content type.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "http/http_request_internal.h"
#include "http/mime_types.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/whole_file.h"

namespace pv {

// A path that does not exist, or cannot be checked, gives nullopt. The leading dot is stripped, so
// "a/photo.JPG" looks up "JPG" exactly as written. A name without an extension looks up "".
// Anything unknown becomes application/octet-stream.
std::optional<std::string> PVHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return mimeTypeForExtension(extension).value_or("application/octet-stream");
}

bool PVHTTPRequest::removeFileAtPath(const std::string& path, std::optional<Error>* error) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling symlink is still removed. A path that
    // is already gone counts as success.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
    // remove returning false with no error code means the file vanished meanwhile, which also
    // counts as success. Only a real error fills *error, and only when error is non-null.
    if (std::filesystem::remove(path, ec) || !ec) return true;
    if (error) {
        Error e = requestError(FileManagementError, "Failed to delete file at path '" + path + "'");
        e.userInfo.set(kUnderlyingErrorKey, Value(ec.message()));
        *error = e;
    }
    return false;
}

// The name is the temp directory plus a fresh UUID. No file is created here.
std::string temporaryFilePath() {
    return (std::filesystem::temp_directory_path() / crypto::uuidString()).string();
}

// ---- what a partial download came with ----

namespace {
// The note sits beside the partial file: "x.part" uses "x.part.validator".
std::string notePath(const std::string& partialFile) { return partialFile + ".validator"; }
}  // namespace

// Writes two lines: the validator, then "gzip" or an empty line. With neither a strong ETag nor
// Last-Modified, the first line is empty.
void savePartialDownloadNote(const std::string& partialFile, const HttpHeaders& headers) {
    std::string validator;
    // A weak validator may not name a range (RFC 7233); Last-Modified then does.
    if (const std::string* etag = headers.find("ETag"); etag && etag->rfind("W/", 0) != 0) validator = *etag;
    else if (const std::string* modified = headers.find("Last-Modified")) validator = *modified;
    // A CR or LF would split the two-line note and could not be sent back in a header, so such a
    // validator is dropped.
    if (validator.find_first_of("\r\n") != std::string::npos) validator.clear();
    // A substring match, so any Content-Encoding containing "gzip" counts as compressed.
    const bool compressed = headers.get("Content-Encoding").find("gzip") != std::string::npos;
    std::string why;
    // A failed write is only logged. Reading the note later then gives the defaults.
    if (!writeOwnFile(notePath(partialFile), validator + "\n" + (compressed ? "gzip" : "") + "\n", &why))
        log::writef(log::Level::Warning, "the note of the partial download %s could not be written: %s",
                    partialFile.c_str(), why.c_str());
}

PartialDownloadNote partialDownloadNote(const std::string& partialFile) {
    PartialDownloadNote note;
    std::ifstream in(notePath(partialFile), std::ios::binary);
    std::string coding;
    // A missing or unreadable note gives an empty validator and compressed false. A note with no
    // second line also leaves compressed false.
    if (!in || !std::getline(in, note.validator)) return note;
    std::getline(in, coding);
    note.compressed = coding == "gzip";
    return note;
}

void forgetPartialDownloadNote(const std::string& partialFile) {
    std::error_code ec;
    // Errors are ignored, so forgetting a note that was never written is harmless.
    std::filesystem::remove(notePath(partialFile), ec);
}

// ---- small utilities ----

std::string PVHTTPRequest::base64forData(const Data& data) { return crypto::base64Encode(data); }

// Builds the strptime format from the text. A comma means a leading weekday, and exactly two
// colons mean seconds. A text with both gets "%a, %d %b %Y %H:%M:%S %Z"; without them the weekday
// or seconds part is left out. timegm reads the fields as UTC. Text after the parsed part is not
// checked.
std::optional<double> PVHTTPRequest::dateFromRFC1123String(const std::string& text) {
    const bool weekday = text.find(',') != std::string::npos;
    int colons = 0;
    for (char ch : text) colons += ch == ':';
    const std::string format =
        std::string(weekday ? "%a, " : "") + "%d %b %Y %H:%M" + (colons == 2 ? ":%S" : "") + " %Z";
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), format.c_str(), &tm);
    if (!end) return std::nullopt;
    return static_cast<double>(::timegm(&tm));
}

// "text/html; charset=utf-8" gives mimeType "text/html" and the encoding for "utf-8". Either
// output pointer may be null. Outputs stay untouched when there is no content type, no charset, or
// a charset name that is not recognized.
void PVHTTPRequest::parseMimeType(std::string* mimeType, StringEncoding* encoding,
                                  const std::optional<std::string>& contentType) {
    if (!contentType) return;
    auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        return s;
    };
    const std::string& ct = *contentType;
    const auto semi = ct.find(';');
    if (semi == std::string::npos) {
        if (mimeType) *mimeType = trim(ct);
        return;
    }
    if (mimeType) *mimeType = trim(ct.substr(0, semi));
    const auto cs = ct.find("charset=", semi);
    if (cs == std::string::npos) return;
    // 8 is the length of "charset=". The name runs to the next ';' or to the end of the text.
    const auto start = cs + 8;
    if (start >= ct.size()) return;
    const auto end = ct.find(';', start);
    const std::string name = ct.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto e = encodingForIANACharsetName(name); e && encoding) *encoding = *e;
}

}  // namespace pv
