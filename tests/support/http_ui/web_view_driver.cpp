#include "support/http_ui/web_view_driver.h"

#include "core/run_loop.h"

namespace pv::test {

void WebPages::serve(const std::string& path, std::string html, std::string contentType) {
    ScriptedReply reply;
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = std::move(html);
    server_.route(path, reply);
}

bool waitForLoad(UIWebView& view, std::chrono::milliseconds limit) {
    const bool done = RunLoop::main().runUntil([&] { return !view.isLoading(); }, limit);
    // Reports queued behind the last one (a start after a quick finish).
    RunLoop::main().poll();
    return done;
}

bool loadAndWait(UIWebView& view, const NSURLRequest& request) {
    view.loadRequest(request);
    return waitForLoad(view);
}

}  // namespace pv::test
