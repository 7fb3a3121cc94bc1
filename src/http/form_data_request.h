// A request that sends form fields, URL-encoded or as multipart with file
// and data parts, built into the body just before the request runs.
#pragma once

#include <variant>

#include "http/http_request.h"

namespace pv {

// Kept as an int in postFormat_; any value other than PVURLEncodedPostFormat builds multipart.
enum PVPostFormat { PVMultipartFormDataPostFormat = 0, PVURLEncodedPostFormat = 1 };

// Fields and parts only gather here until buildPostBody. Once the body is built, later changes
// have no effect, because the build returns early.
class PVFormDataRequest : public PVHTTPRequest {
public:
    static std::shared_ptr<PVFormDataRequest> requestWithURL(const Url& url);
    std::shared_ptr<PVHTTPRequest> copy() const override;

    // One text field; the same key may appear more than once.
    struct Field {
        std::string key;
        std::string value;
    };
    // A file or data part whose contentType and fileName are filled with defaults when it is
    // added.
    struct FilePart {
        std::variant<std::string, Data> data;  // a path or the bytes
        std::string contentType;
        std::string fileName;
        std::string key;
    };

    // The value's text is what is sent.
    void addPostValue(const Value& value, const std::string& key);
    void addPostValue(const std::string& value, const std::string& key);
    // Replaces every field with this key and puts the new one last.
    void setPostValue(const Value& value, const std::string& key);
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void addData(const Data& data, const std::string& key);
    void addData(const Data& data, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    // The set calls replace every file part under the key, while the add calls keep them.
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void setData(const Data& data, const std::string& key);
    void setData(const Data& data, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);

    std::vector<Field> postData() const;
    std::vector<FilePart> fileData() const;
    int postFormat() const;
    void setPostFormat(int format);
    StringEncoding stringEncoding() const;
    void setStringEncoding(StringEncoding encoding);

    void buildPostBody() override;
    // Percent-escapes every byte but ASCII letters, digits, "-", "_" and ".".
    std::string encodeURL(const std::string& text) const;

protected:
    explicit PVFormDataRequest(const Url& url);

private:
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    void appendPostString(const std::string& text);
    void removeFileParts(const std::string& key);

    // Kept in the order added, which is the order they take in the body.
    std::vector<Field> postData_;
    std::vector<FilePart> fileData_;
    // URL-encoded unless changed; any file part still switches the body to multipart.
    int postFormat_ = PVURLEncodedPostFormat;
    StringEncoding stringEncoding_ = NSUTF8StringEncoding;
};

}  // namespace pv
