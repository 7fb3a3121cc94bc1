/*
 * Builds the error values, exceptions and assertion records the regular-expression methods report,
 * and raises pending ones once the cache lock is released. pvr_userInfoDictionary turns a
 * PVRErrorDetails into the user-info dictionary shared by pvr_makeNSError and
 * pvr_NSExceptionForRegex. PVRPending keeps only the first problem recorded, and
 * pvr_handleDelayedAssert throws it with the calling method prefixed to its reason, an exception
 * taking precedence over an assertion.
 */
#include "regex/regex_errors.h"

#include <unicode/utypes.h>

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/text.h"

namespace pv {
namespace {

std::string formatted(const char* format, auto... args) {
    // Measures the output with a null buffer first, then writes into a string of that size;
    // snprintf's size counts the terminating NUL, which data() has room for past size(). A
    // negative n yields an empty string.
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

std::string contextText(const UChar* context) {
    std::size_t n = 0;
    while (n < U_PARSE_CONTEXT_LEN && context[n] != 0) ++n;
    return text::utf16ToUtf8(std::u16string_view(context, n));
}

std::string icuStatusDescription(UErrorCode status) {
    return formatted("ICU regular expression error #%d, %s.", static_cast<int>(status), u_errorName(status));
}

}  // namespace

void PVRPending::recordException(const char* name, std::string message, Dictionary userInfo) {
    // While either an exception or an assertion is held, later ones are dropped.
    if (any()) return;
    exception = std::make_unique<RegexException>(name, std::move(message), std::move(userInfo));
}

void PVRPending::recordException(RegexException e) {
    if (any()) return;
    exception = std::make_unique<RegexException>(std::move(e));
}

void PVRPending::recordAssertion(Dictionary record) {
    if (any()) return;
    assertion = std::make_unique<Dictionary>(std::move(record));
}

Value pvr_rangeValue(NSRange range) {
    return Dictionary{{"location", range.location}, {"length", range.length}};
}

Dictionary pvr_userInfoDictionary(const PVRErrorDetails& d, std::vector<std::pair<std::string, Value>> extra) {
    Dictionary info;
    // A null expression is still reported, under a placeholder text.
    info.set(PVRICURegexRegexErrorKey, d.expression ? *d.expression : std::string("<NULL regex>"));
    info.set(PVRICURegexRegexOptionsErrorKey, static_cast<unsigned long>(d.options));
    info.set(PVRICURegexErrorCodeErrorKey, static_cast<int>(d.status));
    const std::string errorName = u_errorName(d.status);
    info.set(PVRICURegexErrorNameErrorKey, errorName);
    if (d.subject) info.set(PVRICURegexSubjectStringErrorKey, *d.subject);
    if (d.flags & PVRErrorFlagSubjectRange) info.set(PVRICURegexSubjectRangeErrorKey, pvr_rangeValue(d.subjectRange));
    if (d.replacement) info.set(PVRICURegexReplacementStringErrorKey, *d.replacement);
    if (d.replacedString) info.set(PVRICURegexReplacedStringErrorKey, *d.replacedString);
    if (d.flags & PVRErrorFlagReplacedCount) info.set(PVRICURegexReplacedCountErrorKey, d.replacedCount);
    if (d.flags & PVRErrorFlagEnumerationOptions)
        info.set(PVRICURegexEnumerationOptionsErrorKey, static_cast<unsigned long>(d.enumerationOptions));
    if (d.parseError && d.parseError->line != -1) {
        const std::string pre = contextText(d.parseError->preContext);
        const std::string post = contextText(d.parseError->postContext);
        info.set(PVRICURegexLineErrorKey, static_cast<int>(d.parseError->line));
        info.set(PVRICURegexOffsetErrorKey, static_cast<int>(d.parseError->offset));
        info.set(PVRICURegexPreContextErrorKey, pre);
        info.set(PVRICURegexPostContextErrorKey, post);
        info.set(kLocalizedFailureReasonKey,
                 formatted("The error %s occurred at line %d, column %d: %s<<HERE>>%s", errorName.c_str(),
                           static_cast<int>(d.parseError->line), static_cast<int>(d.parseError->offset),
                           pre.c_str(), post.c_str()));
    } else {
        info.set(kLocalizedFailureReasonKey, formatted("The error %s occurred.", errorName.c_str()));
    }
    // Extra pairs are set last, so they override any key set above, as pvr_makeNSError does with
    // the localized description.
    for (auto& [key, value] : extra) info.set(std::move(key), std::move(value));
    return info;
}

Error pvr_makeNSError(const PVRErrorDetails& details, const std::string* description) {
    std::string text;
    // A caller's description wins; otherwise the ICU status is described, and the generic text is
    // used only for U_ZERO_ERROR.
    if (description) text = *description;
    else if (details.status != U_ZERO_ERROR) text = icuStatusDescription(details.status);
    else text = "No description of this error is available.";
    // The error code is the ICU status itself.
    return Error{PVRICURegexErrorDomain, static_cast<long>(details.status),
                 pvr_userInfoDictionary(details, {{kLocalizedDescriptionKey, std::move(text)}})};
}

RegexException pvr_NSExceptionForRegex(const std::string* expression, std::uint32_t options,
                                       const UParseError* parseError, UErrorCode status) {
    PVRErrorDetails d;
    d.expression = expression;
    d.options = options;
    d.parseError = parseError;
    d.status = status;
    return RegexException(PVRICURegexException, icuStatusDescription(status), pvr_userInfoDictionary(d));
}

Dictionary pvr_makeAssertDictionary(const char* function, const char* file, long line, std::string description) {
    return Dictionary{{"description", std::move(description)},
                      {"function", function},
                      {"file", file},
                      {"line", line},
                      {"exceptionName", NSInternalInconsistencyException}};
}

std::string pvr_stringFromClassAndMethod(const PVRCaller& caller, const std::string& message) {
    // Null names print as placeholders; for example, class method foo: of class R with message m
    // reads "*** +[R foo:]: m".
    return formatted("*** %c[%s %s]: %s", caller.isClassMethod ? '+' : '-',
                     caller.className ? caller.className : "<NULL>", caller.selector ? caller.selector : ":NULL:",
                     message.c_str());
}

void pvr_handleDelayedAssert(const PVRCaller& caller, const PVRPending& pending) {
    if (pending.exception) {
        const RegexException& e = *pending.exception;
        // Throws a copy whose reason names the calling method, keeping the name and user info.
        throw RegexException(e.name(), pvr_stringFromClassAndMethod(caller, e.reason()), e.userInfo());
    }
    if (pending.assertion) {
        const Dictionary& record = *pending.assertion;
        // Missing or non-string fields fall back to empty text or "?", so the log line and the
        // exception are still produced.
        const std::string description = record["description"].isString() ? record["description"].string() : "";
        log::writef(log::Level::Error, "*** Assertion failure in %s, %s:%lld",
                    record["function"].isString() ? record["function"].string().c_str() : "?",
                    record["file"].isString() ? record["file"].string().c_str() : "?",
                    static_cast<long long>(record["line"].toInt64()));
        throw RegexException(NSInternalInconsistencyException, description, record);
    }
}

void pvr_internalCheckFailed(const char* file, long line, const char* condition) {
    log::writef(log::Level::Error, "%s:%ld: Invalid parameter not satisfying: %s\n", file, line, condition);
    std::abort();
}

}  // namespace pv
