// The download cache's files and rules, and the network queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "http/download_cache.h"
#include "http/network_queue.h"
#include "core/crypto.h"
#include "request_fixture.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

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

// Each test gets a fresh temporary home, and SetUp points the cache at a "cache" folder inside it
// before the test body runs, so no entry carries over between tests.
class DownloadCache : public ::testing::Test {
protected:
    test::TempHome home;
    PVDownloadCache cache;
    void SetUp() override { cache.setStoragePath(home.path() / "cache"); }
};

TEST_F(DownloadCache, KeysIgnoreOneTrailingSlashAndPoliciesDefault) {
    // Only one trailing slash is dropped before the key is made: "/a/" and "/a" share a key, but
    // "/a//" keeps one extra slash and gets its own.
    EXPECT_EQ(PVDownloadCache::keyForURL(urlOf("http://h/a/")), PVDownloadCache::keyForURL(urlOf("http://h/a")));
    EXPECT_NE(PVDownloadCache::keyForURL(urlOf("http://h/a//")), PVDownloadCache::keyForURL(urlOf("http://h/a")));
    // The key has 32 characters whatever the URL.
    EXPECT_EQ(PVDownloadCache::keyForURL(urlOf("http://h/a")).size(), 32u);
    // A policy of 0 is not kept as given; the cache reads it back as 4.
    cache.setDefaultCachePolicy(0);
    EXPECT_EQ(cache.defaultCachePolicy(), 4);
    const auto file = home.path() / "plain-file";
    std::ofstream(file) << "x";
    // FAIL is reached only if setStoragePath returns normally; an existing regular file at the
    // path must instead raise FileExistsAtCachePath.
    try {
        cache.setStoragePath(file);
        FAIL() << "a file where the folder goes must raise";
    } catch (const PVCacheException& e) {
        EXPECT_EQ(e.name(), "FileExistsAtCachePath");
    }
}

// The handler counts every request that reaches the server. "/fresh" carries max-age=60,
// "/nostore" carries no-store, and "/stale" has no Cache-Control. So only the second "/fresh" is
// served from the cache: 1 hit for "/fresh" plus 2 each for the other two paths gives 5.
TEST_F(DownloadCache, StoresAnswersAndServesThemWhileCurrent) {
    HttpTestServer server;
    int hits = 0;
    server.setHandler([&](const ReceivedRequest& r) {
        ScriptedReply a;
        ++hits;
        if (r.target == "/fresh") a.headers = {{"Cache-Control", "max-age=60"}};
        if (r.target == "/nostore") a.headers = {{"Cache-Control", "no-store"}};
        a.body = "body of " + r.target;
        return a;
    });
    auto first = PVHTTPRequest::requestWithURL(urlOf(server.url("/fresh")), &cache);
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*first, d1));
    // The reply names no type, yet the stored data file ends in ".html".
    EXPECT_TRUE(cache.pathToCachedResponseDataForURL(urlOf(server.url("/fresh")))->ends_with(".html"));
    auto second = PVHTTPRequest::requestWithURL(urlOf(server.url("/fresh")), &cache);
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*second, d2));
    EXPECT_EQ(d2.finished, 1);
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "body of /fresh");
    EXPECT_EQ(hits, 1);

    for (const char* path : {"/stale", "/nostore"}) {
        for (int i = 0; i < 2; ++i) {
            auto r = PVHTTPRequest::requestWithURL(urlOf(server.url(path)), &cache);
            RecordingDelegate d;
            ASSERT_TRUE(runToReport(*r, d));
            EXPECT_FALSE(r->didUseCachedResponse());
        }
    }
    EXPECT_EQ(hits, 5);
    EXPECT_FALSE(cache.cachedResponseHeadersForURL(urlOf(server.url("/nostore"))));
    ASSERT_TRUE(cache.cachedResponseHeadersForURL(urlOf(server.url("/stale"))));
    // "/stale" was stored but never reused, and clearing the session-duration entries removes it.
    // That shows it was kept under that storage policy.
    cache.clearCachedResponsesForStoragePolicy(PVCacheForSessionDurationCacheStoragePolicy);
    EXPECT_FALSE(cache.cachedResponseHeadersForURL(urlOf(server.url("/stale"))));
}

// The server always sends an Etag and a Last-Modified. When If-None-Match names "v1", it answers
// 304 with an empty body. The second request must therefore copy both validators from the stored
// headers and take its body from the cache entry.
TEST_F(DownloadCache, ConditionalRequestAndNotModifiedKeepTheEntry) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.headers = {{"Etag", "\"v1\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}};
        if (r.header("If-None-Match") == "\"v1\"") {
            a.status = 304;
            a.contentLength = true;
            return a;
        }
        a.body = "original";
        return a;
    });
    const Url url = urlOf(server.url("/doc.txt"));
    auto first = PVHTTPRequest::requestWithURL(url, &cache, PVAskServerIfModifiedCachePolicy);
    RecordingDelegate d1;
    ASSERT_TRUE(runToReport(*first, d1));
    // The data file takes ".txt" from the URL's extension here, where "/fresh" got ".html".
    EXPECT_TRUE(cache.pathToCachedResponseDataForURL(url)->ends_with(".txt"));
    auto again = PVHTTPRequest::requestWithURL(url, &cache, PVAskServerIfModifiedCachePolicy);
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*again, d2));
    EXPECT_EQ(server.requests().back().header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(server.requests().back().header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseString(), "original");
}

