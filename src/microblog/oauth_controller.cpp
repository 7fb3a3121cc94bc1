/*
 * Drives the OAuth PIN sign-in sheet. The engine asks for a request token at construction unless
 * it is already set up, and loadView shows the authorize page in a web view under a navigation
 * bar, with a wait panel on top. Every load is checked for a cancel post and for clear text. A PIN
 * comes either from a six-digit run in a finished page or from six copied digits, and it goes to
 * the engine for the access token. Each ending (PIN, refusal, failure, cancel) tells the delegate
 * and closes the sheet through dismissAfter.
 */
#include "microblog/oauth_controller.h"

#include "foundation/extensions/application_frame.h"
#include "http/http_errors.h"
#include "microblog/microblog_server.h"
#include "core/log.h"
#include "platform/services/bundle.h"
#include "ui/services/pasteboard.h"
#include "ui/views/alert_view.h"
#include "ui/views/animation.h"
#include "ui/views/switch.h"

namespace pv {

namespace {
// The message shown when the sign-in stops because the service address is not HTTPS.
constexpr const char* kUnencryptedMessage = "微博服务器的登录没有加密，为保护密码已停止登录。";
}  // namespace

namespace {

// The navigation bar's height; the web view starts just below it.
constexpr double kBarHeight = 44;

std::string localized(const std::string& key) { return NSBundle::mainBundle().localizedStringForKey(key); }

CGRect frameOf(const screen::Rect& r) { return CGRect{r.x, r.y, r.width, r.height}; }

// The application frame for the orientation, minus the bar at the top.
CGRect webFrame(UIInterfaceOrientation orientation) {
    CGRect frame = frameOf(ApplicationFrame(orientation));
    frame.origin.y = kBarHeight;
    frame.size.height -= kBarHeight;
    return frame;
}

}  // namespace

// Only ASCII digits pass, and empty text counts as numeric.
bool oauth_isNumeric(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Returns nothing when there is no engine or the engine needs no credentials. The delegate pointer
// is stored as given and not owned.
std::shared_ptr<OAuthController> OAuthController::controllerToEnterCredentialsWithEngine(
    std::shared_ptr<OAuthEngine> engine, OAuthControllerDelegate* delegate, UIInterfaceOrientation orientation) {
    if (!engine || !credentialEntryRequiredWithEngine(*engine)) return nullptr;
    auto controller = std::make_shared<OAuthController>(std::move(engine), orientation);
    controller->setDelegate(delegate);
    return controller;
}

// The request token is asked for here so that authorizeURLRequest has it by loadView. The observer
// captures this and is removed first in the destructor.
OAuthController::OAuthController(std::shared_ptr<OAuthEngine> engine, UIInterfaceOrientation orientation)
    : engine_(std::move(engine)), orientation_(orientation) {
    if (!engine_->OAuthSetup()) engine_->requestRequestToken();
    firstLoad_ = true;
    pasteboardObserver_ = NotificationCenter::defaultCenter().addObserver(
        UIPasteboardChangedNotification, nullptr, [this](const Notification& n) { pasteboardChanged(n); });
}

// Detaching the delegate and loading an empty request stops the page from calling back into a
// controller that is being destroyed.
OAuthController::~OAuthController() {
    pasteboardObserver_.reset();
    for (auto& timer : pendingDismissals_) timer->invalidate();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->loadRequest(NSURLRequest());
    }
}

void OAuthController::loadView() {
    auto root = std::make_shared<UIView>(frameOf(ApplicationFrame(orientation_)));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(root);

    navBar_ = std::make_shared<UINavigationBar>(CGRect{0, 0, root->frame().size.width, kBarHeight});
    navBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);

    // Invisible until a page finishes loading.
    webView_ = std::make_shared<UIWebView>(webFrame(orientation_));
    webView_->setAlpha(0);
    webView_->setDelegate(this);
    webView_->setDataDetectorTypes(UIDataDetectorTypeNone);
    if (auto request = engine_->authorizeURLRequest()) {
        webView_->loadRequest(*request);
    } else {
        // The request token did not come: there is no page to sign in on.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // Posted rather than called, because signInFailed uses blockerView_, which is made only
        // later in this method. The weak pointer drops the call if the controller is freed first.
        RunLoop::main().post([weak] {
            auto self = std::static_pointer_cast<OAuthController>(weak.lock());
            if (!self) return;
            const auto server = Url::parse(microblogServer());
            // The wording depends on the cause: an unencrypted service address gets its own
            // message, and anything else is treated as no connection.
            if (server && clearTextRefusal(*server))
                self->signInFailed("no request token: the service is not encrypted", kUnencryptedMessage);
            else
                self->signInFailed("no request token, so no sign-in page", "无法连接微博服务器，请稍后再试。");
        });
    }
    root->addSubview(webView_);
    root->addSubview(navBar_);

