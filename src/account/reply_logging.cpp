/*
 * Writes error-level log lines for account-server replies the caller cannot use, and turns a
 * single reply value into text for callers that need a string.
 */
#include "account/reply_logging.h"

#include "account/parlavox_api.h"
#include "core/log.h"

namespace pv {

void logReplyError(const char* operation, const char* codeLabel, const ParlavoxApi& request) {
    // When the request carries no error message, the line shows "(null)" in its place.
    log::writef(log::Level::Error, "%s error!!!, %s:%d, errorMessage:%s", operation, codeLabel, request.errorCode(),
                request.errorMessage().value_or("(null)").c_str());
}

void logReplyFormatError(const char* operation, const Value& obj) {
    log::writef(log::Level::Error, "%s data format error.%s", operation, obj.debugDescription().c_str());
}

std::string replyValueText(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isNumber()) return std::to_string(v.toInt64());
    return {};
}

}  // namespace pv
