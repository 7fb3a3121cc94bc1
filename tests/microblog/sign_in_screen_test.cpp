// The sign-in journey in the headless web view against the double: the
// request token while the screen is made, the authorize page, the PIN from
// the page or the pasteboard, refusal, cancel, the kept sign-in after a
// relaunch and signing out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "microblog/oauth_controller.h"
#include "microblog_fixture.h"
#include "ui/services/pasteboard.h"
#include "support/http_ui/web_view_driver.h"
#include "support/ui/ui_driver.h"

namespace pv::test {
namespace {

// Records the screen's callbacks: each name it reports as signed in, including none, and counts of
// failures and cancels.
struct ScreenDelegate : OAuthControllerDelegate {
    void OAuthControllerAuthenticatedWithUsername(OAuthController&, const std::optional<std::string>& name) override {
        authenticated.push_back(name);
    }
    void OAuthControllerFailed(OAuthController&) override { ++failed; }
    void OAuthControllerCanceled(OAuthController&) override { ++canceled; }
    std::vector<std::optional<std::string>> authenticated;
    int failed = 0, canceled = 0;
};

class SignInScreenTest : public MicroblogTest {
protected:
    // Reads the page's visible text by evaluating JavaScript in the web view.
    static std::string pageText(OAuthController& screen) {
        return screen.webView()->stringByEvaluatingJavaScriptFromString("document.body.innerText");
    }
    // A presenting controller is shown first, so the sign-in screen can be presented modally and
    // its closing observed.
    void SetUp() override {
        MicroblogTest::SetUp();
        presenter_ = std::make_shared<UIViewController>();
        ui_.show(presenter_);
    }

    // Makes the screen (the request token is fetched meanwhile) and shows
    // the authorize page.
    std::shared_ptr<OAuthController> open(const std::shared_ptr<OAuthEngine>& engine) {
        // A null screen means no sign-in is needed, as after a relaunch with a kept sign-in;
        // callers then get null too.
        auto screen = OAuthController::controllerToEnterCredentialsWithEngine(engine, &screenDelegate_);
        if (!screen) return nullptr;
        presenter_->presentModalViewController(screen, false);
        EXPECT_TRUE(waitForLoad(*screen->webView()));
        return screen;
    }
    // Fills the double's login form, presses its submit button and waits for the next page;
    // returns false if the form or button is missing or the load does not finish.
    bool signIn(OAuthController& screen, const std::string& password = MicroblogServerDouble::kPassword) {
        if (!submitPageForm(*screen.webView(), "授权", {{"userId", MicroblogServerDouble::kLoginName}, {"passwd", password}}))
            return false;
        return waitForLoad(*screen.webView());
    }

    UIHarness ui_;
    std::shared_ptr<UIViewController> presenter_;
    ScreenDelegate screenDelegate_;
};

// Once open returns, exactly two requests have reached the double: the request token and the
// authorize page carrying it; the web view is visible and the blocker hidden.
TEST_F(SignInScreenTest, PinOnThePageSignsInAndTheSignInOutlivesARelaunch) {
    auto engine = newEngine();
    auto screen = open(engine);
    ASSERT_TRUE(screen);
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[0].target, "/oauth/request_token");
    EXPECT_EQ(server_.requests()[1].target.rfind("/oauth/authorize?oauth_token=rt", 0), 0u);
    EXPECT_NE(pageText(*screen).find("授权 Parlavox"), std::string::npos);
    EXPECT_EQ(screen->webView()->alpha(), 1);
    EXPECT_EQ(screen->blockerView()->alpha(), 0);
    EXPECT_EQ(screen->navigationItem().title(), "Sina Weibo Info");

