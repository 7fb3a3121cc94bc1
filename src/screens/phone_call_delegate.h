// The one way a screen starts an outgoing call: the application delegate
// implements it; screens hold it as their phone-call delegate.
#pragma once

#include <optional>
#include <string>

namespace pv {

class PhoneCallDelegate {
public:
    virtual ~PhoneCallDelegate() = default;
    // normalize: clean the number first (blanks, brackets, letters);
    // accountMeta: the caller's own account ("addr:<id>"), carried as the
    // call's app data.
    virtual void dialup(const std::string& number, bool normalize, const std::optional<std::string>& accountMeta) = 0;
};

}  // namespace pv
