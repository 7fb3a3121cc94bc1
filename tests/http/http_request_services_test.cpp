// What the request engine asks of the platform: the MIME type of a file from
// the system's database, time to finish in the background, the network
// activity indicator, the credential store and removing files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/mime_types.h"
#include "core/crypto.h"
#include "platform/network/credential_storage.h"
#include "platform/services/background_tasks.h"
#include "platform/services/network_activity_indicator.h"
#include "request_fixture.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::RecordingDelegate;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;
namespace fs = std::filesystem;

// The constructor creates a uniquely named folder under the system temporary directory, and the
// destructor deletes it with everything inside. file() writes content to a name inside the folder,
// replacing any earlier content, and returns the full path.
class TemporaryFolder {
public:
    TemporaryFolder() { fs::create_directories(path); }
    ~TemporaryFolder() { fs::remove_all(path); }
    fs::path file(const std::string& name, const std::string& content = "x") const {
        std::ofstream(path / name) << content;
        return path / name;
    }
    // The folder name includes a fresh UUID string, so separate runs and separate tests never
    // share a folder.
    const fs::path path = fs::temp_directory_path() / ("pv-services-" + crypto::uuidString());
};

// The MIME lookup is pointed at two small database files written here: one in mime.types layout
// and one in globs2 layout (weight:type:pattern). The cases show several rules. Extensions match
// in any case. mime.types wins over the globs. The first type listed for a shared extension wins.
// The globs are used only for plain "*.ext" patterns. Everything else falls back to
// application/octet-stream.
TEST(MimeTypes, FilesAreTypedByTheSystemsDatabase) {
    TemporaryFolder folder;
    const auto mimeTypes = folder.file("mime.types", "# types\napplication/x-first\tone\n"
                                                     "text/x-shared two Both\napplication/x-later both\n");
    const auto globs = folder.file("globs2", "50:image/x-glob:*.glob\n50:text/x-never:*.two\n"
                                             "10:application/x-pattern:*.[ab]c\n");
    setMimeDatabaseFiles(mimeTypes.string(), globs.string());
    struct Case {
        const char* name;
        std::optional<std::string> type;
    } cases[] = {
        {"a.one", "application/x-first"},
        {"b.TWO", "text/x-shared"},        // any case, and mime.types before the globs
        {"c.both", "text/x-shared"},       // the first type named wins
        {"d.glob", "image/x-glob"},        // from the globs when mime.types has none
        {"e.ac", "application/octet-stream"},  // patterns are not extensions
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // folder.file creates each file before the lookup, because a file that does not exist gets
        // no type at all.
        EXPECT_EQ(PVHTTPRequest::mimeTypeForFileAtPath(folder.file(c.name).string()), c.type);
    }
    // A missing file yields an empty optional, even though its extension is in the database.
    EXPECT_FALSE(PVHTTPRequest::mimeTypeForFileAtPath((folder.path / "missing.one").string()));
    // The database setting applies to every lookup, so it is pointed back at the system's files.
    // The last two checks depend on those files knowing html and png.
    setMimeDatabaseFiles("/etc/mime.types", "/usr/share/mime/globs2");
    EXPECT_EQ(PVHTTPRequest::mimeTypeForFileAtPath(folder.file("page.html").string()), "text/html");
    EXPECT_EQ(PVHTTPRequest::mimeTypeForFileAtPath(folder.file("photo.png").string()), "image/png");
}

