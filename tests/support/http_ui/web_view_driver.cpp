/*
 * Test helpers for web views. They serve pages through a scripted HTTP server, run the main loop
 * until a load ends, and fill in and submit forms through the view's accessible fields.
 */
#include "support/http_ui/web_view_driver.h"

#include <gtest/gtest.h>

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

bool submitPageForm(UIWebView& view, const std::string& button, const HtmlDocument::FieldValues& typed) {
    for (const auto& [name, value] : typed) {
        auto* field = dynamic_cast<UITextField*>(findByAccessibilityLabel(view, name));
        // The test fails on the first missing field, and fields after it are never typed.
        if (!field) {
            ADD_FAILURE() << "the page shows no field " << name;
            return false;
        }
        retypeText(*field, value);
    }
    // The button is only tapped after every field has been retyped.
    return tapText(view, button);
}

}  // namespace pv::test