    // A 200 by 60 rounded panel with a label and a spinner, centred and hidden until a load
    // starts.
    blockerView_ = std::make_shared<UIView>(CGRect{0, 0, 200, 60});
    blockerView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
    blockerView_->setCenter(CGPoint{root->bounds().size.width / 2, root->bounds().size.height / 2});
    blockerView_->setAlpha(0);
    blockerView_->layer().cornerRadius = 10;
    blockerView_->setClipsToBounds(true);
    auto label = std::make_shared<UILabel>(CGRect{0, 5, blockerView_->bounds().size.width, 15});
    label->setText(localized("Please Wait…"));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(UITextAlignment::Center);
    label->setFont(UIFont::boldSystemFontOfSize(15));
    blockerView_->addSubview(label);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner->setCenter(CGPoint{blockerView_->bounds().size.width / 2, blockerView_->bounds().size.height / 2 + 10});
    blockerView_->addSubview(spinner);
    spinner->startAnimating();
    root->addSubview(blockerView_);

    navigationItem().setTitle(localized("Sina Weibo Info"));
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [this](UIBarButtonItem&) { cancel(); }));
    // The bar shows the controller's own item, with its Cancel button.
    navBar_->pushNavigationItem(&navigationItem(), false);
}

// The web frame is recomputed for the new orientation and the panel is recentred.
void OAuthController::layoutForOrientation() {
    if (webView_) webView_->setFrame(webFrame(orientation_));
    if (blockerView_ && isViewLoaded())
        blockerView_->setCenter(CGPoint{view()->bounds().size.width / 2, view()->bounds().size.height / 2});
}

void OAuthController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    orientation_ = UIApplication::sharedApplication().statusBarOrientation();
    log::debug("orientation:" + std::to_string(orientation_));
    layoutForOrientation();
}

bool OAuthController::webViewShouldStartLoadWithRequest(UIWebView& webView, const NSURLRequest& request,
                                                        UIWebViewNavigationType type) {
    // A form body holding "cancel=" means the user declined on the page. This is checked before
    // the clear-text check, so declining always ends as a refusal.
    if (const auto& body = request.HTTPBody()) {
        const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
        if (text.find("cancel=") != std::string_view::npos) {
            denied();
            return false;
        }
    }
    // The page and its form carry the user's name and password.
    if (const auto refusal = clearTextRefusal(request.URL())) {
        signInFailed(refusal->localizedDescription(), kUnencryptedMessage);
        return false;
    }
    // Link and form navigations dim the page to 0.1 until it finishes loading.
    if (type != UIWebViewNavigationType::Other) webView.setAlpha(0.1);
    return true;
}

void OAuthController::webViewDidStartLoad(UIWebView&) {
    loading_ = true;
    UIViewAnimation::beginAnimations();
    blockerView_->setAlpha(1);
    UIViewAnimation::commitAnimations();
}

// With a PIN found, the wait panel stays up while the exchange runs. Otherwise the panel fades,
// and the page shows only when nothing else is still loading.
void OAuthController::webViewDidFinishLoad(UIWebView& webView) {
    if (auto pin = locateAuthPinInWebView(webView)) {
        gotPin(*pin);
        return;
    }
    UIViewAnimation::beginAnimations();
    blockerView_->setAlpha(0);
    UIViewAnimation::commitAnimations();
    webView.setAlpha(webView.isLoading() ? 0 : 1);
}

// A page that cannot be shown ends the sign-in; a load stopped for the next
// one is no failure.
void OAuthController::webViewDidFailLoadWithError(UIWebView&, const Error& error) {
    // A load cancelled to make way for the next one is ignored.
    if (error.domain == NetworkRequestErrorDomain && error.code == RequestCancelledErrorType) return;
    signInFailed("the sign-in page failed to load: " + error.localizedDescription(), "无法打开微博登录页面，请稍后再试。");
}

// Only a run of exactly six digits followed by a non-digit counts; any other run resets the count.
// For example, "PIN 123456." gives "123456" at the '.', while "1234567 " counts 7 and gives
// nothing.
std::optional<std::string> OAuthController::locateAuthPinInText(std::string_view text) {
    int digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
            continue;
        }
        if (digits == 6) return std::string(text.substr(i - 6, 6));
        digits = 0;
    }
    return std::nullopt;
}

