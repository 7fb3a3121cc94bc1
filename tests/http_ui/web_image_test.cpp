// Remote images on image views: shared downloads, placeholders, failures,
// replies that are no image, disk hits and views reused for another URL.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "http/form_data_request.h"
#include "http_ui/image_view_web_cache.h"
#include "http/request_fixture.h"
#include "peers/http_server/http_test_server.h"
#include "core/memory_warning.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedReply;
namespace fs = std::filesystem;

// Encodes a blank w×h bitmap as PNG bytes, so a test can tell which reply a view received from the
// decoded image's size alone.
std::string pngOfSize(int w, int h) {
    const Data bytes = UIImagePNGRepresentation(*UIImage::imageWithBitmap(Bitmap(w, h)));
    return std::string(bytes.begin(), bytes.end());
}

// Builds a reply carrying a w×h PNG under an image content type; a nonzero delay keeps the
// download open long enough for other views to join it or for a view to be reused for another URL.
ScriptedReply imageReply(int w, int h, std::chrono::milliseconds delay = 0ms) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = pngOfSize(w, h);
    r.delay = delay;
    return r;
}

// Calls value() on the parse result, so a test URL that does not parse throws instead of quietly
// becoming an empty Url.
Url urlOf(const std::string& text) { return Url::parse(text).value(); }

// Each test gets a fresh temporary home, an image cache, a manager built on that cache, and a
// local server; the placeholder is an 8×8 stub, a size no served image uses, so hasSize never
// mistakes it for a downloaded image.
class WebImageTest : public ::testing::Test {
protected:
    test::TempHome home;
    PVImageCache cache;
    // Declared after cache, so the cache already exists when create() receives it, and members are
    // destroyed in reverse order, so the manager goes before the cache.
    std::shared_ptr<PVWebImageManager> manager = PVWebImageManager::create(cache);
    HttpTestServer server;
    UIImagePtr placeholder = UIImage::stub("placeholder.png", {8, 8});

    std::shared_ptr<UIImageView> newView() { return std::make_shared<UIImageView>(); }
    // False when the view has no image at all, so a null image fails the check instead of being
    // dereferenced.
    static bool hasSize(const UIImageView& v, double w, double h) {
        return v.image() && v.image()->size() == CGSize{w, h};
    }
    // Downloads and their callbacks are delivered only while the main run loop runs, so every
    // asynchronous expectation waits here, giving up after ten seconds.
    bool waitUntil(const std::function<bool()>& condition) { return RunLoop::main().runUntil(condition, 10s); }
    // Counts server hits whose target equals path exactly; this is how the tests prove that a
    // download was shared, skipped or repeated.
    std::size_t requestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == path;
        return n;
    }
};

