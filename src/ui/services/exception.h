// The platform's named exceptions: what the progress overlay and the image
// resizer throw when a caller misuses them.
#pragma once

#include <stdexcept>
#include <string>

namespace pv {

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

class NSException : public std::runtime_error {
public:
    NSException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};

}  // namespace pv
