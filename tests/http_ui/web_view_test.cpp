/*
 * Drives a UIWebView against local pages and checks what it tells its delegate and what it sends.
 * A Recorder logs each delegate call in order, can refuse loads, and keeps every request and
 * navigation type it was asked about. The fixture puts the view in a window before each test and
 * detaches the delegate afterwards. Tests load pages, submit forms and tap links through the UI
 * driver helpers, pump the main run loop until the load ends, then read the page back with script
 * or search the controls the view built from it. The should-start question comes synchronously
 * inside loadRequest, while start, finish and fail arrive from the run loop.
 */
#include "http_ui/web_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/http_errors.h"
#include "core/run_loop.h"
#include "support/ui/ui_driver.h"
#include "support/http_ui/web_view_driver.h"

namespace pv {
namespace {

using test::ReceivedRequest;
using test::ScriptedReply;

// The authorization page several tests share: a hidden token, a text field, a password field, two
// submit buttons and a relative link. Tests rewrite its form action with string replace to send
// the form elsewhere.
const char* kAuthorizePage = R"(<html><body><h1>授权 Parlavox</h1>
  <form method="post" action="/oauth/authorize">
    <input type="hidden" name="oauth_token" value="rt">
    <input name="userId"><input type="password" name="passwd">
    <input type="submit" name="action" value="授权"><input type="submit" name="cancel" value="取消">
  </form><a href="/help">帮助</a></body></html>)";

// Records what the view tells it; can refuse loads.
struct Recorder : UIWebViewDelegate {
    UIWebView* view = nullptr;
    std::vector<std::string> events;
    std::vector<UIWebViewNavigationType> types;
    // Copies of every request offered, so a refused form submission's body can still be inspected
    // after the view dropped it.
    std::vector<NSURLRequest> asked;
    std::optional<Error> error;
    // When set, the delegate answers no to every load, which must keep the view from sending
    // anything.
    bool refuse = false;
    // Records isLoading as seen inside didStart, to check that the view already counts as loading
    // when it announces the start.
    bool loadingWhenStarted = false;

    bool webViewShouldStartLoadWithRequest(UIWebView&, const NSURLRequest& r, UIWebViewNavigationType t) override {
        events.push_back("should");
        asked.push_back(r);
        types.push_back(t);
        return !refuse;
    }
    void webViewDidStartLoad(UIWebView& v) override {
        events.push_back("start");
        loadingWhenStarted = v.isLoading();
    }
    void webViewDidFinishLoad(UIWebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView&, const Error& e) override {
        events.push_back("fail");
        error = e;
    }
};

std::string bodyText(const ReceivedRequest& r) { return r.body; }

class WebView : public ::testing::Test {
protected:
    test::UIHarness ui;
    test::WebPages pages;
    std::shared_ptr<UIWebView> view = std::make_shared<UIWebView>(CGRect(0, 44, 320, 416));
    Recorder recorder;

    void SetUp() override {
        ui.window().addSubview(view);
        view->setDelegate(&recorder);
    }
    // Clears the raw delegate pointer before the Recorder, a fixture member, is destroyed.
    void TearDown() override { view->setDelegate(nullptr); }
};

TEST_F(WebView, LoadsAPageThroughTheHttpClientAndReadsItsBody) {
    pages.serve("/oauth/authorize", kAuthorizePage);
    NSURLRequest request = pages.request("/oauth/authorize?oauth_token=rt");
    // The value comes first and the header name second; the header must reach the server
    // unchanged.
    request.setValueForHTTPHeaderField("zh-cn", "Accept-Language");
    view->loadRequest(request);
    // Asked at once; the start comes from the run loop.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"should"});
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(test::waitForLoad(*view));

    EXPECT_EQ(recorder.events, (std::vector<std::string>{"should", "start", "finish"}));
    EXPECT_EQ(recorder.types, std::vector<UIWebViewNavigationType>{UIWebViewNavigationType::Other});
    // The view reported itself loading while still inside didStart.
    EXPECT_TRUE(recorder.loadingWhenStarted);
    EXPECT_FALSE(view->isLoading());
    // request() gives back the request as it was passed in, custom header included.
    EXPECT_EQ(view->request(), request);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "授权 Parlavox\n帮助");
    EXPECT_NE(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML").find("<h1>授权 Parlavox</h1>"),
              std::string::npos);
    // The page has no title element, so document.title evaluates to the empty string.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "");
    ASSERT_EQ(pages.requests().size(), 1u);
    EXPECT_EQ(pages.requests()[0].method, "GET");
    EXPECT_EQ(pages.requests()[0].target, "/oauth/authorize?oauth_token=rt");
    EXPECT_EQ(pages.requests()[0].header("Accept-Language"), "zh-cn");
    // The dump's text entry holds the same text as innerText.
    EXPECT_EQ(view->dump().dictionary().get("text").string(), "授权 Parlavox\n帮助");
}