// removeFileAtPath returns true both when it removes a file and when the path is already gone. A
// folder that is not empty is not removed; the call fails with code 8, a message naming the path,
// and an underlying error.
TEST(RequestFiles, RemovingAFileThatIsGoneIsFineOneThatCannotGoIsAnError) {
    TemporaryFolder folder;
    const auto file = folder.file("temporary");
    EXPECT_TRUE(PVHTTPRequest::removeFileAtPath(file.string()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(PVHTTPRequest::removeFileAtPath(file.string()));
    // A folder with something in it is not removed.
    fs::create_directories(folder.path / "busy");
    folder.file("busy/inside");
    std::optional<Error> error;
    EXPECT_FALSE(PVHTTPRequest::removeFileAtPath((folder.path / "busy").string(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 8);
    EXPECT_EQ(error->localizedDescription(), "Failed to delete file at path '" + (folder.path / "busy").string() + "'");
    EXPECT_TRUE(error->userInfo.contains(kUnderlyingErrorKey));
}

// After the shared credential store is emptied, server credentials are stored under host, port,
// protocol and realm, so the same entry under "http" is not found. Proxy credentials ignore the
// protocol, and a server lookup cannot reach them. The remove calls must clear both kinds of
// entry.
TEST(RequestCredentialStore, SavedForAServerOrAProxyAndRemoved) {
    UrlCredentialStorage::shared().removeAll();
    PVHTTPRequest::saveCredentials({"user", "secret", std::nullopt}, "h.test", 443, "https", "realm");
    PVHTTPRequest::saveCredentialsForProxy({"puser", "psecret", std::nullopt}, "proxy.test", 3128, "preal");
    const auto server = PVHTTPRequest::savedCredentials("h.test", 443, "https", "realm");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->username, "user");
    EXPECT_FALSE(PVHTTPRequest::savedCredentials("h.test", 443, "http", "realm"));
    // A proxy's protocol is not part of where its credentials are kept.
    const auto proxy = PVHTTPRequest::savedCredentialsForProxy("proxy.test", 3128, "https", "preal");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->password, "psecret");
    EXPECT_FALSE(PVHTTPRequest::savedCredentials("proxy.test", 3128, "", "preal"));
    PVHTTPRequest::removeCredentials("h.test", 443, "https", "realm");
    PVHTTPRequest::removeCredentialsForProxy("proxy.test", 3128, "preal");
    EXPECT_FALSE(PVHTTPRequest::savedCredentials("h.test", 443, "https", "realm"));
    EXPECT_FALSE(PVHTTPRequest::savedCredentialsForProxy("proxy.test", 3128, "", "preal"));
}

TEST(RequestBackgroundTime, ARequestThatMayGoOnInTheBackgroundHoldsATaskUntilItEnds) {
    ASSERT_TRUE(PVHTTPRequest::isMultitaskingSupported());
    HttpTestServer server;
    ScriptedReply stall;
    stall.stallAfterHeaders = true;
    stall.body = "never sent";
    server.route("/stall", stall);
    ScriptedReply ok;
    ok.body = "done";
    server.route("/ok", ok);
    // Task counts are compared with the count taken here, since other background tasks may already
    // exist.
    const std::size_t before = BackgroundTasks::count();

    auto finishing = PVHTTPRequest::requestWithURL(urlOf(server.url("/ok")));
    finishing->setShouldContinueWhenAppEntersBackground(true);
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*finishing, d1));
    EXPECT_EQ(d1.finished, 1);
    // The request that finished must have ended its background task.
    EXPECT_EQ(BackgroundTasks::count(), before);  // ended with the request

    // The time granted runs out: the request stops as cancelled.
    auto stalled = PVHTTPRequest::requestWithURL(urlOf(server.url("/stall")));
    stalled->setShouldContinueWhenAppEntersBackground(true);
    RecordingDelegate d2;
    stalled->setDelegate(&d2);
    stalled->startAsynchronous();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d2.events.size() >= 2; }, 5s));  // started, headers
    // The stalled request holds exactly one extra task while it waits for the body.
    EXPECT_EQ(BackgroundTasks::count(), before + 1);
    // Expiring every task stands in for the granted time running out, which must end the stalled
    // request as cancelled with code 4.
    BackgroundTasks::expireAll();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return d2.reports() == 1; }, 5s));
    ASSERT_TRUE(stalled->error());
    EXPECT_EQ(stalled->error()->code, 4);
}

TEST(RequestActivityIndicator, ShownWhileARequestRunsAndHiddenAfter) {
    HttpTestServer server;
    ScriptedReply slow;
    slow.stallAfterHeaders = true;
    slow.body = "never sent";
    server.route("/", slow);
    // An earlier request's indicator goes a moment after it ends.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !NetworkActivityIndicator::isVisible(); }, 5s));
    std::vector<bool> shown;
    NetworkActivityIndicator::setDisplay([&](bool visible) { shown.push_back(visible); });
    // The list is cleared after the display is installed, so the comparison starts with this
    // request's changes only.
    shown.clear();
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url()));
    RecordingDelegate delegate;
    request->setDelegate(&delegate);
    request->startAsynchronous();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !shown.empty(); }, 5s));
    EXPECT_TRUE(shown.back());
    EXPECT_TRUE(PVHTTPRequest::isNetworkInUse());
    request->cancel();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !NetworkActivityIndicator::isVisible(); }, 5s));
    // Exactly one show followed by one hide: the indicator neither flickers nor stays visible
    // after the cancel.
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(PVHTTPRequest::isNetworkInUse());
    // The display callback refers to the local vector, so it is removed before that vector goes
    // out of scope.
    NetworkActivityIndicator::setDisplay(nullptr);
}

}  // namespace
}  // namespace pv