TEST_F(WebImageTest, ViewsWaitingForOneUrlShareOneDownloadAndAllGetTheImage) {
    server.route("/a.png", imageReply(3, 2, 200ms));
    int starts = 0, stops = 0;
    auto t1 = NotificationCenter::defaultCenter().addObserver(PVWebImageDownloadStartNotification, nullptr,
                                                              [&](const Notification&) { ++starts; });
    auto t2 = NotificationCenter::defaultCenter().addObserver(PVWebImageDownloadStopNotification, nullptr,
                                                              [&](const Notification&) { ++stops; });
    std::vector<std::shared_ptr<UIImageView>> views{newView(), newView(), newView()};
    for (auto& v : views) {
        setImageWithURL(*v, urlOf(server.url("/a.png")), placeholder, *manager);
        EXPECT_EQ(v->image(), placeholder);  // shown at once
    }
    // The 200 ms reply delay keeps the single download open while all three views register, so the
    // waiting count reaches 3 before any image arrives.
    ASSERT_TRUE(waitUntil([&] { return manager->waitingCount() == 3; }));
    ASSERT_NE(manager->downloaderForURL(urlOf(server.url("/a.png"))), nullptr);

    ASSERT_TRUE(waitUntil([&] {
        for (auto& v : views)
            if (!hasSize(*v, 3, 2)) return false;
        return true;
    }));
    // One request, one start notification and one stop notification show that the three views
    // shared one downloader, which the manager forgets once it finishes.
    EXPECT_EQ(requestsFor("/a.png"), 1u);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(manager->waitingCount(), 0u);
    EXPECT_EQ(manager->downloaderForURL(urlOf(server.url("/a.png"))), nullptr);

    // The downloaded bytes went to disk under the URL's name.
    const auto file = cache.cachePathForKey(server.url("/a.png"));
    // The disk write can finish after the views have updated, so its appearance is waited for
    // rather than checked at once.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(file); }));

    // After a memory warning the next view is served from disk, not the network.
    postMemoryWarning();
    auto later = newView();
    setImageWithURL(*later, urlOf(server.url("/a.png")), placeholder, *manager);
    // A disk hit still arrives asynchronously: the placeholder shows first, and the request count
    // staying at 1 proves the image came from the cache file rather than the network.
    EXPECT_EQ(later->image(), placeholder);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*later, 3, 2); }));
    EXPECT_EQ(requestsFor("/a.png"), 1u);

    // Now in memory again: answered before the call returns.
    auto third = newView();
    setImageWithURL(*third, urlOf(server.url("/a.png")), placeholder, *manager);
    // No waiting here: the disk load put the image back in memory, so setImageWithURL sets it
    // before returning.
    EXPECT_TRUE(hasSize(*third, 3, 2));
}

// Counts the manager's image and failure callbacks; hadError keeps whether the latest failure
// carried an Error, which separates a reply that is no image (none) from a dropped connection
// (one).
class FailureRecorder : public PVWebImageManagerDelegate {
public:
    int failures = 0;
    int images = 0;
    bool hadError = false;
    void webImageManager(PVWebImageManager&, const UIImagePtr&) override { ++images; }
    void webImageManager(PVWebImageManager&, const std::optional<Error>& error) override {
        ++failures;
        hadError = error.has_value();
    }
};

// The 404 reply is received in full but is HTML, so it cannot decode as an image; the 100 ms delay
// lets both views join before it ends.
TEST_F(WebImageTest, AReplyThatIsNoImageKeepsPlaceholdersAndIsNotAskedForAgain) {
    ScriptedReply text;
    text.headers = {{"Content-Type", "text/html"}};
    text.body = "<html>not found</html>";
    text.status = 404;
    text.delay = 100ms;
    server.route("/gone.png", text);
    const Url url = urlOf(server.url("/gone.png"));
    auto a = newView(), b = newView();
    setImageWithURL(*a, url, placeholder, *manager);
    setImageWithURL(*b, url, placeholder, *manager);
    // Once the URL is marked failed, later plain requests for it are dropped without traffic.
    ASSERT_TRUE(waitUntil([&] { return manager->hasFailed(url); }));
    EXPECT_EQ(a->image(), placeholder);
    EXPECT_EQ(b->image(), placeholder);
    EXPECT_EQ(manager->waitingCount(), 0u);
    EXPECT_EQ(requestsFor("/gone.png"), 1u);
    // A body that is no image is never written to the disk cache.
    EXPECT_FALSE(fs::exists(cache.cachePathForKey(url.absoluteString())));

    // Later requests get no answer and cause no traffic.
    auto c = newView();
    setImageWithURL(*c, url, placeholder, *manager);
    // A later image that arrives marks the point by which any request would have been made.
    server.route("/marker.png", imageReply(3, 3));
    auto marker = newView();
    setImageWithURL(*marker, urlOf(server.url("/marker.png")), placeholder, *manager);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*marker, 3, 3); }));
    EXPECT_EQ(c->image(), placeholder);
    EXPECT_EQ(manager->waitingCount(), 0u);
    EXPECT_EQ(requestsFor("/gone.png"), 1u);

    // Unless a caller asks to retry; it hears of the second failure, so no
    // download is left running when the test ends.
    auto retry = std::make_shared<FailureRecorder>();
    // The third argument asks the manager to fetch even a URL marked failed; the recorder is
    // passed as a shared_ptr and hears the outcome.
    manager->downloadWithURL(url, retry, true);
    ASSERT_TRUE(waitUntil([&] { return retry->failures == 1; }));
    // The second fetch fails in the same way as the first, a reply that is no image, so it again
    // carries no Error.
    EXPECT_FALSE(retry->hadError);
    EXPECT_EQ(retry->images, 0);
    EXPECT_EQ(requestsFor("/gone.png"), 2u);
}

