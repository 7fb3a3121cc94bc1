// Handing every match (or every piece of a split) to a caller's block, and
// building a new string from what a replacement block returns. The block may
// use regular expressions itself, so the loop never holds the store's lock
// while it runs: it works on a private clone of the compiled expression and
// a private copy of the subject.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "regex/regex_cache.h"
#include "regex/regex_errors.h"
#include "regex/regex_types.h"

namespace pv {

enum : int {
    PVRBlockEnumerationMatchOp = 1,
    PVRBlockEnumerationReplaceOp = 2,
};

class PVRBlockEnumerationHelper {
public:
    // Clones the cached expression and binds the clone to a copy of the
    // subject's range; null after a failure (recorded in pending or *error).
    static std::unique_ptr<PVRBlockEnumerationHelper> create(const std::string* regex, std::uint32_t options,
                                                             const std::string* subject, NSRange range,
                                                             std::optional<Error>* error, PVRPending* pending);
    ~PVRBlockEnumerationHelper();
    PVRBlockEnumerationHelper(const PVRBlockEnumerationHelper&) = delete;
    PVRBlockEnumerationHelper& operator=(const PVRBlockEnumerationHelper&) = delete;

    PVRRegexCacheEntry cachedRegex;
    PVRTextBuffer buffer;
    void* scratchBuffer = nullptr;  // grown range list

private:
    PVRBlockEnumerationHelper() = default;
    std::u16string characters_;  // storage of buffer.uniChar
};

struct PVREnumerationArgs {
    PVRCaller caller;
    std::uint32_t op = 0;  // PVRCapturesArrayOp, or PVRSplitOp with the match operation
    const std::string* regex = nullptr;
    std::uint32_t options = 0;
    const std::string* subject = nullptr;
    NSRange range = kWholeStringRange;
    int blockOp = PVRBlockEnumerationMatchOp;
    RegexEnumerationOptions enumerationOptions = 0;
    long* replacedCount = nullptr;  // block calls, -1 when not completed
    bool* completed = nullptr;
    std::optional<Error>* error = nullptr;
    const RegexMatchBlock* matchBlock = nullptr;
    const RegexReplaceBlock* replaceBlock = nullptr;
};

// The new string of the range for the replace operation; otherwise nullopt.
std::optional<std::string> pvr_performEnumerationUsingBlock(const PVREnumerationArgs& args);

}  // namespace pv
