/*
 * Converts text to pinyin, as whole syllables or as first letters, with a separator between parts.
 * getPinyin lower-cases the text through ICU, then alternates initialStep and finalStep, which
 * consume prefixes matching entries of the sm and ym tables. handleOther turns any character
 * outside a-z into its syllable from syllableOf, or copies it when there is none. The output and
 * the options live in members that each getPinyin call resets.
 */
#include "foundation/extensions/pinyin_util.h"

#include <unicode/ustring.h>

#include "foundation/extensions/pinyin_tables.h"
#include "core/text.h"

namespace pv {

namespace {

bool isLowerLetter(char16_t c) { return c >= u'a' && c <= u'z'; }

bool startsWith(std::u16string_view text, std::string_view ascii) {
    if (text.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (text[i] != static_cast<char16_t>(ascii[i])) return false;
    return true;
}

// The length of the last entry in table order that the text starts with,
// among entries of at most maxLength letters; 0 when none does.
template <std::size_t N>
std::size_t lastMatch(std::u16string_view text, const std::array<std::string_view, N>& table, std::size_t maxLength) {
    std::size_t length = 0;
    for (std::string_view entry : table)
        if (entry.size() <= maxLength && startsWith(text, entry)) length = entry.size();
    return length;
}

std::u16string lowerCased(std::u16string_view text) {
    if (text.empty()) return {};
    // Starts with room for eight extra units. On overflow ICU returns the needed length, and the
    // second attempt gets exactly that; ICU fills an exact buffer with only a not-terminated
    // warning, not a failure.
    std::u16string out(text.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                            static_cast<int32_t>(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        // Any other ICU failure keeps the text as given, still in its original case.
        if (U_FAILURE(status)) return std::u16string(text);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::u16string(text);
}

}  // namespace

void PinyinUtil::append(std::string_view ascii) { _result.append(ascii.begin(), ascii.end()); }

void PinyinUtil::handleOther(char16_t c) {
    const std::string_view syllable = pinyin::syllableOf(c);
    if (syllable.empty())
        _result += c;
    else if (_isReturnFirstLetter)
        _result += static_cast<char16_t>(syllable.front());
    else
        append(syllable);
    // Every handled character, whether converted or copied, is followed by the separator.
    _result += _separator;
}

std::size_t PinyinUtil::initialStep(std::u16string_view p) {
    std::size_t used = 0;
    // A leading non-letter is handled first, and the sm match is then tried on what follows,
    // within the same step.
    if (!p.empty() && !isLowerLetter(p.front())) {
        handleOther(p.front());
        used = 1;
        p.remove_prefix(1);
    }
    if (const std::size_t length = lastMatch(p, pinyin::sm, 2)) {
        // In first-letter mode only the match's first letter and a separator are written. In full
        // mode the match is written bare, because finalStep adds the separator after its own part.
        if (_isReturnFirstLetter) {
            _result += p.front();
            _result += _separator;
        } else {
            _result.append(p.substr(0, length));
        }
        used += length;
    }
    return used;
}

std::size_t PinyinUtil::finalStep(std::u16string_view p) {
    std::size_t used = 0;
    if (!p.empty() && !isLowerLetter(p.front())) {
        // The separator goes before the non-letter to close off what initialStep wrote; if the
        // text ends there, nothing is left for the ym table.
        _result += _separator;
        handleOther(p.front());
        used = 1;
        p.remove_prefix(1);
        if (p.empty()) return used;
    }
    if (const std::size_t length = lastMatch(p, pinyin::ym, 4)) {
        // First-letter mode writes nothing for the ym match, because the letter from initialStep
        // already stands for the syllable.
        if (!_isReturnFirstLetter) {
            _result.append(p.substr(0, length));
            _result += _separator;
        }
        used += length;
    } else {
        // With no ym match a separator is still written, though nothing is consumed.
        _result += _separator;
    }
    return used;
}

std::u16string PinyinUtil::getPinyin(std::u16string_view text, bool isGetFirstLetter, std::u16string_view separator) {
    _result.clear();
    _isReturnFirstLetter = isGetFirstLetter;
    _separator.assign(separator);
    const std::u16string lower = lowerCased(text);
    std::u16string_view p = lower;
    // The steps alternate until the text is used up. Every letter a-z
    // starts an initial or a final, so each round consumes something; the
    // check only guards against a round that would not.
    while (!p.empty()) {
        std::size_t used = initialStep(p);
        p.remove_prefix(used);
        if (p.empty()) break;
        const std::size_t finalUsed = finalStep(p);
        p.remove_prefix(finalUsed);
        used += finalUsed;
        if (used == 0) break;
    }
    return _result;
}

// Converts the input and the separator to UTF-16, and the result back to UTF-8.
std::string PinyinUtil::getPinyin(std::string_view text, bool isGetFirstLetter, std::string_view separator) {
    return text::utf16ToUtf8(getPinyin(text::utf8ToUtf16(text), isGetFirstLetter, text::utf8ToUtf16(separator)));
}

std::u16string PinyinUtil::getPinyinSplitString(std::u16string_view text, std::u16string_view separator) {
    return getPinyin(text, false, separator);
}

std::string PinyinUtil::getPinyinSplitString(std::string_view text, std::string_view separator) {
    return getPinyin(text, false, separator);
}

std::u16string PinyinUtil::getPinyinFirstLetterString(std::u16string_view text, std::u16string_view separator) {
    return getPinyin(text, true, separator);
}

std::string PinyinUtil::getPinyinFirstLetterString(std::string_view text, std::string_view separator) {
    return getPinyin(text, true, separator);
}

bool PinyinUtil::isSmString(std::u16string_view text) {
    for (std::string_view initial : pinyin::sm)
        if (text.size() == initial.size() && startsWith(text, initial)) return true;
    return false;
}

bool PinyinUtil::isSmString(std::string_view text) { return isSmString(text::utf8ToUtf16(text)); }

bool PinyinUtil::hasYmPrefix(std::u16string_view text) {
    if (text.empty() || !isLowerLetter(text.front())) return false;
    // Only ym entries of at most two letters are tried here, against up to four in finalStep.
    return lastMatch(text, pinyin::ym, 2) > 0;
}

bool PinyinUtil::hasYmPrefix(std::string_view text) { return hasYmPrefix(text::utf8ToUtf16(text)); }

}  // namespace pv
