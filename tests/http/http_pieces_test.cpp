// The engine's smaller parts: form bodies, gzip coding, header and date
// helpers, cookies, the request object's rules, and reachability status.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "http/data_compressor.h"
#include "http/form_data_request.h"
#include "http/reachability.h"
#include "core/crypto.h"
#include "core/notification_center.h"
#include "platform/services/bundle.h"
#include "platform/services/device.h"
#include "request_fixture.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::urlOf;

// Builds the post body, then reads it back from the file when the request streams its body from
// disk and from memory when it does not, so a test sees the body whichever way it is stored.
std::string bodyOf(PVHTTPRequest& r) {
    r.buildPostBody();
    if (auto path = r.postBodyFilePath()) {
        std::ifstream in(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const Data d = r.postBody();
    return std::string(d.begin(), d.end());
}

TEST(FormData, UrlEncodedFieldsInOrder) {
    auto r = PVFormDataRequest::requestWithURL(urlOf("http://h/"));
    // addPostValue takes the value first and the key second.
    r->addPostValue(std::string("1"), "a");
    r->addPostValue(std::string("x y"), "b");
    r->addPostValue(std::string("&=+/~中"), "c d");
    r->addPostValue(Value(42), "n");
    // Spaces become %20 rather than '+', the characters & = + / ~ are all escaped, a non-ASCII
    // character appears as its UTF-8 bytes escaped, and the number 42 is sent as "42".
    EXPECT_EQ(bodyOf(*r), "a=1&b=x%20y&c%20d=%26%3D%2B%2F%7E%E4%B8%AD&n=42");
    EXPECT_EQ(r->requestHeaders().get("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(r->requestMethod(), "POST");
    // Adding fields makes the request a POST, and as a POST it no longer tries a persistent
    // connection.
    EXPECT_FALSE(r->shouldAttemptPersistentConnection());
}

TEST(FormData, EmptyFormSendsNothingAndSetReplacesAtTheEnd) {
    auto empty = PVFormDataRequest::requestWithURL(urlOf("http://h/"));
    EXPECT_EQ(bodyOf(*empty), "");
    // An empty form stays a GET, and neither Content-Type nor Content-Length is added.
    EXPECT_EQ(empty->requestMethod(), "GET");
    EXPECT_FALSE(empty->requestHeaders().contains("Content-Type"));
    EXPECT_FALSE(empty->requestHeaders().contains("Content-Length"));

    auto r = PVFormDataRequest::requestWithURL(urlOf("http://h/"));
    r->addPostValue(std::string("1"), "k");
    r->addPostValue(std::string("x"), "other");
    r->addPostValue(std::string("2"), "k");
    // setPostValue removes every earlier value of "k" and appends a single new one, so "k" moves
    // after "other" in the body.
    r->setPostValue(Value("3"), "k");
    EXPECT_EQ(bodyOf(*r), "other=x&k=3");
}

TEST(FormData, MultipartWithFieldsDataAndFiles) {
    const auto path = std::filesystem::temp_directory_path() / ("pv-form-" + crypto::uuidString() + ".txt");
    std::ofstream(path) << "file body";
    auto r = PVFormDataRequest::requestWithURL(urlOf("http://h/"));
    r->addPostValue(std::string("v"), "field");
    // Raw data is sent as a file named "file" with the octet-stream type.
    r->addData(Data{'d', 'a', 't', 'a'}, "blob");
    r->addFile(path.string(), "upload");
    // The expected body is written with a fixed boundary, so the request must use this same
    // boundary string each time.
    const std::string b = "0xKhTmLbOuNdArY";
    EXPECT_EQ(bodyOf(*r), "--" + b + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nv\r\n--" + b +
                              "\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"file\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\ndata\r\n--" + b +
                              "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"" +
                              path.filename().string() + "\"\r\nContent-Type: text/plain\r\n\r\nfile body\r\n--" + b +
                              "--\r\n");
    EXPECT_EQ(r->postFormat(), PVMultipartFormDataPostFormat);
    // Because a file is attached, the body is written to disk and streamed, which is why bodyOf
    // has to read it back from a path.
    EXPECT_TRUE(r->shouldStreamPostDataFromDisk());
    EXPECT_EQ(r->requestHeaders().get("Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + b);
    std::filesystem::remove(path);

    auto fieldsOnly = PVFormDataRequest::requestWithURL(urlOf("http://h/"));
    // Setting the multipart format makes even a form with no files use multipart.
    fieldsOnly->setPostFormat(PVMultipartFormDataPostFormat);
    fieldsOnly->addPostValue(std::string("v"), "f");
    EXPECT_EQ(bodyOf(*fieldsOnly), "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--" + b + "--\r\n");
}

TEST(FormData, AMissingFileFailsTheRequestWithoutNetwork) {
    // The missing file fails the request before any connection is tried, so the port is never
    // contacted.
    auto r = PVFormDataRequest::requestWithURL(urlOf("http://127.0.0.1:1/"));
    test::RecordingDelegate delegate;
    r->setDelegate(&delegate);
    r->addFile("/nonexistent/file.bin", "f");
    r->startAsynchronous();
    // The test waits for both the delegate's single report and the request being finished, since
    // these are separate events.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.reports() == 1 && r->isFinished(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 6);
    EXPECT_EQ(r->error()->localizedDescription(), "No file exists at /nonexistent/file.bin");
    // Only the "failed" event is reported; nothing else reaches the delegate before the failure.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"failed"}));
}

TEST(Gzip, InflatesGzipAndZlibAndGrowsAsNeeded) {
    // 200000 identical bytes compress to very little, so inflating them needs far more output room
    // than the input's size.
    const std::string text(200000, 'a');
    const std::string gz = test::gzipCompress(text);
    std::optional<Error> e;
    auto out = PVDataDecompressor::uncompressData(Data(gz.begin(), gz.end()), e);
    ASSERT_FALSE(e);
    EXPECT_EQ(std::string(out->begin(), out->end()), text);

    z_stream z{};
    // deflateInit writes a zlib-wrapped stream rather than gzip, and uncompressData must accept
    // that format too.
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    // deflateBound gives enough room for a single deflate call with Z_FINISH to finish the stream,
    // and the string is then trimmed to total_out.
    std::string zl(deflateBound(&z, 5), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("hello"));
    z.avail_in = 5;
    z.next_out = reinterpret_cast<Bytef*>(zl.data());
    z.avail_out = static_cast<uInt>(zl.size());
    deflate(&z, Z_FINISH);
    zl.resize(z.total_out);
    deflateEnd(&z);
    out = PVDataDecompressor::uncompressData(Data(zl.begin(), zl.end()), e);
    EXPECT_EQ(std::string(out->begin(), out->end()), "hello");
}

TEST(Gzip, EmptyTruncatedCorruptAndRoundTrip) {
    std::optional<Error> e;
    // Empty input gives no data and also no error.
    EXPECT_FALSE(PVDataDecompressor::uncompressData(Data{}, e));
    EXPECT_FALSE(e);

    const std::string gz = test::gzipCompress(std::string(1000, 'x'));
    // Half of a gzip stream is not treated as an error; uncompressData returns what it could
    // inflate from the bytes it got.
    auto half = PVDataDecompressor::uncompressData(Data(gz.begin(), gz.begin() + gz.size() / 2), e);
    EXPECT_FALSE(e);
    ASSERT_TRUE(half);

    Data corrupt(gz.begin(), gz.end());
    // The gzip header takes the first ten bytes, so bytes 12 and 13 fall inside the compressed
    // data, and flipping them makes zlib fail.
    corrupt[12] ^= 0xff;
    corrupt[13] ^= 0xff;
    EXPECT_FALSE(PVDataDecompressor::uncompressData(corrupt, e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 11);
    // The message includes zlib's return code, which is negative on failure.
    EXPECT_NE(e->localizedDescription().find("Decompression of data failed with code -"), std::string::npos);

    e.reset();
    const Data original(70000, 'r');
    auto packed = PVDataCompressor::compressData(original, e);
    ASSERT_FALSE(e);
    // 70000 repeated bytes must come out smaller than they went in.
    EXPECT_LT(packed->size(), original.size());
    EXPECT_EQ(PVDataDecompressor::uncompressData(*packed, e), original);
}

// However a body is cut into pieces, and wherever it stops, every byte
// zlib can give for what arrived is handed out: none is held back.
TEST(Gzip, PiecesOfAnySizeGiveEverythingTheBytesSoFarHold) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i % 7) + ";";
    const std::string gz = test::gzipCompress(text);
    // Feeds the bytes to one decompressor in slices of the given size, collects every piece of
    // output, and stops at the first error.
    auto inflate = [](std::string_view bytes, std::size_t piece) {
        auto decompressor = PVDataDecompressor::decompressor();
        std::string out;
        std::optional<Error> e;
        for (std::size_t at = 0; at < bytes.size() && !e; at += piece) {
            const auto n = std::min(piece, bytes.size() - at);
            if (auto d = decompressor->uncompressBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n, e))
                out.append(d->begin(), d->end());
        }
        EXPECT_FALSE(e);
        return out;
    };
    EXPECT_EQ(inflate(gz, 7), text);
    for (std::size_t cut : {gz.size() / 3, gz.size() / 2, gz.size() - 9}) {
        const std::string_view arrived(gz.data(), cut);
        // whole is what inflating the whole cut prefix in one call yields, which is the reference
        // for the slice sizes.
        const std::string whole = inflate(arrived, arrived.size());
        // Whatever is produced must be the start of the original text.
        EXPECT_EQ(text.compare(0, whole.size(), whole), 0);
        // Every slice size from 1 to 40 must give exactly the same bytes as the single call.
        for (std::size_t piece = 1; piece <= 40; ++piece) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << ", pieces of " << piece);
            ASSERT_EQ(inflate(arrived, piece), whole);
        }
    }
}

TEST(Gzip, FileToFileIncludingAnExactChunkMultiple) {
    const auto dir = std::filesystem::temp_directory_path() / ("pv-gz-" + crypto::uuidString());
    std::filesystem::create_directories(dir);
    // Twice 262144 bytes, so the input ends exactly on a multiple of the 262144-byte chunk, where
    // reading the last chunk meets the end of the file.
    const std::string text(262144 * 2, 'm');
    std::ofstream(dir / "in") << text;
    std::optional<Error> e;
    ASSERT_TRUE(PVDataCompressor::compressDataFromFile((dir / "in").string(), (dir / "gz").string(), e));
    ASSERT_TRUE(PVDataDecompressor::uncompressDataFromFile((dir / "gz").string(), (dir / "out").string(), e));
    std::ifstream in(dir / "out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // A missing source returns false and sets an error that names the path.
    EXPECT_FALSE(PVDataCompressor::compressDataFromFile((dir / "missing").string(), (dir / "x").string(), e));
    EXPECT_EQ(e->localizedDescription(), "Compression of " + (dir / "missing").string() + " failed the file does not exist");
    std::filesystem::remove_all(dir);
}

// A destination that cannot take the whole result (no room left) keeps
// what it held, under its other name too (a backup's hard link), for either
// direction, and the error says why.
TEST(Gzip, FileToFileCutShortLeavesTheDestinationAsItWas) {
    test::TempHome home;
    const auto dir = home.path();
    // 64 KiB of random bytes stays above the 16 KiB limit once compressed, while text.gz inflates
    // to 256 KiB, so in both cases writing the output hits the limit.
    const auto noise = crypto::randomBytes(64 * 1024);  // compresses to no less
    std::ofstream(dir / "noise", std::ios::binary).write(reinterpret_cast<const char*>(noise.data()), noise.size());
    std::ofstream(dir / "text") << std::string(262144, 'm');
    std::optional<Error> e;
    ASSERT_TRUE(PVDataCompressor::compressDataFromFile((dir / "text").string(), (dir / "text.gz").string(), e));
    struct Case {
        const char* verb;
        std::function<bool(std::optional<Error>&)> code;
        std::string source;
    };
    const Case cases[] = {
        {"Compression",
         [&](std::optional<Error>& error) {
             return PVDataCompressor::compressDataFromFile((dir / "noise").string(), (dir / "out").string(), error);
         },
         (dir / "noise").string()},
        {"Decompression",
         [&](std::optional<Error>& error) {
             return PVDataDecompressor::uncompressDataFromFile((dir / "text.gz").string(), (dir / "out").string(), error);
         },
         (dir / "text.gz").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        std::ofstream(dir / "out") << "what was there";
        // backup is a second name for the same file, so it would show the same bytes if the
        // destination were cut or overwritten in place.
        std::filesystem::create_hard_link(dir / "out", dir / "backup");
        std::optional<Error> error;
        bool coded = false;
        {
            // The limit holds only inside this block, so the checks and file operations after it
            // are not limited.
            const test::FileSizeLimit limit(16 * 1024);
            coded = c.code(error);
        }
        EXPECT_FALSE(coded);
        ASSERT_TRUE(error);
        const std::string said = error->localizedDescription();
        EXPECT_EQ(said.rfind(std::string(c.verb) + " of " + c.source +
                                 " failed because we were unable to write to the destination data file " +
                                 (dir / "out").string() + ": ",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find("the write stopped after 16384 of "), std::string::npos) << said;
        // The error message carries the system's text for EFBIG, the error raised on writing past
        // the size limit.
        EXPECT_NE(said.find(std::strerror(EFBIG)), std::string::npos) << said;
        EXPECT_EQ(test::fileBytes(dir / "out"), "what was there");
        EXPECT_EQ(test::fileBytes(dir / "backup"), "what was there");
        // create_hard_link fails when the name already exists, so backup has to be removed before
        // the next case.
        std::filesystem::remove(dir / "backup");
    }
}

TEST(RequestHelpers, ContentTypeCharsetDatesAndBase64) {
    struct Case {
        std::optional<std::string> contentType;
        std::string mime;
        StringEncoding encoding;
    } cases[] = {
        {"application/json; charset=UTF-8", "application/json", NSUTF8StringEncoding},
        {"text/plain", "text/plain", NSISOLatin1StringEncoding},
        {"text/html; charset=nonsense-7", "text/html", NSISOLatin1StringEncoding},
        {"text/html; charset=gbk", "text/html", 0x80000631},
        {std::nullopt, "unchanged", NSISOLatin1StringEncoding},
    };
    for (const auto& c : cases) {
        // Both outputs start with known values, so the case with no Content-Type can show that
        // neither one is changed.
        std::string mime = "unchanged";
        StringEncoding enc = NSISOLatin1StringEncoding;
        PVHTTPRequest::parseMimeType(&mime, &enc, c.contentType);
        EXPECT_EQ(mime, c.mime);
        EXPECT_EQ(enc, c.encoding);
    }
    EXPECT_EQ(PVHTTPRequest::dateFromRFC1123String("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777.0);
    // A date without the day name and without seconds is still accepted; the seconds count as
    // zero, 37 fewer than the full form.
    EXPECT_EQ(PVHTTPRequest::dateFromRFC1123String("06 Nov 1994 08:49 GMT"), 784111740.0);
    EXPECT_FALSE(PVHTTPRequest::dateFromRFC1123String("yesterday"));
    EXPECT_EQ(PVHTTPRequest::base64forData(Data{'a', 'b', 'c'}), "YWJj");
    // One input byte is padded out with "==" to make four output characters.
    EXPECT_EQ(PVHTTPRequest::base64forData(Data{'a'}), "YQ==");
}

TEST(RequestObject, MethodUrlAndDefaults) {
    auto r = PVHTTPRequest::requestWithURL(urlOf("http://h/a"));
    EXPECT_EQ(r->requestMethod(), "GET");
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    EXPECT_EQ(r->timeOutSeconds(), 10.0);
    EXPECT_EQ(r->defaultResponseEncoding(), NSISOLatin1StringEncoding);
    EXPECT_TRUE(r->allowCompressedResponse());
    EXPECT_TRUE(r->shouldPresentProxyAuthenticationDialog());
    EXPECT_FALSE(r->shouldPresentAuthenticationDialog());
    r->setRequestMethod("GET");
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    r->setRequestMethod("PUT");
    // Switching the method from GET to PUT turns the persistent-connection setting off.
    EXPECT_FALSE(r->shouldAttemptPersistentConnection());

    auto b = PVHTTPRequest::requestWithURL(urlOf("http://h/a"));
    b->appendPostData(std::string_view("x"));
    b->setRequestMethod("GET");
    // A request that has a body does not try a persistent connection even when its method is GET.
    EXPECT_FALSE(b->shouldAttemptPersistentConnection());

    r->setRedirectURL(urlOf("http://h/b"));
    // Setting the same URL again keeps the redirect URL, while setting a different one clears it.
    r->setURL(urlOf("http://h/a"));
    EXPECT_TRUE(r->redirectURL());
    r->setURL(urlOf("http://h/c"));
    EXPECT_FALSE(r->redirectURL());

    // The copy keeps the URL and the body and starts out unfinished.
    auto copy = b->copy();
    EXPECT_EQ(copy->url().absoluteString(), "http://h/a");
    EXPECT_EQ(copy->postBody(), Data{'x'});
    EXPECT_FALSE(copy->isFinished());
}

TEST(RequestHelpers, TheDefaultUserAgentComesFromTheBundle) {
    auto& bundle = NSBundle::mainBundle();
    struct Case {
        const char* shortVersion;
        const char* build;
        std::string version;
    } cases[] = {{"2.0", "7", "2.0 rv:7"}, {"1.0", "1.0", "1.0"}, {nullptr, "42", "42"}, {"3.1", nullptr, "3.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        bundle.setInfoValue("CFBundleName", Value("Chatter"));
        if (c.shortVersion) bundle.setInfoValue("CFBundleShortVersionString", Value(c.shortVersion));
        else bundle.removeInfoValue("CFBundleShortVersionString");
        if (c.build) bundle.setInfoValue("CFBundleVersion", Value(c.build));
        else bundle.removeInfoValue("CFBundleVersion");
        // Passing nullopt clears the stored agent, so the next read builds it again from the
        // current bundle values.
        PVHTTPRequest::setDefaultUserAgentString(std::nullopt);  // computed again
        const auto agent = PVHTTPRequest::defaultUserAgentString();
        ASSERT_TRUE(agent);
        EXPECT_EQ(agent->substr(0, agent->find(" (")), "Chatter " + c.version);
        const auto& device = UIDevice::currentDevice();
        // After the name and version, the agent carries the device's model and system name and
        // version in parentheses.
        EXPECT_NE(agent->find("(iOS; " + device.model() + "; " + device.systemName() + " " + device.systemVersion() + "; "),
                  std::string::npos)
            << *agent;
    }
    // Without a name there is no agent, and requests send none.
    bundle.removeInfoValue("CFBundleName");
    // The display name is removed too, so that no name is left for the agent.
    bundle.removeInfoValue("CFBundleDisplayName");
    PVHTTPRequest::setDefaultUserAgentString(std::nullopt);
    EXPECT_FALSE(PVHTTPRequest::defaultUserAgentString());
    // Resets the bundle and clears the stored agent, so later tests build the agent from the
    // restored values.
    bundle.reset();
    PVHTTPRequest::setDefaultUserAgentString(std::nullopt);
}

TEST(Cookies, SetCookieFieldsForAUrl) {
    const Url url = urlOf("http://www.example.com/dir/page");
    const auto cookies = HttpCookie::fromSetCookieFields(
        {"a=1", "b=2; Path=/; Domain=.example.com; Secure; HttpOnly", "c=3; Max-Age=0", "evil=1; Domain=other.org",
         "noequals"},
        url);
    // Three of the five fields are kept: the two that are dropped are the cookie whose domain does
    // not match the URL's host and the field without '='.
    ASSERT_EQ(cookies.size(), 3u);
    // Without a Path the cookie takes the directory of the URL's path, and without a Domain it
    // applies to this host only.
    EXPECT_EQ(cookies[0].path, "/dir");
    EXPECT_TRUE(cookies[0].hostOnly);
    EXPECT_EQ(cookies[1].domain, ".example.com");
    EXPECT_TRUE(cookies[1].secure);
    // A Secure cookie does not match the plain-http URL, but it does match an https URL on another
    // host within its domain.
    EXPECT_FALSE(cookies[1].matches(url));
    EXPECT_TRUE(cookies[1].matches(urlOf("https://api.example.com/")));
    // Max-Age=0 keeps the cookie but makes it expired, so it matches no URL.
    EXPECT_FALSE(cookies[2].matches(url));  // expired at once
}

TEST(ReachabilityStatus, FlagsToStatus) {
    auto host = Reachability::reachabilityWithHostName("127.0.0.1");
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(host && wifi);
    struct Case {
        std::uint32_t flags;
        NetworkStatus host, wifi;
    } cases[] = {
        {kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN, ReachableViaWWAN, NotReachable},
        {kReachabilityFlagsReachable | kReachabilityFlagsIsDirect, ReachableViaWiFi, ReachableViaWiFi},
        {kReachabilityFlagsReachable | kReachabilityFlagsTransientConnection | kReachabilityFlagsConnectionRequired,
         NotReachable, NotReachable},
        {kReachabilityFlagsReachable | kReachabilityFlagsConnectionRequired, ReachableViaWiFi, NotReachable},
        {kReachabilityFlagsReachable | kReachabilityFlagsConnectionOnTraffic, NotReachable, NotReachable},
        {kReachabilityFlagsIsDirect | kReachabilityFlagsIsWWAN, NotReachable, NotReachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host->networkStatusForFlags(c.flags), c.host) << c.flags;
        EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.wifi) << c.flags;
    }
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->key(), "InternetConnection");
    EXPECT_EQ(wifi->key(), "LocalWiFiConnection");
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x0A000102);
    // An address target is keyed by its dotted-quad text.
    EXPECT_EQ(Reachability::reachabilityWithAddress(a)->key(), "10.0.1.2");
}

TEST(ReachabilityStatus, LoopbackIsReachableAndChangesAreAnnounced) {
    auto local = Reachability::reachabilityWithHostName("127.0.0.1");
    EXPECT_TRUE(local->isReachable());
    EXPECT_TRUE(local->reachabilityFlags() & kReachabilityFlagsIsLocalAddress);

    std::uint32_t flags = kReachabilityFlagsReachable;
    // The override captures flags by reference, so the flags it reports follow that variable.
    NetworkReachabilityTarget::setFlagsOverride([&](const std::string&) { return std::optional<std::uint32_t>(flags); });
    // A name from the hosts file: no DNS query leaves the machine.
    auto watched = Reachability::reachabilityWithHostName("localhost");;
    int changes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, watched.get(),
                                                                 [&](const Notification&) { ++changes; });
    ASSERT_TRUE(watched->startNotifier());
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    // With only the Reachable flag set, the status is ReachableViaWiFi.
    EXPECT_EQ(watched->currentReachabilityStatus(), ReachableViaWiFi);
    const int before = changes;
    flags = kReachabilityFlagsReachable | kReachabilityFlagsIsWWAN;
    // Once the flags change and the override is installed again, a change notification must follow
    // within three seconds.
    NetworkReachabilityTarget::setFlagsOverride([&](const std::string&) { return std::optional<std::uint32_t>(flags); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return changes > before; }, std::chrono::seconds(3)));
    EXPECT_EQ(watched->currentReachabilityStatus(), ReachableViaWWAN);
    watched->stopNotifier();
    NetworkReachabilityTarget::setFlagsOverride(nullptr);
}


// The name's look-ups, answered by the test: each waits until the test lets
// it go. The state is shared with the look-up threads, which may outlive us.
class ScriptedResolver {
public:
    ScriptedResolver() {
        // The lambda holds its own copy of the shared state, so a look-up thread still running
        // after the resolver is gone keeps using memory that is still valid.
        NetworkReachabilityTarget::setResolverOverride([state = state_](const std::string&) {
            std::unique_lock lock(state->mutex);
            // Each look-up takes the next number and waits until released reaches that number, so
            // one release answers exactly the look-ups made before it, and later ones wait for the
            // next release.
            const int mine = ++state->asked;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released >= mine; });
            return state->answer;
        });
    }
    ~ScriptedResolver() {
        // The override is removed first so no new look-up comes here, then the ones still waiting
        // are released with no address.
        NetworkReachabilityTarget::setResolverOverride(nullptr);
        release({});
    }
    // Answers the look-ups asked so far with the address (none: the name is unknown).
    void release(std::optional<std::string> address) {
        std::lock_guard lock(state_->mutex);
        // The answer is replaced, not added to, and an empty answer means the name is unknown.
        state_->answer.clear();
        if (address) {
            sockaddr_storage a{};
            reinterpret_cast<sockaddr_in&>(a).sin_family = AF_INET;
            inet_pton(AF_INET, address->c_str(), &reinterpret_cast<sockaddr_in&>(a).sin_addr);
            state_->answer.push_back(a);
        }
        state_->released = state_->asked;
        state_->changed.notify_all();
    }
    int asked() {
        std::lock_guard lock(state_->mutex);
        return state_->asked;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0, released = 0;
        std::vector<sockaddr_storage> answer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(ReachabilityStatus, ANameIsLookedUpAgainWhenTheNetworkChanges) {
    ScriptedResolver resolver;
    auto account = Reachability::reachabilityWithHostName("account.parlavox.test");
    ASSERT_TRUE(account);
    int changes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, account.get(),
                                                                 [&](const Notification&) { ++changes; });
    ASSERT_TRUE(account->startNotifier());
    // The first look-up is now blocked in the resolver, waiting for the test to answer it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return resolver.asked() == 1; }, std::chrono::seconds(5)));
    // No answer yet: not reachable, whatever the interfaces say.
    EXPECT_EQ(account->currentReachabilityStatus(), NotReachable);
    // Started offline: the name is unknown.
    resolver.release(std::nullopt);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return changes > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(account->currentReachabilityStatus(), NotReachable);
    // The network comes up: the name is asked again and now answers.
    const int before = changes;
    NetworkReachabilityTarget::networkConfigurationChanged();
    // The configuration change starts a second look-up of the same name.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return resolver.asked() == 2; }, std::chrono::seconds(5)));
    resolver.release("127.0.0.1");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return changes > before; }, std::chrono::seconds(5)));
    // Once the name resolves to the loopback address, the status becomes ReachableViaWiFi.
    EXPECT_EQ(account->currentReachabilityStatus(), ReachableViaWiFi);
    account->stopNotifier();
}

}  // namespace
}  // namespace pv
