// Downloads to a file and their resumption: the compressed download and the
// file inflated from it kept apart, the validator sent with a resume, a
// resume that cannot be checked, and a resume of a file that is already whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "request_fixture.h"
#include "support/file_size_limit.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A document on the server that honours "Range" (and "If-Range" against its
// validator) like a real one; the first answer can be cut short.
struct Document {
    std::string bytes;                 // as sent: compressed when gzip
    std::vector<std::pair<std::string, std::string>> headers;  // validator, coding
    std::string validator;             // what "If-Range" must name
    std::size_t cutAfter = 0;          // first answer: only this many body bytes, then silence
    std::size_t announced = 0;         // first answer's "Content-Length" (0: the real one)
    std::optional<std::string> rangeNotSatisfiableRange;  // 416's "Content-Range", when it has one

    ScriptedReply answer(const ReceivedRequest& r, bool first) const {
        ScriptedReply a;
        a.headers = headers;
        const std::string range = r.header("Range");
        const bool current = !r.hasHeader("If-Range") || r.header("If-Range") == validator;
        if (!range.empty() && current) {
            const std::size_t from = std::stoul(range.substr(6));
            if (from >= bytes.size()) {
                a.status = 416;
                a.headers.clear();
                if (rangeNotSatisfiableRange) a.headers.emplace_back("Content-Range", *rangeNotSatisfiableRange);
                a.body = "<html>416 Requested Range Not Satisfiable</html>";
                return a;
            }
            a.status = 206;
            a.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                        std::to_string(bytes.size() - 1) + "/" +
                                                        std::to_string(bytes.size()));
            a.body = bytes.substr(from);
            return a;
        }
        if (first && cutAfter > 0) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " +
                               std::to_string(announced ? announced : bytes.size()) + "\r\n";
            for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
            a.rawKeepOpen = head + "\r\n" + bytes.substr(0, cutAfter);
            return a;
        }
        a.body = bytes;
        return a;
    }
};

class HttpDownload : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("pv-download-" + crypto::uuidString());
    fs::path destination = dir / "document.bin";
    fs::path temporary = dir / "document.part";
    HttpTestServer server;
    Document document;
    int answers = 0;

    void SetUp() override {
        fs::create_directories(dir);
        server.setHandler([this](const ReceivedRequest& r) { return document.answer(r, ++answers == 1); });
    }
    void TearDown() override { fs::remove_all(dir); }

    std::shared_ptr<PVHTTPRequest> download(double timeOut = 10) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url("/document")));
        r->setDownloadDestinationPath(destination.string());
        r->setTemporaryFileDownloadPath(temporary.string());
        r->setAllowResumeForFileDownloads(true);
        r->setTimeOutSeconds(timeOut);
        return r;
    }
    // The first answer stops early; the partial file stays for a resume.
    void interruptedFirstAttempt(const std::function<void(PVHTTPRequest&)>& configure = {}) {
        auto first = download(0.3);  // the cut answer ends in a time-out
        if (configure) configure(*first);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*first, delegate));
        ASSERT_TRUE(first->error());
        ASSERT_EQ(first->error()->code, 2);
        ASSERT_TRUE(fs::exists(temporary));
        ASSERT_FALSE(fs::exists(destination));
    }
};

TEST_F(HttpDownload, AFileInflatedWhileDownloadingIsKeptApartSoAResumeAppendsCompressedBytes) {
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 4000; ++i) t += "line " + std::to_string(i) + " of a compressible document\n";
        return t;
    }();
    document.bytes = test::gzipCompress(text);
    document.headers = {{"Content-Encoding", "gzip"}, {"ETag", "\"v1\""}};
    document.validator = "\"v1\"";
    document.cutAfter = document.bytes.size() / 2;
    auto inflating = [](PVHTTPRequest& r) { r.setShouldWaitToInflateCompressedResponses(false); };
    interruptedFirstAttempt(inflating);
    // The partial file holds the bytes as they came, compressed.
    EXPECT_EQ(readFile(temporary), document.bytes.substr(0, document.cutAfter));

    auto resumed = download();
    inflating(*resumed);
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*resumed, delegate));
    ASSERT_EQ(delegate.finished, 1) << (resumed->error() ? resumed->error()->localizedDescription() : "");
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=" + std::to_string(document.cutAfter) + "-");
    EXPECT_EQ(readFile(destination), text);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no inflated leftovers
}

TEST_F(HttpDownload, InflatingWhileDownloadingWithoutAResumeWritesTheInflatedFile) {
    const std::string text(300000, 'i');
    document.bytes = test::gzipCompress(text);
    document.headers = {{"Content-Encoding", "gzip"}};
    auto request = download();
    request->setShouldWaitToInflateCompressedResponses(false);
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_EQ(delegate.finished, 1);
    EXPECT_EQ(readFile(destination), text);
    EXPECT_FALSE(request->temporaryUncompressedDataDownloadPath());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A destination that is there already is replaced whichever way the
// download reaches it: it keeps its mode, and its other name (a backup's
// hard link) keeps the earlier download.
TEST_F(HttpDownload, AnExistingDestinationIsReplacedAndItsOtherNameKeepsWhatItHeld) {
    const std::string text(300000, 'd');
    struct Case {
        const char* what;
        bool compressed;
        bool waitToInflate;
    };
    const Case cases[] = {
        {"as it came", false, true},
        {"inflated at the end", true, true},
        {"inflated while downloading", true, false},
    };
    const fs::path second = dir / "second name.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document.bytes = c.compressed ? test::gzipCompress(text) : text;
        document.headers.clear();
        if (c.compressed) document.headers.emplace_back("Content-Encoding", "gzip");
        std::ofstream(destination) << "an earlier download";
        fs::permissions(destination, fs::perms(0640));
        fs::create_hard_link(destination, second);

        auto request = download();
        request->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
        EXPECT_EQ(readFile(destination), text);
        EXPECT_EQ(readFile(second), "an earlier download");
        EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0640));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
        fs::remove(destination);
        fs::remove(second);
    }
}

