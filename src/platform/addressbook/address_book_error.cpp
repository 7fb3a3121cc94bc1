/*
 * Builds address-book errors that carry an ABFailureCause as a number in their user info, and
 * reads that cause back, falling back to Unknown wherever it cannot be read.
 */
#include "platform/addressbook/address_book_error.h"

#include "platform/addressbook/address_book_types.h"

namespace pv {

namespace {
constexpr const char* kCauseKey = "ABFailureCause";
}  // namespace

Error ABStoreError(std::string description, ABFailureCause cause) {
    Error error = Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, std::move(description));
    error.userInfo.set(kCauseKey, static_cast<int>(cause));
    return error;
}

ABFailureCause ABErrorFailureCause(const Error& error) {
    if (error.domain != kABAddressBookErrorDomain) return ABFailureCause::Unknown;
    const Value& cause = error.userInfo.get(kCauseKey);
    if (!cause.isNumber()) return ABFailureCause::Unknown;
    const auto n = cause.toInt64();
    // A number outside Unknown..RecordGone, such as -1 or 8, reads as Unknown rather than being
    // cast to a cause the enum does not name.
    if (n < 0 || n > static_cast<int>(ABFailureCause::RecordGone)) return ABFailureCause::Unknown;
    return static_cast<ABFailureCause>(n);
}

}  // namespace pv