// A store cut short (a disk with no room for the new answer) leaves the
// entry it would replace whole, whether the body came in memory or as a
// downloaded file, and whether the new headers would have fitted or not;
// other names of its files (a backup's hard links) keep what they held.
TEST_F(DownloadCache, AStoreCutShortLeavesTheEarlierEntryWhole) {
    const Url url = urlOf("http://h/doc.txt");
    // Builds a complete permanent 200 answer whose Content-Length matches the body. With a file
    // path, the body is written there and the cache reads it through downloadDestinationPath;
    // otherwise it comes from a responseData callback. With longHeaders, the headers grow by the
    // body's length, so they too overflow the limit.
    const auto answer = [&](const std::string& body, std::optional<std::string> file, bool longHeaders) {
        PVCacheRequest r;
        r.url = url;
        r.cacheStoragePolicy = PVCachePermanentlyCacheStoragePolicy;
        r.complete = true;
        r.responseStatusCode = 200;
        r.responseHeaders.emplace();
        r.responseHeaders->set("Content-Type", "text/plain");
        r.responseHeaders->set("Content-Length", std::to_string(body.size()));
        if (longHeaders) r.responseHeaders->set("X-Notes", std::string(body.size(), 'h'));  // as long as the body
        if (file) {
            std::ofstream(*file, std::ios::binary) << body;
            r.downloadDestinationPath = file;
        } else {
            r.responseData = [body] { return std::optional<Data>(Data(body.begin(), body.end())); };
        }
        return r;
    };
    const std::string earlier = "earlier";
    // 4096 bytes of body cannot fit under the 1024-byte limit below, while "earlier" (7 bytes)
    // fits with any headers. The second store is therefore the only one that is cut short.
    const std::string later(4096, 'l');
    for (const bool downloaded : {false, true})
    for (const bool longHeaders : {true, false}) {
        SCOPED_TRACE(downloaded ? "a downloaded file" : "a body in memory");
        SCOPED_TRACE(longHeaders ? "headers as long as the body" : "short headers");
        const std::optional<std::string> file =
            downloaded ? std::optional<std::string>((home.path() / "download.txt").string()) : std::nullopt;
        // The earlier entry is stored with no limit in force, so it is whole before the links are
        // taken.
        cache.storeResponseForRequest(answer(earlier, file, longHeaders), 0);
        std::map<fs::path, std::string> backups;  // name → what it holds
        // Hard links share the stored files' contents. A store that wrote into the existing files
        // in place, instead of leaving them untouched, would change what each backup reads.
        for (const auto& entry :
             {cache.pathToCachedResponseDataForURL(url), cache.pathToCachedResponseHeadersForURL(url)}) {
            ASSERT_TRUE(entry);
            const fs::path backup = home.path() / ("backup of " + fs::path(*entry).filename().string());
            fs::create_hard_link(*entry, backup);
            backups[backup] = test::fileBytes(backup);
        }
        const auto stored = answer(later, file, longHeaders);
        {
            // The limit lives only in this block, so it applies to the second store alone and not
            // to the checks or removals after it.
            const test::FileSizeLimit limit(1024);
            cache.storeResponseForRequest(stored, 0);
        }
        for (const auto& [backup, held] : backups) {
            EXPECT_EQ(test::fileBytes(backup), held) << backup;
            fs::remove(backup);
        }
        EXPECT_EQ(cache.cachedResponseDataForURL(url), Data(earlier.begin(), earlier.end()));
        const auto headers = cache.cachedResponseHeadersForURL(url);
        ASSERT_TRUE(headers);
        EXPECT_EQ(headers->get("Content-Length"), std::to_string(earlier.size()));
        // Removing the entry lets the next pass store afresh and link to new files rather than to
        // this pass's.
        cache.removeCachedDataForURL(url);
    }
}

// Counts each callback. Its methods are handed to the queue as selectors by cast, so the tests can
// check how often each one fired.
class QueueDelegate : public PVNetworkQueueDelegate {
public:
    int finished = 0, failed = 0, queueDone = 0;
    void done(PVHTTPRequest&) { ++finished; }
    void fail(PVHTTPRequest&) { ++failed; }
    void all(PVNetworkQueue&) { ++queueDone; }
};

class Indicator : public PVProgressDelegate {
public:
    // Starts at -1 so that a progress never reported can be told apart from a reported 0.
    float last = -1;
    void setProgress(float p) override { last = p; }
};

