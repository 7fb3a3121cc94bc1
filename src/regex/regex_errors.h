// How the regular-expression methods report problems: error values in their
// own domain for expressions that do not compile and for unexpected ICU
// results, PVRICURegexException for ICU failures during an operation, and the
// platform's argument exceptions. Problems found under the cache lock are
// recorded as pending and raised only once the lock is released.
#pragma once

#include <unicode/parseerr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "regex/ns_range.h"
#include "regex/regex_exception.h"

namespace pv {

inline constexpr const char* PVRICURegexErrorDomain = "PVRICURegexErrorDomain";
inline constexpr const char* PVRICURegexEnumerationOptionsErrorKey = "PVRICURegexEnumerationOptions";
inline constexpr const char* PVRICURegexErrorCodeErrorKey = "PVRICURegexErrorCode";
inline constexpr const char* PVRICURegexErrorNameErrorKey = "PVRICURegexErrorName";
inline constexpr const char* PVRICURegexLineErrorKey = "PVRICURegexLine";
inline constexpr const char* PVRICURegexOffsetErrorKey = "PVRICURegexOffset";
inline constexpr const char* PVRICURegexPreContextErrorKey = "PVRICURegexPreContext";
inline constexpr const char* PVRICURegexPostContextErrorKey = "PVRICURegexPostContext";
inline constexpr const char* PVRICURegexRegexErrorKey = "PVRICURegexRegex";
inline constexpr const char* PVRICURegexRegexOptionsErrorKey = "PVRICURegexRegexOptions";
inline constexpr const char* PVRICURegexReplacedCountErrorKey = "PVRICURegexReplacedCount";
inline constexpr const char* PVRICURegexReplacedStringErrorKey = "PVRICURegexReplacedString";
inline constexpr const char* PVRICURegexReplacementStringErrorKey = "PVRICURegexReplacementString";
inline constexpr const char* PVRICURegexSubjectRangeErrorKey = "PVRICURegexSubjectRange";
inline constexpr const char* PVRICURegexSubjectStringErrorKey = "PVRICURegexSubjectString";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

// Which optional entries an error's user info carries.
enum : int {
    PVRErrorFlagSubjectRange = 1,
    PVRErrorFlagReplacedCount = 2,
    PVRErrorFlagEnumerationOptions = 4,
};

// Everything an error or exception may describe; pointers left null are
// left out.
struct PVRErrorDetails {
    int flags = 0;
    const std::string* expression = nullptr;
    std::uint32_t options = 0;
    const UParseError* parseError = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const std::string* subject = nullptr;
    NSRange subjectRange = kNotFoundRange;
    const std::string* replacement = nullptr;
    const std::string* replacedString = nullptr;
    long replacedCount = 0;
    std::uint32_t enumerationOptions = 0;
};

// The method a problem is reported for: the receiver's class, whether the
// method is a class method, and the method's selector.
struct PVRCaller {
    const char* className = nullptr;
    const char* selector = nullptr;
    bool isClassMethod = false;
};

// An exception or assertion found under the lock, raised after it is
// released. The first problem recorded wins. Held by pointer: problems are
// rare and every operation makes one of these.
struct PVRPending {
    std::unique_ptr<RegexException> exception;
    std::unique_ptr<Dictionary> assertion;

    bool any() const { return exception || assertion; }
    void recordException(const char* name, std::string message, Dictionary userInfo = {});
    void recordException(RegexException exception);
    void recordAssertion(Dictionary record);
};

// A subject range as a user-info value.
Value pvr_rangeValue(NSRange range);

Dictionary pvr_userInfoDictionary(const PVRErrorDetails& details,
                                  std::vector<std::pair<std::string, Value>> extra = {});
Error pvr_makeNSError(const PVRErrorDetails& details, const std::string* description);
RegexException pvr_NSExceptionForRegex(const std::string* expression, std::uint32_t options,
                                       const UParseError* parseError, UErrorCode status);
Dictionary pvr_makeAssertDictionary(const char* function, const char* file, long line, std::string description);
// "*** -[Class selector]: message" ('+' for class methods).
std::string pvr_stringFromClassAndMethod(const PVRCaller& caller, const std::string& message);
// Raises the pending exception or assertion, if any.
void pvr_handleDelayedAssert(const PVRCaller& caller, const PVRPending& pending);

// Checks of internal indices that no input can reach: log and stop.
[[noreturn]] void pvr_internalCheckFailed(const char* file, long line, const char* condition);
#define PVR_CHECK(condition) \
    ((condition) ? (void)0 : ::pv::pvr_internalCheckFailed(__FILE__, __LINE__, #condition))

}  // namespace pv