TEST_F(WebImageTest, ANetworkFailureKeepsThePlaceholderAndTheNextRequestTriesAgain) {
    ScriptedReply drop;
    // The server closes the connection without any response, which reaches the delegate as a
    // failure carrying an Error.
    drop.dropWithoutAnswer = true;
    server.route("/flaky.png", drop);
    const Url url = urlOf(server.url("/flaky.png"));
    auto view = newView();
    auto recorder = std::make_shared<FailureRecorder>();
    setImageWithURL(*view, url, placeholder, *manager);
    // A second waiter on the same URL, so the failure can be observed through a delegate rather
    // than only through the view.
    manager->downloadWithURL(url, recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder->failures == 1; }));
    EXPECT_TRUE(recorder->hadError);
    EXPECT_EQ(view->image(), placeholder);
    // Unlike a reply that is no image, a network error does not mark the URL failed, which is why
    // the next request below fetches again.
    EXPECT_FALSE(manager->hasFailed(url));
    EXPECT_EQ(manager->waitingCount(), 0u);

    // Routing the path again replaces its reply; the same view and URL now succeed, so the earlier
    // failure left nothing behind.
    server.route("/flaky.png", imageReply(5, 4));
    setImageWithURL(*view, url, placeholder, *manager);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*view, 5, 4); }));
}

TEST_F(WebImageTest, AReusedViewWithdrawsItsEarlierRequest) {
    // 400 ms keeps the slow download running while the view is switched to the fast URL.
    server.route("/slow.png", imageReply(6, 6, 400ms));
    server.route("/b.png", imageReply(2, 2));
    const Url slow = urlOf(server.url("/slow.png"));

    // Alone on the slow URL: reusing the view stops that download.
    auto view = newView();
    setImageWithURL(*view, slow, placeholder, *manager);
    ASSERT_TRUE(waitUntil([&] { return manager->downloaderForURL(slow) != nullptr; }));
    // Keeps the downloader so its state can still be checked once the manager has forgotten it.
    auto stopped = manager->downloaderForURL(slow);
    setImageWithURL(*view, urlOf(server.url("/b.png")), placeholder, *manager);
    // The view was the only waiter, so reusing it removes the downloader and stops it before any
    // run-loop pass.
    EXPECT_EQ(manager->downloaderForURL(slow), nullptr);
    EXPECT_FALSE(stopped->isDownloading());
    ASSERT_TRUE(waitUntil([&] { return hasSize(*view, 2, 2); }));
    // The same slow image asked for later by another view: once it is there,
    // the withdrawn reply, sent earlier, would have come too.
    auto later = newView();
    setImageWithURL(*later, slow, placeholder, *manager);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*later, 6, 6); }));
    // The stopped download never delivers its 6×6 image to the reused view, which keeps the 2×2
    // one.
    EXPECT_TRUE(hasSize(*view, 2, 2));

    // With another view waiting, the slow download goes on for that one only.
    server.route("/slow2.png", imageReply(7, 7, 300ms));
    const Url slow2 = urlOf(server.url("/slow2.png"));
    auto reused = newView(), other = newView();
    setImageWithURL(*reused, slow2, placeholder, *manager);
    setImageWithURL(*other, slow2, placeholder, *manager);
    // Both views must be registered before one is reused, so the reuse withdraws from a download
    // that still has a second waiter.
    ASSERT_TRUE(waitUntil([&] { return manager->waitingCount() == 2; }));
    setImageWithURL(*reused, urlOf(server.url("/b.png")), placeholder, *manager);
    // The other view still waits, so the downloader stays registered instead of being stopped.
    EXPECT_NE(manager->downloaderForURL(slow2), nullptr);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*other, 7, 7); }));
    EXPECT_TRUE(hasSize(*reused, 2, 2));
    // One request for the path shows that the reuse neither restarted nor repeated the download.
    EXPECT_EQ(requestsFor("/slow2.png"), 1u);
}