    // The page shown after login carries the PIN, which the screen picks up and exchanges; the
    // delegate then hears the double's user id once.
    ASSERT_TRUE(signIn(*screen));
    ASSERT_EQ(screenDelegate_.authenticated.size(), 1u);
    EXPECT_EQ(screenDelegate_.authenticated[0], MicroblogServerDouble::kUserId);
    EXPECT_TRUE(server_.refusals().empty()) << server_.refusals()[0];
    ASSERT_TRUE(engine->accessToken());
    EXPECT_TRUE(engine->accessToken()->hasKeyAndSecret());
    EXPECT_EQ(engine->accessToken()->pin(), server_.lastPin());
    const auto kept = UserDefaults::standard().stringForKey("authData");
    ASSERT_TRUE(kept);
    // The kept text has user_id followed by the PIN as oauth_verifier, which is where a relaunch
    // reads the PIN back from.
    EXPECT_NE(kept->find("&user_id=1864001&oauth_verifier=" + *server_.lastPin()), std::string::npos);
    // The settings file holds the token's secret, so its permission bits must be 0600.
    struct stat st {};
    ASSERT_EQ(::stat(UserDefaults::standard().file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the token's secret is readable by the user alone";

    // After success the sheet stays up until about one second of UI time has passed.
    EXPECT_TRUE(presenter_->modalViewController());
    ui_.advance(1.0);
    EXPECT_FALSE(presenter_->modalViewController());

    // A signed call with the new token.
    const RestReply me = run(engine, [](WeiboClient& c) { c.getUser(MicroblogServerDouble::kUserId); });
    EXPECT_FALSE(me.hasError) << me.errorDetail.value_or("");

    // Relaunch: a new store read from disk, a new engine.
    UserDefaults::resetStandard();
    // After a relaunch, controllerToEnterCredentialsWithEngine returns null because the engine is
    // already signed in, and signed calls still succeed with the kept token.
    auto relaunched = newEngine();
    EXPECT_FALSE(OAuthController::controllerToEnterCredentialsWithEngine(relaunched, &screenDelegate_));
    EXPECT_EQ(relaunched->username(), MicroblogServerDouble::kUserId);
    EXPECT_FALSE(run(relaunched, [](WeiboClient& c) { c.getUser("1864002"); }).hasError);

    relaunched->signOut();
    EXPECT_FALSE(relaunched->accessToken());
    EXPECT_TRUE(relaunched->isAuthorized());  // the kept sign-in is read again
    // Removing "authData" is what ends the sign-in; signOut alone leaves the kept text in place.
    UserDefaults::standard().removeObjectForKey("authData");
    auto afterUnbinding = newEngine();
    EXPECT_FALSE(afterUnbinding->isAuthorized());
}

// A wrong password brings back the double's login page with its error; no PIN is shown, the
// delegate hears nothing and nothing is kept.
TEST_F(SignInScreenTest, WrongPasswordShowsThePageAgainWithoutAPin) {
    auto screen = open(newEngine());
    ASSERT_TRUE(signIn(*screen, "wrong"));
    EXPECT_TRUE(screenDelegate_.authenticated.empty());
    EXPECT_NE(pageText(*screen).find("帐号或密码错误"), std::string::npos);
    EXPECT_EQ(screen->webView()->alpha(), 1);
    EXPECT_FALSE(UserDefaults::standard().stringForKey("authData"));
}

TEST_F(SignInScreenTest, PinCopiedToThePasteboardIsTakenWhenThePageHidesIt) {
    // The double spells the PIN out on the page, so no six-digit run appears and the pasteboard is
    // the only route left.
    server_.setPinSpelledOut(true);
    auto engine = newEngine();
    auto screen = open(engine);
    ASSERT_TRUE(signIn(*screen));
    EXPECT_TRUE(screenDelegate_.authenticated.empty());
    ASSERT_TRUE(server_.lastPin());

    // A five-digit string with a letter, and a cleared pasteboard, are both passed over; settle
    // gives the screen its chance to look.
    UIPasteboard::generalPasteboard().setString("12345a");
    UIPasteboard::generalPasteboard().setString(std::nullopt);
    ui_.settle();
    EXPECT_TRUE(screenDelegate_.authenticated.empty());

    // Only the exact PIN from the double signs in and is kept.
    UIPasteboard::generalPasteboard().setString(*server_.lastPin());
    ui_.settle();
    ASSERT_EQ(screenDelegate_.authenticated.size(), 1u);
    EXPECT_TRUE(engine->isAuthorized());
    EXPECT_TRUE(UserDefaults::standard().stringForKey("authData"));
}

// The page's refuse button reports failure at once and sends nothing further; the sheet is still
// up at 0.5 s and gone by 1.0 s.
TEST_F(SignInScreenTest, RefusalOnThePageIsReportedAndNotSent) {
    auto screen = open(newEngine());
    const auto before = server_.requests().size();
    ASSERT_TRUE(submitPageForm(*screen->webView(), "取消"));
    EXPECT_EQ(screenDelegate_.failed, 1);
    ui_.advance(0.5);
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_TRUE(presenter_->modalViewController());
    ui_.advance(0.5);
    EXPECT_FALSE(presenter_->modalViewController());
    EXPECT_FALSE(UserDefaults::standard().stringForKey("authData"));
}

// The screen's own cancel button reports a cancel, and the sheet is gone after one settle, without
// the delay a refusal has.
TEST_F(SignInScreenTest, CancelClosesAtOnce) {
    auto screen = open(newEngine());
    ASSERT_TRUE(tapText(*screen->view(), "取消"));
    EXPECT_EQ(screenDelegate_.canceled, 1);
    ui_.settle();
    EXPECT_FALSE(presenter_->modalViewController());
}

// The double answers the exchange with a 401; the delegate is still told once, with no name, and
// nothing is kept.
TEST_F(SignInScreenTest, ARefusedAccessTokenKeepsNothingAndStillReports) {
    auto engine = newEngine();
    auto screen = open(engine);
    server_.answer("/oauth/access_token", MicroblogServerDouble::errorReply(401, "/oauth/access_token", "40118:x"));
    ASSERT_TRUE(signIn(*screen));
    ASSERT_EQ(screenDelegate_.authenticated.size(), 1u);
    EXPECT_FALSE(screenDelegate_.authenticated[0]);
    EXPECT_FALSE(engine->isAuthorized());
    EXPECT_FALSE(UserDefaults::standard().stringForKey("authData"));
}

// What the user sees when the sign-in cannot go on: the wait ends, the
// delegate hears of a failure, and the sheet closes as after a refusal.
// The user is told why in an alert that stays once the sheet has closed.
void expectFailedAndClosing(UIHarness& ui, OAuthController& screen, UIViewController& presenter,
                            const ScreenDelegate& delegate, const std::string& why) {
    // A blocker alpha of 0 and no load in progress show the wait has ended; the same alert object
    // must outlast the sheet, and answering its button clears it.
    EXPECT_EQ(delegate.failed, 1);
    auto alert = topAlert();
    ASSERT_TRUE(alert) << "the user is not told";
    EXPECT_EQ(alert->title(), "微博登录失败");
    EXPECT_EQ(alert->message(), why);
    EXPECT_TRUE(delegate.authenticated.empty());
    EXPECT_EQ(screen.blockerView()->alpha(), 0) << "still waiting";
    EXPECT_FALSE(screen.webView()->isLoading());
    EXPECT_TRUE(presenter.modalViewController());
    ui.advance(1.0);
    EXPECT_FALSE(presenter.modalViewController());
    EXPECT_FALSE(UserDefaults::standard().stringForKey("authData"));
    EXPECT_EQ(topAlert(), alert);
    EXPECT_TRUE(answerPanel("确定"));
    EXPECT_FALSE(topAlert());
}

// With the allowance off the screen is still made, but no request token is fetched, so no page
// loads and the double sees nothing.
TEST_F(SignInScreenTest, WithPlainHTTPOffNothingOfTheSignInReachesAPlainServer) {
    UserDefaults::standard().removeObjectForKey(kMicroblogAllowPlainHTTPSetting);
    auto screen = OAuthController::controllerToEnterCredentialsWithEngine(newEngine(), &screenDelegate_);
    ASSERT_TRUE(screen);
    presenter_->presentModalViewController(screen, false);
    ui_.settle();
    EXPECT_TRUE(screen->webView()->request().URL().empty()) << "no sign-in page without a token";
    EXPECT_TRUE(server_.requests().empty()) << server_.requests().front().target;
    expectFailedAndClosing(ui_, *screen, *presenter_, screenDelegate_, "微博服务器的登录没有加密，为保护密码已停止登录。");
}

TEST_F(SignInScreenTest, AFormThatWouldPostThePasswordInClearIsNotSent) {
    auto screen = open(newEngine());
    ASSERT_TRUE(screen);
    const auto before = server_.requests().size();
    // The allowance is removed only after the login page has loaded, so the refusal must come when
    // the form is submitted; typing and tapping then reach no request and issue no PIN.
    UserDefaults::standard().removeObjectForKey(kMicroblogAllowPlainHTTPSetting);
    auto* name = dynamic_cast<UITextField*>(findByAccessibilityLabel(*screen->view(), "userId"));
    auto* password = dynamic_cast<UITextField*>(findByAccessibilityLabel(*screen->view(), "passwd"));
    ASSERT_TRUE(name && password);
    typeText(*name, MicroblogServerDouble::kLoginName);
    typeText(*password, MicroblogServerDouble::kPassword);
    ASSERT_TRUE(tapText(*screen->view(), "授权"));
    ui_.settle();
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_FALSE(server_.lastPin());
    expectFailedAndClosing(ui_, *screen, *presenter_, screenDelegate_, "微博服务器的登录没有加密，为保护密码已停止登录。");
}

// One scripted authorize-page reply the screen cannot use; PrintTo shows its label in test output.
struct PageFailure {
    const char* what;
    ScriptedReply reply;
};
void PrintTo(const PageFailure& failure, std::ostream* out) { *out << failure.what; }

class SignInPageFailures : public SignInScreenTest, public testing::WithParamInterface<PageFailure> {};

// Each such reply to the authorize page must end in the same failed, closing sheet with the same
// message.
TEST_P(SignInPageFailures, EndTheWaitAsAFailedSignIn) {
    server_.answer("/oauth/authorize", GetParam().reply);
    auto screen = open(newEngine());
    ASSERT_TRUE(screen);
    expectFailedAndClosing(ui_, *screen, *presenter_, screenDelegate_, "无法打开微博登录页面，请稍后再试。");
}

// A reply that closes the connection without answering.
ScriptedReply droppedConnection() {
    ScriptedReply r;
    r.dropWithoutAnswer = true;
    return r;
}

// The two cases are a 401 error page and a dropped connection; each case's label becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Pages, SignInPageFailures,
    testing::Values(PageFailure{"Unauthorized", MicroblogServerDouble::errorReply(401, "/oauth/authorize", "40109:Error: refused")},
                    PageFailure{"Dropped", droppedConnection()}),
    [](const auto& info) { return std::string(info.param.what); });

// "1234567 then 654321。" skips the seven-digit run and takes 654321, which a multibyte character
// follows; "ends with 123456" has no byte after the digits and gives nothing; "code123456a" shows
// that letters before the run do not matter. oauth_isNumeric accepts the empty string.
TEST(SignInPin, FirstRunOfExactlySixDigitsFollowedByAnotherByte) {
    EXPECT_EQ(OAuthController::locateAuthPinInText("PIN: 123456 ok"), "123456");
    EXPECT_EQ(OAuthController::locateAuthPinInText("123456\nnext"), "123456");
    EXPECT_EQ(OAuthController::locateAuthPinInText("code123456a"), "123456");
    EXPECT_EQ(OAuthController::locateAuthPinInText("1234567 then 654321。"), "654321");
    EXPECT_FALSE(OAuthController::locateAuthPinInText("only 1234567 here"));
    EXPECT_FALSE(OAuthController::locateAuthPinInText("ends with 123456"));
    EXPECT_FALSE(OAuthController::locateAuthPinInText(""));
    EXPECT_TRUE(oauth_isNumeric(""));
    EXPECT_FALSE(oauth_isNumeric("12a"));
}

}  // namespace
}  // namespace pv::test
