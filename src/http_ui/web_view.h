// The web view: loads a page through the HTTP client, tells its delegate
// before a load (which may refuse it), when it starts and when it finishes
// or fails, and answers the few script expressions the screens evaluate
// ("document.body.innerText", "document.body.innerHTML") from the page as
// parsed by libxml2. The user's side (following a link, submitting a form)
// comes from the front end or from tests.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "platform/network/url_request.h"
#include "ui/views/view.h"
#include "http_ui/html_document.h"

namespace pv {

class PVHTTPRequest;
class UIWebView;

enum class UIWebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

enum UIDataDetectorTypes : unsigned {
    UIDataDetectorTypeNone = 0,
    UIDataDetectorTypePhoneNumber = 1 << 0,
    UIDataDetectorTypeLink = 1 << 1,
    UIDataDetectorTypeAddress = 1 << 2,
    UIDataDetectorTypeCalendarEvent = 1 << 3,
    UIDataDetectorTypeAll = ~0u,
};

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView&) {}
    virtual void webViewDidFinishLoad(UIWebView&) {}
    virtual void webViewDidFailLoadWithError(UIWebView&, const Error&) {}
};

class UIWebView : public UIView {
public:
    explicit UIWebView(const CGRect& frame = {});
    ~UIWebView() override;
    std::string className() const override { return "UIWebView"; }

    UIWebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIWebViewDelegate* d) { delegate_ = d; }
    unsigned dataDetectorTypes() const { return detectors_; }
    void setDataDetectorTypes(unsigned types) { detectors_ = types; }

    // Asks the delegate, stops the load under way (which then fails as
    // cancelled) and starts this one; didStartLoad follows from the run loop.
    // A request for the empty URL only stops and blanks the page.
    void loadRequest(const NSURLRequest& request);
    void stopLoading();
    bool isLoading() const { return static_cast<bool>(loading_); }
    // The request of the page shown or being loaded.
    const NSURLRequest& request() const { return request_; }

    // "document.body.innerText" and "document.body.innerHTML" of the page
    // shown; "" for any other script and while no page is shown.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;

protected:
    void describe(Dictionary& out) const override;

private:
    // What the page's links and submit buttons do when pressed: each asks
    // the delegate with its navigation type and loads what the page's link
    // or form asks for; false when the page has no such link or form.
    bool followLink(const std::string& textOrHref);
    bool submitForm(const std::string& submitControl, const HtmlDocument::FieldValues& typed = {});

    class Loader;
    void navigate(const NSURLRequest& request, UIWebViewNavigationType type);
    void cancelLoad();
    void loadStarted(PVHTTPRequest& request);
    void loadFinished(PVHTTPRequest& request);
    void loadFailed(PVHTTPRequest& request);
    // The page's text and form controls as subviews.
    void showPage();

    UIWebViewDelegate* delegate_ = nullptr;
    unsigned detectors_ = UIDataDetectorTypePhoneNumber;
    NSURLRequest request_;
    std::shared_ptr<PVHTTPRequest> loading_;
    std::unique_ptr<Loader> loader_;
    std::unique_ptr<HtmlDocument> page_;
    std::shared_ptr<UIView> pageView_;
};

}  // namespace pv