// A compressed download that cannot be inflated whole into a destination
// that is there already (a file-size limit) fails saying why, and leaves
// the destination and its other name as they were.
TEST_F(HttpDownload, AnInflationCutShortLeavesAnExistingDestinationAsItWas) {
    document.bytes = test::gzipCompress(std::string(300000, 'd'));
    document.headers = {{"Content-Encoding", "gzip"}};
    std::ofstream(destination) << "an earlier download";
    const fs::path second = dir / "second name.bin";
    fs::create_hard_link(destination, second);

    auto request = download();
    RecordingDelegate delegate;
    {
        const test::FileSizeLimit limit(64 * 1024);  // takes the compressed body, not the inflated one
        ASSERT_TRUE(runToReport(*request, delegate));
    }
    ASSERT_EQ(delegate.failed, 1);
    ASSERT_TRUE(request->error());
    const std::string said = request->error()->localizedDescription();
    EXPECT_NE(said.find("unable to write to the destination data file " + destination.string()), std::string::npos)
        << said;
    EXPECT_NE(said.find(std::strerror(EFBIG)), std::string::npos) << said;
    EXPECT_EQ(readFile(destination), "an earlier download");
    EXPECT_EQ(readFile(second), "an earlier download");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(HttpDownload, AResumeNamesTheFirstAnswersValidatorAndStartsOverWhenTheDocumentChanged) {
    struct Case {
        const char* header;
        const char* first;
        const char* second;
    } cases[] = {{"ETag", "\"a\"", "\"b\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT", "Mon, 07 Nov 1994 08:49:37 GMT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        answers = 0;
        fs::remove(destination);
        document.bytes = std::string(20000, 'A');
        document.headers = {{c.header, c.first}};
        document.validator = c.first;
        document.cutAfter = 5000;
        interruptedFirstAttempt();
        // The document changes on the server before the resume.
        document.bytes = std::string(15000, 'B');
        document.headers = {{c.header, c.second}};
        document.validator = c.second;
        auto resumed = download();
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*resumed, delegate));
        ASSERT_EQ(delegate.finished, 1);
        EXPECT_EQ(server.requests().back().header("If-Range"), c.first);
        EXPECT_EQ(readFile(destination), document.bytes);
        EXPECT_FALSE(fs::exists(temporary));
    }
}

TEST_F(HttpDownload, AResumeThatCannotBeCheckedStartsOver) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> firstHeaders;
        bool loseTheNote;
    } cases[] = {
        {"the first answer named no validator", {}, false},
        {"the note beside the partial file was lost", {{"ETag", "\"a\""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers = 0;
        fs::remove(destination);
        document.bytes = std::string(20000, 'A');
        document.headers = c.firstHeaders;
        document.validator = c.firstHeaders.empty() ? "" : c.firstHeaders[0].second;
        document.cutAfter = 5000;
        interruptedFirstAttempt();
        if (c.loseTheNote) {
            ASSERT_TRUE(fs::remove(temporary.string() + ".validator"));
        }
        // The document changes on the server; nothing tells the old bytes apart.
        document.bytes = std::string(15000, 'B');
        document.headers = {};
        document.validator = "";
        auto resumed = download();
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*resumed, delegate));
        ASSERT_EQ(delegate.finished, 1) << (resumed->error() ? resumed->error()->localizedDescription() : "");
        EXPECT_FALSE(server.requests().back().hasHeader("Range"));
        EXPECT_EQ(readFile(destination), document.bytes);
        EXPECT_FALSE(fs::exists(temporary));
    }
}

TEST_F(HttpDownload, AnUnsatisfiableResumeKeepsTheBytesOnlyWhenTheServerNamesTheirSize) {
    struct Case {
        const char* what;
        std::optional<std::string> contentRange;
        std::optional<std::string> serversCopyAtTheResume;  // none: unchanged
        std::size_t requests;
    } cases[] = {
        {"416 naming the size we have", "bytes */8000", std::nullopt, 2},
        {"416 naming another size", "bytes */12", "twelve bytes", 3},
        {"416 without a range: fetched again to be sure", std::nullopt, std::nullopt, 3},
        // The same validator (a change within Last-Modified's second) for a shorter copy.
        {"416 without a range from a shorter copy", std::nullopt, std::string(5000, 's'), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers = 0;
        fs::remove(destination);
        const std::size_t before = server.requestCount();
        document.bytes = std::string(8000, 'w');
        document.headers = {{"ETag", "\"w\""}};
        document.validator = "\"w\"";
        document.cutAfter = document.bytes.size();    // every byte came...
        document.announced = document.bytes.size() + 1;  // ...but one more was announced
        document.rangeNotSatisfiableRange = c.contentRange;
        interruptedFirstAttempt();
        if (c.serversCopyAtTheResume) document.bytes = *c.serversCopyAtTheResume;
        auto resumed = download();
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*resumed, delegate));
        ASSERT_EQ(delegate.finished, 1) << (resumed->error() ? resumed->error()->localizedDescription() : "");
        EXPECT_EQ(readFile(destination), document.bytes);  // never the error page, never the old copy
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(server.requestCount() - before, c.requests);
    }
}

}  // namespace
}  // namespace pv