TEST_F(WebView, RequestWithABodyIsPostedAsGiven) {
    // Echoes the method and body into the page itself, so the view's text shows what was sent.
    pages.serve("/echo", [](const ReceivedRequest& r) {
        ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        reply.body = "<p>" + r.method + " " + r.body + "</p>";
        return reply;
    });
    NSURLRequest request = pages.request("/echo");
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    const std::string body = "oauth_token=rt&cancel=1";
    // The body bytes go out as given, without being encoded again.
    request.setHTTPBody(Data(body.begin(), body.end()));
    ASSERT_TRUE(test::loadAndWait(*view, request));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "POST oauth_token=rt&cancel=1");
    ASSERT_EQ(pages.requests().size(), 1u);
    EXPECT_EQ(pages.requests()[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WebView, TheUsersFormsAndLinksAreAskedForWithTheirNavigationType) {
    pages.serve("/oauth/authorize", kAuthorizePage);
    pages.serve("/help", "<p>help</p>");
    ASSERT_TRUE(test::loadAndWait(*view, pages.request("/oauth/authorize")));

    // A refused submission never reaches the service; the page stays.
    recorder.refuse = true;
    // submitPageForm presses the button with that label; the delegate is still asked, with
    // FormSubmitted, and the request it sees carries the form body including the pressed button's
    // name.
    ASSERT_TRUE(test::submitPageForm(*view, "取消"));
    EXPECT_EQ(recorder.types.back(), UIWebViewNavigationType::FormSubmitted);
    const auto& refused = recorder.asked.back();
    ASSERT_TRUE(refused.HTTPBody());
    EXPECT_NE(std::string(refused.HTTPBody()->begin(), refused.HTTPBody()->end()).find("cancel="), std::string::npos);
    EXPECT_FALSE(view->isLoading());
    // Only the first page load reached the server; the refused form sent nothing.
    EXPECT_EQ(pages.requests().size(), 1u);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "授权 Parlavox\n帮助");

    recorder.refuse = false;
    // The extra pairs fill the named fields before the button is pressed.
    ASSERT_TRUE(test::submitPageForm(*view, "授权", {{"userId", "u"}, {"passwd", "p"}}));
    ASSERT_TRUE(test::waitForLoad(*view));
    ASSERT_EQ(pages.requests().size(), 2u);
    EXPECT_EQ(pages.requests()[1].method, "POST");
    // Fields are sent in document order: the hidden token, then the two inputs, then the pressed
    // button alone, leaving the other button out; the button's non-ASCII label is percent-encoded
    // from its UTF-8 bytes.
    EXPECT_EQ(bodyText(pages.requests()[1]), "oauth_token=rt&userId=u&passwd=p&action=%E6%8E%88%E6%9D%83");

    // Taps the link by its visible text, which the delegate sees as LinkClicked.
    ASSERT_TRUE(test::tapText(*view, "帮助"));
    EXPECT_EQ(recorder.types.back(), UIWebViewNavigationType::LinkClicked);
    ASSERT_TRUE(test::waitForLoad(*view));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "help");
    // Once the new page is in, the old page's controls are gone, so their texts are no longer
    // found.
    EXPECT_EQ(test::findByText(*view, "帮助"), nullptr);
    EXPECT_EQ(test::findByText(*view, "授权"), nullptr);
}

