// Web views in tests: pages served from a loopback HTTP server that the
// helper starts and stops, and waiting for a load to end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "peers/http_server/http_test_server.h"
#include "http_ui/web_view.h"
#include "support/ui/ui_driver.h"

namespace pv::test {

class WebPages {
public:
    // Serves the markup at the path (the query is ignored); other paths get 404.
    void serve(const std::string& path, std::string html, std::string contentType = "text/html; charset=utf-8");
    // Answers the path with whatever the handler returns (forms, redirects, failures).
    void serve(const std::string& path, HttpTestServer::Handler handler) { server_.route(path, std::move(handler)); }
    std::string url(const std::string& path) const { return server_.url(path); }
    NSURLRequest request(const std::string& path) const { return NSURLRequest::requestWithURLString(url(path)); }
    // What the pages were asked, in order.
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    HttpTestServer& server() { return server_; }

private:
    HttpTestServer server_;
};

// Runs the main loop until the view is no longer loading; false when the
// limit passed first.
bool waitForLoad(UIWebView& view, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Loads the request and waits for the load to end.
bool loadAndWait(UIWebView& view, const NSURLRequest& request);
// Fills the page's fields (by their names) and taps the form's button with
// the caption, as a person does; false when the page shows no such button.
bool submitPageForm(UIWebView& view, const std::string& button, const HtmlDocument::FieldValues& typed = {});

}  // namespace pv::test
