// The log lines written for an account-server reply its caller cannot use.
#pragma once

#include <string>

#include "core/value.h"

namespace pv {

class ParlavoxApi;

// "<operation> error!!!, <codeLabel>:<code>, errorMessage:<message>".
void logReplyError(const char* operation, const char* codeLabel, const ParlavoxApi& request);
// "<operation> data format error.<reply>".
void logReplyFormatError(const char* operation, const Value& obj);
// A JSON text or number as text ("%@" of the value); other values give "".
std::string replyValueText(const Value& v);

}  // namespace pv