TEST_F(WebView, ThePageShowsItsTextAndFormAsControlsAUserFillsInAndPresses) {
    std::string page = kAuthorizePage;
    // The first match of "/oauth/authorize" is the form's action, and 16 is that path's length, so
    // the form now posts to /done while the page is still served at its old path.
    page.replace(page.find("/oauth/authorize"), 16, "/done");
    pages.serve("/oauth/authorize", page);
    pages.serve("/done", "<p>授权码 123456</p>");
    ASSERT_TRUE(test::loadAndWait(*view, pages.request("/oauth/authorize")));
    // The page's text is shown as one element whose text equals the body's innerText.
    EXPECT_NE(test::findByText(*view, "授权 Parlavox\n帮助"), nullptr);
    auto* user = dynamic_cast<UITextField*>(test::findByAccessibilityLabel(*view, "userId"));
    auto* password = dynamic_cast<UITextField*>(test::findByAccessibilityLabel(*view, "passwd"));
    ASSERT_NE(user, nullptr);
    ASSERT_NE(password, nullptr);
    // A password input becomes a text field with secure entry.
    EXPECT_TRUE(password->isSecureTextEntry());
    EXPECT_EQ(test::findByAccessibilityLabel(*view, "oauth_token"), nullptr);  // hidden
    ASSERT_NE(test::findByText(*view, "取消"), nullptr);
    test::typeText(*user, "u");
    test::typeText(*password, "p");
    // Tapping the button control after typing produces the same body as submitPageForm given the
    // same field values.
    test::tap(*test::findByText(*view, "授权"));
    ASSERT_TRUE(test::waitForLoad(*view));
    ASSERT_EQ(pages.requests().size(), 2u);
    EXPECT_EQ(bodyText(pages.requests()[1]), "oauth_token=rt&userId=u&passwd=p&action=%E6%8E%88%E6%9D%83");
    // The next page replaces the last one's controls.
    EXPECT_EQ(test::findByAccessibilityLabel(*view, "userId"), nullptr);
    EXPECT_NE(test::findByText(*view, "授权码 123456"), nullptr);
}

// Return in a field submits its form as a browser does: through the form's
// first submit button.
TEST_F(WebView, ReturnInAFieldSubmitsItsFormByItsFirstButton) {
    std::string page = kAuthorizePage;
    page.replace(page.find("/oauth/authorize"), 16, "/done");
    // A second form with one field and no submit button, appended after the first page's closing
    // tag.
    page += R"(<form action="/search"><input name="q"></form>)";
    pages.serve("/oauth/authorize", page);
    pages.serve("/done", "<p>授权码 123456</p>");
    ASSERT_TRUE(test::loadAndWait(*view, pages.request("/oauth/authorize")));

    // A form without a button sends nothing.
    auto* query = dynamic_cast<UITextField*>(test::findByAccessibilityLabel(*view, "q"));
    ASSERT_NE(query, nullptr);
    test::typeText(*query, "x");
    // Return in the field of the form without a button sends nothing; settle runs pending work
    // before the count is checked.
    test::pressReturn();
    ui.settle();
    EXPECT_EQ(pages.requests().size(), 1u);

    test::typeText(*dynamic_cast<UITextField*>(test::findByAccessibilityLabel(*view, "userId")), "u");
    test::typeText(*dynamic_cast<UITextField*>(test::findByAccessibilityLabel(*view, "passwd")), "p");
    // Return in the password field submits the first form through its first submit button, so the
    // body carries action and its label, and cancel is left out.
    ASSERT_TRUE(test::pressReturn());
    ASSERT_TRUE(test::waitForLoad(*view));
    ASSERT_EQ(pages.requests().size(), 2u);
    EXPECT_EQ(bodyText(pages.requests()[1]), "oauth_token=rt&userId=u&passwd=p&action=%E6%8E%88%E6%9D%83");
    EXPECT_NE(test::findByText(*view, "授权码 123456"), nullptr);
}