// Bodies of 1000, 50000 and 1000 bytes add up to the expected total of 52000. With accurate
// progress on, the queue sends a HEAD before each GET, so the first request the server sees is a
// HEAD.
TEST(NetworkQueue, RunsRequestsWithJointProgressAndOneFinish) {
    HttpTestServer server;
    server.setHandler([](const ReceivedRequest& r) {
        ScriptedReply a;
        a.body = std::string(r.target == "/big" ? 50000 : 1000, 'q');
        return a;
    });
    auto queue = PVNetworkQueue::queue();
    QueueDelegate delegate;
    Indicator download;
    queue->setDelegate(&delegate);
    queue->requestDidFinishSelector = static_cast<QueueRequestSelector>(&QueueDelegate::done);
    queue->requestDidFailSelector = static_cast<QueueRequestSelector>(&QueueDelegate::fail);
    queue->queueDidFinishSelector = static_cast<QueueSelector>(&QueueDelegate::all);
    queue->setShowAccurateProgress(true);
    queue->setDownloadProgressDelegate(&download);
    std::vector<std::shared_ptr<PVHTTPRequest>> requests;
    for (const char* path : {"/a", "/big", "/c"}) {
        auto r = PVHTTPRequest::requestWithURL(urlOf(server.url(path)));
        queue->addOperation(r);
        requests.push_back(r);
    }
    EXPECT_EQ(queue->operationCount(), 6u);  // each GET is preceded by its HEAD request
    queue->go();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.queueDone == 1; }, 10s));
    // Running a little longer after the finish lets any late callback arrive, so a second
    // queue-finish or an extra request-finish would be counted.
    RunLoop::main().runFor(50ms);
    EXPECT_EQ(delegate.finished, 3);
    EXPECT_EQ(delegate.queueDone, 1);
    EXPECT_EQ(queue->totalBytesToDownload(), 52000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 52000u);
    EXPECT_FLOAT_EQ(download.last, 1.0f);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
    // The indicator is declared after the queue and so is destroyed before it. Clearing the
    // pointer here keeps the queue from holding a pointer to a dead object.
    queue->setDownloadProgressDelegate(nullptr);
}

// Port 1 refuses the connection at once. The queue then cancels the slow request and reports it as
// failed too, so two failures come in. The queue also finishes within 5 s, long before the 60 s
// reply, and the cancelled request carries error code 4.
TEST(NetworkQueue, AFailureCancelsTheRestAndOnlyRequestsAreAccepted) {
    HttpTestServer server;
    ScriptedReply late;
    late.delay = 60s;  // still waiting when the failure cancels it, however slow the machine
    late.body = "late";
    server.route("/late", late);
    auto queue = PVNetworkQueue::queue();
    QueueDelegate delegate;
    queue->setDelegate(&delegate);
    queue->requestDidFailSelector = static_cast<QueueRequestSelector>(&QueueDelegate::fail);
    queue->queueDidFinishSelector = static_cast<QueueSelector>(&QueueDelegate::all);
    auto bad = PVHTTPRequest::requestWithURL(urlOf("http://127.0.0.1:1/refused"));
    auto slow = PVHTTPRequest::requestWithURL(urlOf(server.url("/late")));
    queue->addOperation(bad);
    queue->addOperation(slow);
    queue->go();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.queueDone == 1; }, 5s));
    EXPECT_EQ(delegate.failed, 2);
    EXPECT_EQ(slow->error()->code, 4);

    // An Operation that is not a PVHTTPRequest; adding it must raise PVQueueException with the
    // name and message checked below.
    class NotARequest : public Operation {
        void start() override {}
        void cancel() override {}
        bool isFinished() const override { return false; }
        bool isExecuting() const override { return false; }
        bool isCancelled() const override { return false; }
    };
    try {
        queue->addOperation(std::make_shared<NotARequest>());
        FAIL();
    } catch (const PVQueueException& e) {
        EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
        EXPECT_STREQ(e.what(), "Attempted to add an object that was not an PVHTTPRequest to an PVNetworkQueue");
    }
    // Both requests have left the queue after finishing, and the rejected operation was never
    // added, so the count is 0.
    EXPECT_EQ(queue->operationCount(), 0u);
}

// Eight requests started without any queue share one pool. Each reply waits 150 ms, so the
// requests overlap long enough to be seen running together.
TEST(SharedQueue, RunsAtMostFourAtOnce) {
    HttpTestServer server;
    std::atomic<int> running{0}, peak{0};
    ScriptedReply r;
    r.delay = 150ms;
    r.body = "x";
    server.setHandler([&](const ReceivedRequest&) { return r; });
    std::vector<std::shared_ptr<PVHTTPRequest>> requests;
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    for (int i = 0; i < 8; ++i) {
        auto req = PVHTTPRequest::requestWithURL(urlOf(server.url("/" + std::to_string(i))));
        auto d = std::make_unique<RecordingDelegate>();
        req->setDelegate(d.get());
        req->startAsynchronous();
        requests.push_back(req);
        delegates.push_back(std::move(d));
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        int executing = 0;
        for (auto& q : requests) executing += q->isExecuting();
        // The peak is sampled only each time the run loop polls the predicate. The upper bound of
        // 4 is checked against what was seen, and at least 2 shows the requests really did run
        // side by side.
        peak = std::max(peak.load(), executing);
        int done = 0;
        for (auto& d : delegates) done += d->reports();
        return done == 8;
    }, 10s));
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 2);
}

}  // namespace
}  // namespace pv
