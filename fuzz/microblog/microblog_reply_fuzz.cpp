// libFuzzer target for what the microblog client reads from the service:
// token replies (form-encoded text) and the models built from its JSON.
// The first byte picks the reader; the rest is the reply. Besides "no crash,
// no out-of-bounds read", every input must keep these promises:
//  - a token read from a reply has a key and secret only when the reply
//    names both, and reading it twice gives the same token;
//  - the parameters read from form text, written again and read back, are
//    the same;
//  - a model read from an object has its documented defaults for what the
//    object leaves out.
// Any broken promise aborts with a note on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/string_json_parsing.h"
#include "microblog/auth_parameter_additions.h"
#include "microblog/auth_token.h"
#include "microblog/comment.h"
#include "microblog/oauth_engine.h"
#include "microblog/status.h"
#include "core/log.h"

namespace {

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "microblog_reply_fuzz: %s\n", promise);
    std::abort();
}

void readTokenReply(std::string_view text) {
    const pv::AuthToken token = pv::AuthToken::initWithHTTPResponseBody(text);
    if (token.hasKeyAndSecret() &&
        (text.find("oauth_token=") == std::string_view::npos || text.find("oauth_token_secret=") == std::string_view::npos))
        broken("a token without both names in the reply");
    if (!(pv::AuthToken::initWithHTTPResponseBody(text) == token)) broken("reading twice differs");
    (void)pv::OAuthEngine::extractUsernameFromHTTPBody(std::string(text));

    const auto pairs = pv::parametersFromFormText(text);
    pv::NSMutableURLRequest request(*pv::Url::parse("http://h/a"));
    request.setHTTPMethod("POST");
    pv::setParameters(request, pairs);
    const auto back = pv::parameters(request);
    if (pairs.empty() ? back.has_value() : (!back || *back != pairs)) broken("form parameters do not read back");
}

void readModels(std::string_view text) {
    const auto value = pv::JSONValue(text);
    if (!value) return;
    auto readObject = [](const pv::Dictionary& d) {
        const pv::Status status(d);
        if (!d.contains("id") && status.statusId != 0) broken("absent status id is not 0");
        if (!d.contains("source") && (!status.source.empty() || status.sourceUrl)) broken("absent source not empty");
        const pv::User user(d);
        if (!d.contains("screen_name") && user.screenName) broken("absent screen name is not nil");
        (void)pv::Comment(d);
        (void)pv::DirectMessage(d);
    };
    if (value->isDictionary()) readObject(value->dictionary());
    if (value->isArray())
        for (const pv::Value& element : value->array())
            if (element.isDictionary()) readObject(element.dictionary());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        pv::log::setThreshold(pv::log::Level::Error);
        pv::log::setSink([](pv::log::Level, std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) readModels(text);
    else readTokenReply(text);
    return 0;
}