TEST_F(WebView, FailuresAndStopsReachTheDelegateOnceAndEndTheLoad) {
    ScriptedReply dropped;
    dropped.dropWithoutAnswer = true;
    pages.server().route("/gone", dropped);
    // loadAndWait returns true when the load ends, even when it ends in failure.
    ASSERT_TRUE(test::loadAndWait(*view, pages.request("/gone")));
    EXPECT_EQ(recorder.events.back(), "fail");
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->domain, "PVHTTPRequestErrorDomain");
    // A dropped connection reaches the delegate as the HTTP client's connection-failure code in
    // the HTTP request error domain.
    EXPECT_EQ(recorder.error->code, ConnectionFailureErrorType);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "fail"), 1);

    // A load under way ends as cancelled when the next one replaces it.
    ScriptedReply stalled;
    stalled.stallAfterHeaders = true;
    stalled.headers = {{"Content-Length", "100"}};  // a body that never comes: the load stays under way
    pages.server().route("/slow", stalled);
    pages.serve("/fast", "<p>fast</p>");
    recorder.events.clear();
    // The dropped load may have been sent once more on a fresh connection; count from here.
    const std::size_t before = pages.requests().size();
    view->loadRequest(pages.request("/slow"));
    // Waits both for the slow request to reach the server and for didStart, so the next load
    // replaces one that is truly under way.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return pages.requests().size() == before + 1 && recorder.events.back() == "start"; },
        std::chrono::seconds(5)));
    view->loadRequest(pages.request("/fast"));
    ASSERT_TRUE(test::waitForLoad(*view));
    // The replaced load's fail comes after the new load's should and before its start; the
    // replaced load never finishes.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"should", "start", "should", "fail", "start", "finish"}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "fast");

    // The empty URL stops and blanks the page without a load.
    recorder.events.clear();
    view->loadRequest(NSURLRequest::requestWithURLString(""));
    EXPECT_FALSE(view->isLoading());
    // The delegate is still asked, but no start, finish or fail follows.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"should"});
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "");

    // Other schemes fail at once.
    recorder.events.clear();
    // The ftp scheme is reported as failed synchronously inside loadRequest, without any run-loop
    // pass.
    view->loadRequest(NSURLRequest::requestWithURLString("ftp://127.0.0.1/"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"should", "fail"}));
    // The failure uses the request-creation error code, not the connection-failure code seen for a
    // dropped connection.
    EXPECT_EQ(recorder.error->code, UnableToCreateRequestErrorType);
}

TEST_F(WebView, RefusedFirstLoadLeavesNothingLoadedAndAGoneViewHearsNothing) {
    pages.serve("/page", "<p>x</p>");
    recorder.refuse = true;
    view->loadRequest(pages.request("/page"));
    // Refusing the very first load leaves the view idle with an empty request URL.
    EXPECT_FALSE(view->isLoading());
    EXPECT_TRUE(view->request().URL().empty());
    // Runs the loop long enough that a request the view had sent would have reached the server.
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(pages.requests().size(), 0u);

    // Released mid-load (as a screen going away does), the view tells no one.
    recorder.refuse = false;
    recorder.events.clear();
    auto transient = std::make_shared<UIWebView>();
    transient->setDelegate(&recorder);
    transient->loadRequest(pages.request("/page"));
    // The view is destroyed right after loadRequest; 200 ms of run loop follow, and only the
    // synchronous should call must remain recorded.
    transient.reset();
    RunLoop::main().runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"should"});
}

TEST_F(WebView, ARedirectedFormLandsOnThePageItWasSentToAndLinksResolveFromThere) {
    ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/oauth/pin/show"}};
    // The handler captures moved by reference; GET serves the authorization page and POST answers
    // with a 302 to the PIN page.
    pages.server().route("/oauth/authorize", [&](const ReceivedRequest& r) {
        if (r.method == "POST") return moved;
        ScriptedReply page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = kAuthorizePage;
        return page;
    });
    // The link is relative, so after the redirect it must resolve against /oauth/pin/show to
    // /oauth/pin/again; resolved against the form's URL it would name a path with no route.
    pages.serve("/oauth/pin/show", "<p>授权码 654321 请返回应用</p><a href='again'>再来</a>");
    pages.serve("/oauth/pin/again", "<p>again</p>");
    ASSERT_TRUE(test::loadAndWait(*view, pages.request("/oauth/authorize")));
    ASSERT_TRUE(test::submitPageForm(*view, "授权"));
    ASSERT_TRUE(test::waitForLoad(*view));
    // The paragraph and the link come out separated by a blank line in innerText.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "授权码 654321 请返回应用\n\n再来");
    ASSERT_TRUE(test::tapText(*view, "再来"));
    ASSERT_TRUE(test::waitForLoad(*view));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.body.innerText"), "again");
}

}  // namespace
}  // namespace pv
