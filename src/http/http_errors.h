// The HTTP client's error domain and codes.
#pragma once

#include "core/error.h"

namespace pv {

// The domain given to every error that requestError makes.
inline constexpr const char* NetworkRequestErrorDomain = "PVHTTPRequestErrorDomain";

enum PVNetworkErrorType : long {
    ConnectionFailureErrorType = 1,
    RequestTimedOutErrorType = 2,
    AuthenticationErrorType = 3,
    RequestCancelledErrorType = 4,
    UnableToCreateRequestErrorType = 5,
    InternalErrorWhileBuildingRequestType = 6,
    InternalErrorWhileApplyingCredentialsType = 7,
    FileManagementError = 8,
    TooMuchRedirectionErrorType = 9,
    UnhandledExceptionError = 10,
    CompressionError = 11,
};

// Wraps Error::make with the request domain, so callers pass only a code such as
// FileManagementError and a description.
inline Error requestError(long code, std::string description) {
    return Error::make(NetworkRequestErrorDomain, code, std::move(description));
}

inline constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";

}  // namespace pv
