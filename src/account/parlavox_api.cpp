/*
 * Drives one form POST to the account server, from send through the HTTP client's callbacks to a
 * single call of the reply action. send marks the object used, holds it through self_ and makes it
 * the form request's delegate. requestFinished and requestFailed sort the reply into JSON, text or
 * an error, setting hasError_, errorCode_ and errorMessage_ before calling report. report runs the
 * action at most once, checked against the weak delegate, then lets self_ go on a later pass of
 * the main loop.
 */
#include "account/parlavox_api.h"

#include "account/account_keys.h"
#include "account/json_reading.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "core/log_masking.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {

// Codes of our own for replies that cannot be read; the server's codes are positive.
constexpr std::int32_t kUnreadableReplyCode = -1;

// "HTTP/1.1 500 Internal Server Error", as the server sent it.
std::string statusLine(const PVHTTPRequest& request) {
    // The client's status line when it has one, else a short form such as "HTTP 502".
    const std::string line = request.responseStatusMessage();
    return line.empty() ? "HTTP " + std::to_string(request.responseStatusCode()) : line;
}

// Only the first character is looked at, so a body with leading white space is taken as plain
// text.
bool beginsAsJson(const std::string& text) { return !text.empty() && (text[0] == '{' || text[0] == '['); }

}  // namespace

std::shared_ptr<ParlavoxApi> ParlavoxApi::create(const std::string& accountKey, std::weak_ptr<const void> delegate,
                                                 Action action) {
    // Plain new, since the constructor is private; the object has to start in a shared_ptr for
    // shared_from_this in send to work.
    return std::shared_ptr<ParlavoxApi>(new ParlavoxApi(accountKey, std::move(delegate), std::move(action)));
}

ParlavoxApi::ParlavoxApi(const std::string& accountKey, std::weak_ptr<const void> delegate, Action action)
    : delegate_(std::move(delegate)), action_(std::move(action)) {
    // A weak pointer that was ever given a delegate is told apart from an empty one.
    const std::weak_ptr<const void> none;
    // Two pointers share an owner exactly when neither orders before the other, so this is false
    // only for a pointer never given one; an expired delegate still counts as given.
    hasDelegate_ = delegate_.owner_before(none) || none.owner_before(delegate_);
    auto& defaults = UserDefaults::standard();
    kvId_ = defaults.stringForKey(account::kId);
    kvCheckToken_ = defaults.stringForKey(account::kCheckToken);
    const auto meta = defaults.stringForKey(accountKey);
    // The meta is "type:uid" with an optional tail: "sina:42:x" gives type "sina" and uid "42",
    // "addr:7" gives "addr" and "7", and text without a colon leaves both empty.
    if (meta && meta->find(':') != std::string::npos) {
        const auto colon = meta->find(':');
        weiboType_ = meta->substr(0, colon);
        const auto next = meta->find(':', colon + 1);
        weiboUid_ = meta->substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    }
}

ParlavoxApi::~ParlavoxApi() {
    // The client was given this object as a raw delegate pointer in send, so it is detached before
    // the object goes.
    if (request_) request_->clearDelegatesAndCancel();
}

ParlavoxApi::Fields ParlavoxApi::session() const {
    return {{"kv_id", kvId_}, {"version", std::string(account::kApiVersion)}, {"check_token", kvCheckToken_}};
}

ParlavoxApi::Fields ParlavoxApi::account() const { return {{"weibo_type", weiboType_}, {"weibo_uid", weiboUid_}}; }

void ParlavoxApi::send(const std::string& path, const Fields& fields) {
    // A second endpoint call on the same object is logged and dropped, so the first request's
    // reply is the only one.
    if (sent_) {
        log::error("ParlavoxApi: a request is sent only once; " + path + " was not sent");
        return;
    }
    sent_ = true;
    self_ = shared_from_this();
    const std::string address = account::serverBaseAddress() + path;
    auto url = Url::parse(address);
    if (!url) {
        log::error("ParlavoxApi: the account server address is not a URL: " + address);
        // Reported on a later pass, as every reply is.
        std::weak_ptr<ParlavoxApi> weak = self_;
        // self_ still holds the object, so the lock succeeds on the later pass; the weak capture
        // only keeps the posted task from owning it.
        RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->fail(UnableToCreateRequestErrorType, "Unable to create request (bad url?)");
        });
        return;
    }
    request_ = PVFormDataRequest::requestWithURL(*url);
    for (const auto& [key, value] : fields) {
        // A missing value gives an entry without key or value.
        if (value)
            request_->addPostValue(*value, key);
        else
            request_->addPostValue(std::string(), std::string());
    }
    request_->setDelegate(this);
    request_->startAsynchronous();
}

void ParlavoxApi::fail(std::int32_t code, std::string message) {
    hasError_ = true;
    errorCode_ = code;
    errorMessage_ = std::move(message);
    report(Value());
}

