// The exception the regular-expression methods raise: a name (one of the
// platform's exception names or PVRICURegexException), a reason naming the
// method that raised it, and user information.
#pragma once

#include <exception>
#include <string>

#include "core/value.h"

namespace pv {

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* PVRICURegexException = "PVRICURegexException";

class RegexException : public std::exception {
public:
    RegexException(std::string name, std::string reason, Dictionary userInfo = {})
        : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const Dictionary& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    Dictionary userInfo_;
};

}  // namespace pv
