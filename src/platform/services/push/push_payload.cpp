/*
 * Checks notification text against the payload rules in order (size, JSON, object, "aps" object,
 * then the types of the optional "badge", "alert" and "pn_type"), stopping at the first failure
 * with its reason.
 */
#include "platform/services/push/push_payload.h"

#include <cmath>

#include "json/string_json_parsing.h"

namespace pv::push {

namespace {

bool wholeNumber(const Value& v) {
    // A bool is refused even where the value type counts it as a number; 3.0 passes, while 3.5 and
    // infinity do not.
    if (!v.isNumber() || v.isBool()) return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d;
}

std::optional<Value> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

std::optional<Value> parsePayload(std::string_view text, std::string* why) {
    // Checked on the raw bytes, so oversized text is never parsed.
    if (text.size() > kMaxPayloadSize) return refuse(why, "payload larger than 4096 bytes");
    auto payload = JSONValue(text);
    if (!payload) return refuse(why, "payload is not JSON");
    if (!payload->isDictionary()) return refuse(why, "payload is not a JSON object");
    const Value& aps = (*payload)["aps"];
    if (!aps.isDictionary()) return refuse(why, "payload has no \"aps\" object");
    if (const Value* badge = aps.dictionary().find("badge"); badge && !wholeNumber(*badge))
        return refuse(why, "\"badge\" is not a whole number");
    if (const Value* alert = aps.dictionary().find("alert"); alert && !alert->isString() && !alert->isDictionary())
        return refuse(why, "\"alert\" is neither a text nor an object");
    if (const Value* type = payload->dictionary().find("pn_type"); type && !type->isString())
        return refuse(why, "\"pn_type\" is not a text");
    return payload;
}

}  // namespace pv::push