TEST_F(WebImageTest, AnEmptyUrlOnlySetsThePlaceholder) {
    auto view = newView();
    // An empty Url sets the given placeholder at once and starts nothing; a null placeholder
    // clears the image.
    setImageWithURL(*view, Url(), placeholder, *manager);
    EXPECT_EQ(view->image(), placeholder);
    setImageWithURL(*view, Url(), nullptr, *manager);
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(manager->waitingCount(), 0u);
    // A later image that arrives marks the point by which any request would have been made.
    server.route("/marker.png", imageReply(3, 3));
    auto marker = newView();
    setImageWithURL(*marker, urlOf(server.url("/marker.png")), placeholder, *manager);
    ASSERT_TRUE(waitUntil([&] { return hasSize(*marker, 3, 3); }));
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(manager->waitingCount(), 0u);
    // The marker is the only request the server saw, so the empty URLs sent none.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(WebImageTest, AViewGoneWhileItsImageLoadsIsLeftAlone) {
    server.route("/late.png", imageReply(3, 3, 100ms));
    const Url url = urlOf(server.url("/late.png"));
    auto keeper = newView();
    {
        auto gone = newView();
        // gone is destroyed at the end of this block while its download is still pending; keeper
        // waits on the same URL.
        setImageWithURL(*gone, url, placeholder, *manager);
        setImageWithURL(*keeper, url, placeholder, *manager);
    }
    ASSERT_TRUE(waitUntil([&] { return hasSize(*keeper, 3, 3); }));
    // The waiting count still returns to zero after the view that left is skipped.
    EXPECT_EQ(manager->waitingCount(), 0u);
}


TEST_F(WebImageTest, PicturesThatNeverArriveHoldNoAccountRequestBack) {
    // stallAfterHeaders sends the headers and then nothing more, so every image download stays
    // open for the rest of the test.
    ScriptedReply stalled = imageReply(2, 2);
    stalled.stallAfterHeaders = true;
    ScriptedReply answer;
    answer.body = "{\"error_code\":0}";
    // The replies are the handler's own: the server may still answer a late
    // picture request after this body has returned.
    server.setHandler([answer, stalled](const test::ReceivedRequest& r) {
        return r.target == "/auth/login" ? answer : stalled;
    });
    std::vector<std::shared_ptr<UIImageView>> views;
    // Eight views, each on its own URL, all of whose replies stall after their headers.
    for (int i = 0; i < 8; ++i) {
        views.push_back(newView());
        setImageWithURL(*views.back(), urlOf(server.url("/avatar" + std::to_string(i) + ".png")), placeholder, *manager);
    }
    // Every connection the pictures may take is taken.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 4; }));
    auto login = PVFormDataRequest::requestWithURL(urlOf(server.url("/auth/login")));
    login->addPostValue(std::string("13800138000"), "mobile");
    test::RecordingDelegate delegate;
    // The login form request must still finish while the stalled images hold their connections;
    // one finished report shows they did not block it.
    ASSERT_TRUE(test::runToReport(*login, delegate));
    EXPECT_EQ(delegate.finished, 1);
    // Cancelling each view withdraws it from its download, leaving no waiters behind.
    for (auto& v : views) cancelCurrentImageLoad(*v, *manager);
    EXPECT_EQ(manager->waitingCount(), 0u);
}

}  // namespace
}  // namespace pv
