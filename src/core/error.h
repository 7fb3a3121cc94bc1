// An error as a value: a domain, a small numeric code and user information
// (the localized description lives under "NSLocalizedDescription").
#pragma once

#include <string>

#include "core/value.h"

namespace pv {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

struct Error {
    std::string domain;
    long code = 0;
    Dictionary userInfo;

    static Error make(std::string domain, long code, std::string description) {
        Error e{std::move(domain), code, {}};
        e.userInfo.set(kLocalizedDescriptionKey, std::move(description));
        return e;
    }

    std::string localizedDescription() const {
        const Value& v = userInfo.get(kLocalizedDescriptionKey);
        return v.isString() ? v.string() : domain + " error " + std::to_string(code);
    }

    bool operator==(const Error&) const = default;
};

}  // namespace pv
