/*
 * Runs one page load at a time. navigate asks the delegate, stops any load under way and starts an
 * HTTP request whose callbacks reach the view through the Loader. loading_ names the current
 * request, and callbacks from any other request are ignored. A finished load is parsed into page_
 * with the charset from its Content-Type. showPage then rebuilds the page view, whose links and
 * buttons feed followLink and submitForm back into navigate.
 */
#include "http_ui/web_view.h"

#include "core/log.h"
#include "http/http_request.h"
#include "http_ui/web_page_view.h"

namespace pv {

namespace {

// The charset parameter of a Content-Type value, "" when it names none.
std::string charsetOf(const std::string& contentType) {
    const std::string lower = toLower(contentType);
    // Indexes found in the lower-cased copy are used on the original, which keeps the value's
    // case; 8 is the length of "charset=". For text/html; Charset="UTF-8" the tail "UTF-8" (with
    // its quotes) is cut at any ';' and trimmed of blanks and quotes to UTF-8.
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = contentType.substr(at + 8);
    value = value.substr(0, value.find(';'));
    const char* trim = " \t\"'";
    const auto first = value.find_first_not_of(trim);
    // A value made only of blanks or quotes yields "".
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(trim) - first + 1);
}

bool isWebScheme(const Url& url) {
    const std::string scheme = toLower(url.scheme());
    return scheme == "http" || scheme == "https";
}

}  // namespace

// Hears the HTTP client on the main thread for the view.
class UIWebView::Loader : public PVHTTPRequestDelegate {
public:
    explicit Loader(UIWebView& view) : view_(view) {}
    void requestStarted(PVHTTPRequest& r) override { view_.loadStarted(r); }
    void requestFinished(PVHTTPRequest& r) override { view_.loadFinished(r); }
    void requestFailed(PVHTTPRequest& r) override { view_.loadFailed(r); }

private:
    UIWebView& view_;
};

UIWebView::UIWebView(const CGRect& frame) : UIView(frame), loader_(std::make_unique<Loader>(*this)) {
    setBackgroundColor(UIColor::whiteColor());
}

UIWebView::~UIWebView() {
    // Only the request's delegates are cleared; unlike stopLoading, this tells the view's delegate
    // nothing.
    if (loading_) loading_->clearDelegatesAndCancel();
}

void UIWebView::loadRequest(const NSURLRequest& request) { navigate(request, UIWebViewNavigationType::Other); }

bool UIWebView::followLink(const std::string& textOrHref) {
    if (!page_) return false;
    auto request = page_->linkRequest(textOrHref);
    if (!request) return false;
    navigate(*request, UIWebViewNavigationType::LinkClicked);
    return true;
}

bool UIWebView::submitForm(const std::string& submitControl, const HtmlDocument::FieldValues& typed) {
    if (!page_) return false;
    auto request = page_->formSubmission(submitControl, typed);
    if (!request) return false;
    navigate(*request, UIWebViewNavigationType::FormSubmitted);
    return true;
}

void UIWebView::navigate(const NSURLRequest& request, UIWebViewNavigationType type) {
    // A refusal leaves any current load running. stopLoading runs only after consent, and request_
    // is recorded even when the URL then fails the scheme check.
    if (delegate_ && !delegate_->webViewShouldStartLoadWithRequest(*this, request, type)) return;
    stopLoading();
    request_ = request;
    if (request.URL().empty()) {
        page_.reset();
        showPage();
        return;
    }
    // Other schemes fail at once, and the page already shown stays.
    if (!isWebScheme(request.URL())) {
        if (delegate_)
            delegate_->webViewDidFailLoadWithError(
                *this, requestError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
        return;
    }
    auto http = PVHTTPRequest::requestWithURL(request.URL());
    for (const auto& [name, value] : request.allHTTPHeaderFields()) http->addRequestHeader(name, value);
    if (const auto& body = request.HTTPBody()) http->appendPostData(*body);
    http->setRequestMethod(request.HTTPMethod());
    http->setTimeOutSeconds(request.timeoutInterval());
    http->setUseCookiePersistence(request.HTTPShouldHandleCookies());
    http->setDelegate(loader_.get());
    loading_ = http;
    http->startAsynchronous();
}

void UIWebView::stopLoading() {
    if (!loading_) return;
    // Moved out first so that, while the delegate hears of the cancel, isLoading is false and a
    // nested stopLoading does nothing.
    auto stopped = std::move(loading_);
    stopped->clearDelegatesAndCancel();
    if (delegate_)
        delegate_->webViewDidFailLoadWithError(*this, requestError(RequestCancelledErrorType, "The request was cancelled"));
}

void UIWebView::loadStarted(PVHTTPRequest& r) {
    if (&r != loading_.get()) return;
    if (delegate_) delegate_->webViewDidStartLoad(*this);
}

void UIWebView::loadFinished(PVHTTPRequest& r) {
    if (&r != loading_.get()) return;
    // done keeps the request alive to the end of this method while loading_ is already empty. A
    // missing body parses as empty.
    auto done = std::move(loading_);
    const Data bytes = r.responseData().value_or(Data{});
    std::string contentType;
    if (auto headers = r.responseHeaders()) contentType = headers->get("Content-Type");
    page_ = HtmlDocument::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                charsetOf(contentType), r.url());
    // The page view is rebuilt before webViewDidFinishLoad, so the delegate already sees the new
    // page.
    showPage();
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

void UIWebView::loadFailed(PVHTTPRequest& r) {
    if (&r != loading_.get()) return;
    auto failed = std::move(loading_);
    // The client's error is used when it gives one, else a connection-failure error; the previous
    // page stays shown.
    const Error error = r.error().value_or(requestError(ConnectionFailureErrorType, "The page could not be loaded"));
    log::warning("web view load failed: " + error.localizedDescription());
    if (delegate_) delegate_->webViewDidFailLoadWithError(*this, error);
}

void UIWebView::showPage() {
    if (pageView_) pageView_->removeFromSuperview();
    pageView_.reset();
    if (page_) {
        auto submit = [this](const std::string& control, const HtmlDocument::FieldValues& typed) {
            submitForm(control, typed);
        };
        auto follow = [this](const std::string& caption) { followLink(caption); };
        // Sized to the view's current width; its callbacks capture this.
        pageView_ = std::make_shared<WebPageView>(bounds().size.width, *page_, submit, follow);
        addSubview(pageView_);
    }
    setNeedsDisplay();
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    if (!page_) return {};
    // Only these exact strings are answered; any other script gives "".
    if (script == "document.body.innerText") return page_->bodyInnerText();
    if (script == "document.body.innerHTML") return page_->bodyInnerHTML();
    return {};
}

void UIWebView::describe(Dictionary& d) const {
    UIView::describe(d);
    d.set("url", request_.URL().absoluteString());
    // "loading" appears only while a load runs, and "text" only when a page is shown.
    if (isLoading()) d.set("loading", true);
    if (page_) d.set("text", page_->bodyInnerText());
}

}  // namespace pv