void ParlavoxApi::report(const Value& obj) {
    if (reported_) return;
    reported_ = true;
    // The delegate is held for the whole action: one that replaces the
    // window's root or pops itself is not destroyed while it runs.
    const auto delegate = delegate_.lock();
    // The action runs when no delegate was given or the given one is still alive; either way the
    // report counts as done and self_ is let go.
    if (action_ && (!hasDelegate_ || delegate)) action_(*this, obj);
    // Let go after this pass of the main loop, not from inside the callback.
    auto keep = std::move(self_);
    if (keep) RunLoop::main().post([keep]() mutable { keep.reset(); });
}

void ParlavoxApi::requestFinished(PVHTTPRequest& request) {
    const auto body = request.responseString();
    const auto bytes = request.responseData();
    if (isDebug_) {
        const Data posted = request.postBody();
        log::info("requestUrl");
        log::info(request.url().absoluteString());
        log::info("postBodyString");
        log::info(log::masked(std::string_view(reinterpret_cast<const char*>(posted.data()), posted.size())));
        log::info("responseString");
        log::info(body ? log::masked(*body) : std::string("(none)"));
    }
    // A body the client could not decode while bytes did arrive is an unreadable reply, whatever
    // the status.
    if (!body && bytes && !bytes->empty()) {
        log::error("ParlavoxApi: the reply of " + request.url().absoluteString() + " is not text in its encoding (" +
                   std::to_string(bytes->size()) + " bytes)");
        fail(kUnreadableReplyCode, "The account server's reply is not readable text.");
        return;
    }
    const int status = request.responseStatusCode();
    if (!body || !beginsAsJson(*body)) {
        if (status >= 400) {
            // An HTTP failure without the server's error object is a failure, not a text reply.
            log::error("ParlavoxApi: " + request.url().absoluteString() + " answered HTTP " + std::to_string(status));
            fail(status, statusLine(request));
            return;
        }
        // A non-JSON body under status 400 is passed on as a string; with no body and no bytes, a
        // null object goes out with hasError() still false.
        report(body ? Value(*body) : Value());
        return;
    }
    auto parsed = JSONValue(*body);
    if (!parsed) {
        log::error("ParlavoxApi: the reply of " + request.url().absoluteString() + " is not JSON");
        // Text that starts like JSON but does not parse takes the HTTP status as its code when
        // that is 400 or more.
        fail(status >= 400 ? status : kUnreadableReplyCode, "data format error.");
        return;
    }
    // A dictionary with error_message is the server's error and is taken before the status is
    // checked, so it wins over an HTTP failure code.
    if (parsed->isDictionary() && parsed->dictionary().contains("error_message")) {
        const Dictionary& d = parsed->dictionary();
        hasError_ = true;
        errorCode_ = getIntValueForKey(d, "error_code", -1);
        const Value& message = d["error_message"];
        // A null message leaves errorMessage() empty; a number or list is kept as its text, e.g. 5
        // as "5".
        errorMessage_ = message.isNull() ? std::nullopt : std::optional<std::string>(account::describe(message));
        report(Value());
        return;
    }
    // A JSON reply without the error object still fails under an HTTP failure status, with the
    // status line as message.
    if (status >= 400) {
        log::error("ParlavoxApi: " + request.url().absoluteString() + " answered HTTP " + std::to_string(status));
        fail(status, statusLine(request));
        return;
    }
    report(*parsed);
}

void ParlavoxApi::requestFailed(PVHTTPRequest& request) {
    // When the client reports no error, code 0 with the message "Unknown error" is used.
    const Error error = request.error().value_or(Error::make("PVHTTPRequestErrorDomain", 0, "Unknown error"));
    const auto body = request.responseString();
    log::writef(log::Level::Error, "PVHTTPRequest error: code = %ld , localizedDescription = %s", error.code,
                error.localizedDescription().c_str());
    log::error("PVHTTPRequest responseString:" + (body ? log::masked(*body) : std::string("(null)")));
    hasError_ = true;
    bool fromServer = false;
    if (body && !body->empty() && (*body)[0] == '{') {
        if (auto parsed = JSONValue(*body); parsed && parsed->isDictionary()) {
            const Dictionary& d = parsed->dictionary();
            errorCode_ = getIntValueForKey(d, "error_code", -1);
            errorMessage_ = account::describe(getStringValueForKey(d, "error_message", Value("")));
            fromServer = true;
        }
    }
    // The client's own code and description replace the server's when no error object was read or
    // it lacked error_code; the server's message is then dropped too.
    if (!fromServer || errorCode_ == -1) {
        errorCode_ = static_cast<std::int32_t>(error.code);
        errorMessage_ = error.localizedDescription();
    }
    report(Value());
}

}  // namespace pv