std::optional<std::string> OAuthController::locateAuthPinInWebView(const UIWebView& webView) {
    const std::string text = webView.stringByEvaluatingJavaScriptFromString("document.body.innerText");
    // The page's whole markup is logged at debug level.
    log::debug("html:" + webView.stringByEvaluatingJavaScriptFromString("document.body.innerHTML"));
    if (text.empty()) return std::nullopt;
    return locateAuthPinInText(text);
}

// Acts only when the notification reports added types, and the pasteboard string must be exactly
// six ASCII digits.
void OAuthController::pasteboardChanged(const Notification& notification) {
    if (!notification.userInfo.isDictionary() ||
        !notification.userInfo.dictionary().contains(UIPasteboardChangedTypesAddedKey))
        return;
    const auto text = UIPasteboard::generalPasteboard().string();
    if (text && text->size() == 6 && oauth_isNumeric(*text)) gotPin(*text);
}

void OAuthController::gotPin(const std::string& pin) {
    // The screen may be let go while the exchange runs the main loop.
    auto keep = shared_from_this();
    // The PIN must be set before the access-token request, and the delegate reads the username
    // only after that request returns.
    engine_->setPin(pin);
    engine_->requestAccessToken();
    if (delegate_) delegate_->OAuthControllerAuthenticatedWithUsername(*this, engine_->username());
    dismissAfter(1.0);
}

// The delegate hears of the failure, and the sheet closes a second later.
void OAuthController::denied() {
    if (delegate_) delegate_->OAuthControllerFailed(*this);
    dismissAfter(1.0);
}

// The sign-in cannot go on: the wait ends, the user is told why (the alert
// outlives the sheet, which closes as after a refusal) and the delegate
// hears of it as of a refusal.
void OAuthController::signInFailed(const std::string& why, const std::string& userMessage) {
    log::warning("microblog sign-in failed: " + why);
    loading_ = false;
    UIViewAnimation::beginAnimations();
    blockerView_->setAlpha(0);
    UIViewAnimation::commitAnimations();
    // The alert has a single button and no delegate, and it stays up after the sheet closes.
    std::make_shared<UIAlertView>("微博登录失败", userMessage, nullptr, std::string("确定"))->show();
    denied();
}

// The dismissal is posted to the next loop turn, not done inside the button's callback.
void OAuthController::cancel() {
    if (delegate_) delegate_->OAuthControllerCanceled(*this);
    dismissAfter(0);
}

// Zero or less posts the dismissal. A longer delay uses a timer kept in pendingDismissals_ so the
// destructor can stop it. Both hold a weak pointer, and each call adds its own dismissal.
void OAuthController::dismissAfter(double seconds) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    if (seconds <= 0) {
        RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->dismissModalViewControllerAnimated(true);
        });
        return;
    }
    pendingDismissals_.push_back(Timer::scheduled(
        RunLoop::main(), std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(seconds)), false,
        [weak](Timer&) {
            if (auto self = weak.lock()) self->dismissModalViewControllerAnimated(true);
        }));
}

// Made on first use, as wide as the view or 320 before it loads, and placed just below the
// navigation bar. Flexible spaces centre the prompt.
const std::shared_ptr<UIToolbar>& OAuthController::pinCopyPromptBar() {
    if (!pinCopyPromptBar_) {
        const double width = isViewLoaded() ? view()->bounds().size.width : 320;
        pinCopyPromptBar_ = std::make_shared<UIToolbar>(CGRect{0, kBarHeight, width, kBarHeight});
        pinCopyPromptBar_->setBarStyle(UIBarStyle::BlackTranslucent);
        pinCopyPromptBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
        pinCopyPromptBar_->setItems({UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                                     UIBarButtonItem::withTitle(localized("Select and Copy the PIN"),
                                                                UIBarButtonItemStyle::Plain),
                                     UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace)});
    }
    return pinCopyPromptBar_;
}

// Does nothing when the bar is already shown. It is inserted under the navigation bar at the top
// and slides down to sit just below it.
void OAuthController::showPinCopyPrompt() {
    auto& bar = pinCopyPromptBar();
    if (bar->superview()) return;
    const CGSize size = bar->bounds().size;
    bar->setCenter(CGPoint{size.width / 2, size.height / 2});
    view()->insertSubviewBelowSubview(bar, navBar_.get());
    UIViewAnimation::beginAnimations();
    bar->setCenter(CGPoint{size.width / 2, navBar_->bounds().size.height + size.height / 2});
    UIViewAnimation::commitAnimations();
}

}  // namespace pv
