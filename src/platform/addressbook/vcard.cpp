/*
 * Converts between vCard text and person records, and imports or exports whole vCard files.
 * Reading runs in layers: bytes become logical lines, with folds and quoted-printable soft breaks
 * joined; each line is parsed into a ContentLine; readCards groups the lines between BEGIN and
 * END; and CardReader turns one card's lines into one person, refusing cards with nothing to keep
 * or with a NUL byte. CardWriter goes the other way, writing vCard 4.0 lines folded at 75 octets.
 * It asks the reader's own label mapping whether a label can go out as TYPE or needs an itemN
 * group with X-ABLABEL. Import adds every person read and saves the address book once.
 */
#include "platform/addressbook/vcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "platform/addressbook/address_book.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/whole_file.h"

namespace pv {

namespace {

// Reading

std::string upper(std::string_view s) {
    // Byte-by-byte case folding used for names, parameter keys and keywords, which vCard compares
    // without regard to case.
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Bytes that are not UTF-8 become U+FFFD.
std::string validUtf8(const std::string& bytes) {
    // Valid text is returned unchanged; otherwise the round trip through UTF-16 does the
    // replacing.
    if (text::isValidUtf8(bytes)) return bytes;
    return text::utf16ToUtf8(text::utf8ToUtf16(bytes));
}

// Filled by parseLine, except line, which readCards sets from the logical line so that refusals
// can point into the file.
struct ContentLine {
    std::string group;
    std::string name;                              // upper case
    std::multimap<std::string, std::string> params;  // upper-case names; values as written
    std::set<std::string> types;                   // lower case, from TYPE= and bare 2.1 parameters
    std::string value;                             // raw, still escaped
    std::size_t line = 0;                          // of the file, where it starts
};

// Splits at the separator outside double quotes.
std::vector<std::string> splitOutsideQuotes(std::string_view s, char separator) {
    // Starts with one empty part, so input without the separator gives one part. Quote characters
    // stay in the parts: a;"b;c";d split at ';' gives a, "b;c" and d.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == separator && !quoted)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The first colon outside double quotes ends the name and parameters, so a quoted parameter value
// may hold a colon. A line with no such colon is not a content line. Example:
// item1.TEL;TYPE=cell,voice:123 gives group "item1", name "TEL", types {cell, voice} and value
// "123".
std::optional<ContentLine> parseLine(const std::string& line) {
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos) return std::nullopt;
    ContentLine cl;
    cl.value = line.substr(colon + 1);
    auto head = splitOutsideQuotes(std::string_view(line).substr(0, colon), ';');
    std::string name = head[0];
    if (auto dot = name.find('.'); dot != std::string::npos) {
        // Only the first dot splits. The group is lower-cased so that the same group written in
        // another case still finds its X-ABLABEL.
        cl.group = lower(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    cl.name = upper(name);
    for (std::size_t i = 1; i < head.size(); ++i) {
        const std::string& p = head[i];
        auto eq = p.find('=');
        if (eq == std::string::npos) {
            // vCard 2.1 writes types and encodings bare: "TEL;CELL;VOICE:".
            const std::string bare = upper(p);
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "B")
                cl.params.emplace("ENCODING", bare);
            else
                cl.types.insert(validUtf8(lower(p)));
            continue;
        }
        std::string key = upper(p.substr(0, eq));
        std::string value = p.substr(eq + 1);
        // Only surrounding quotes are removed; quotes inside the value are kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key == "TYPE") {
            // Types are lower-cased and made valid UTF-8, so label lookups compare plain
            // lower-case strings.
            for (auto& t : splitOutsideQuotes(value, ',')) cl.types.insert(validUtf8(lower(t)));
        } else {
            // A multimap keeps every value of a repeated key; param returns one of them.
            cl.params.emplace(key, value);
        }
    }
    return cl;
}

// Empty both for a missing parameter and for one written empty.
std::string param(const ContentLine& cl, const char* key) {
    auto it = cl.params.find(key);
    return it == cl.params.end() ? std::string() : it->second;
}

// Searches the whole head, name and parameters, upper-cased, so both ENCODING=QUOTED-PRINTABLE and
// the bare 2.1 form match.
bool isQuotedPrintable(std::string_view head) { return upper(head).find("QUOTED-PRINTABLE") != std::string::npos; }

struct LogicalLine {
    std::size_t number;  // of the file's line it starts on, from 1
    std::string text;
};

// Logical lines: folded lines joined, and quoted-printable soft line breaks followed.
std::vector<LogicalLine> logicalLines(std::string_view data) {
    // First pass: CR, LF and CRLF each end a physical line; text after the last line end is kept
    // only when not empty.
    std::vector<std::string> physical;
    std::string current;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            physical.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) physical.push_back(std::move(current));

    std::vector<LogicalLine> lines;
    for (std::size_t number = 1; number <= physical.size(); ++number) {
        std::string& p = physical[number - 1];
        // A physical line starting with a space or tab continues the previous logical line, minus
        // that one character: "NOTE:ab" then " cd" gives "NOTE:abcd".
        if (!lines.empty() && !p.empty() && (p[0] == ' ' || p[0] == '\t')) {
            lines.back().text += p.substr(1);
            continue;
        }
        // A quoted-printable value ending in '=' is a soft line break: the '=' is dropped and the
        // next physical line is appended whole, leading white space included.
        // "NOTE;ENCODING=QUOTED-PRINTABLE:ab=" then "cd" gives a value of "abcd".
        if (!lines.empty()) {
            std::string& last = lines.back().text;
            const auto colon = last.find(':');
            if (colon != std::string::npos && isQuotedPrintable(std::string_view(last).substr(0, colon)) &&
                !last.empty() && last.back() == '=') {
                last.pop_back();
                last += p;
                continue;
            }
        }
        // Each logical line keeps the number of the physical line it started on.
        lines.push_back({number, std::move(p)});
    }
    return lines;
}

// "=3D" becomes '='. An '=' without two hex digits after it, or too close to the end to have them,
// is copied unchanged.
std::string decodeQuotedPrintable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// With no charset, or one naming UTF-8 or US-ASCII, only invalid bytes are replaced. Any other
// charset is converted by ICU into a buffer of four bytes per input byte plus 16. When ICU reports
// any failure, the bytes fall back to validUtf8.
std::string toUtf8(const std::string& bytes, const std::string& charset) {
    const std::string cs = upper(charset);
    if (!cs.empty() && cs != "UTF-8" && cs != "UTF8" && cs != "US-ASCII") {
        UErrorCode status = U_ZERO_ERROR;
        std::string out(bytes.size() * 4 + 16, '\0');
        const int32_t n = ucnv_convert("UTF-8", charset.c_str(), out.data(), static_cast<int32_t>(out.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<std::size_t>(n));
            return out;
        }
    }
    return validUtf8(bytes);
}

// Base64 as vCard writes it, folded with white space; none when it is not
// Base64.
std::optional<std::string> decodeBase64(std::string v) {
    // All white space is removed first, so a folded or line-broken run decodes as one;
    // base64Decode's result decides whether it was Base64 at all.
    v.erase(std::remove_if(v.begin(), v.end(), [](unsigned char c) { return std::isspace(c); }), v.end());
    return crypto::base64Decode(v);
}

// Both "B" and "BASE64" count; parseLine already turns a bare 2.1 BASE64 or B parameter into
// ENCODING.
bool isBase64(const ContentLine& cl) {
    const std::string encoding = upper(param(cl, "ENCODING"));
    return encoding == "B" || encoding == "BASE64";
}

// The value's bytes after its transfer encoding, quoted-printable or Base64
// (text that is not Base64 stays as written, as a quoted-printable escape
// that is not one does).
std::string decodedValue(const ContentLine& cl) {
    std::string v = cl.value;
    if (upper(param(cl, "ENCODING")) == "QUOTED-PRINTABLE") {
        v = decodeQuotedPrintable(v);
    } else if (isBase64(cl)) {
        if (auto bytes = decodeBase64(v)) v = std::move(*bytes);
    }
    // The charset applies after the transfer encoding: quoted-printable bytes in another charset
    // are decoded first, then converted.
    return toUtf8(v, param(cl, "CHARSET"));
}

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            if (n == 'n' || n == 'N')
                out += '\n';
            else if (n == ',' || n == ';' || n == '\\' || n == ':')
                out += n;
            else {
                out += '\\';
                out += n;
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

// Components of a structured value, each unescaped.
std::vector<std::string> components(std::string_view s) {
    // Splits at ';' while keeping an escaped "\;" inside its component, then unescapes each part.
    // "Lee;Ann\;Marie;;;" gives "Lee", "Ann;Marie" and three empty parts. There is always at least
    // one component.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            parts.back() += s[i];
            parts.back() += s[++i];
        } else if (s[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += s[i];
        }
    }
    for (auto& p : parts) p = unescape(p);
    return parts;
}

std::string trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Only digits before the first 'T' count, so "1985-04-12", "19850412" and "19850412T103000Z" all
// read as 12 April 1985. A value starting with "--", which has no year, or with fewer than 8
// digits gives none.
std::optional<Date> parseDate(std::string_view s) {
    std::string digits;
    for (char c : s) {
        if (c == 'T' || c == 't') break;
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    if (s.substr(0, 2) == "--" || digits.size() < 8) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(digits.substr(6, 2));
    tm.tm_hour = 12;  // midday UTC keeps the day in every time zone
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
    return Date{static_cast<double>(timegm(&tm))};
}

bool has(const std::set<std::string>& types, const char* t) { return types.count(t) > 0; }

// The first matching type wins: {cell, home} gives mobile, {fax, home} home fax, {fax} alone work
// fax, and no known type gives no label.
std::optional<std::string> phoneLabel(const std::set<std::string>& t) {
    if (has(t, "iphone")) return kABPersonPhoneIPhoneLabel;
    if (has(t, "cell") || has(t, "mobile")) return kABPersonPhoneMobileLabel;
    if (has(t, "fax")) return has(t, "home") ? kABPersonPhoneHomeFAXLabel : kABPersonPhoneWorkFAXLabel;
    if (has(t, "pager")) return kABPersonPhonePagerLabel;
    if (has(t, "main")) return kABPersonPhoneMainLabel;
    if (has(t, "home")) return kABHomeLabel;
    if (has(t, "work")) return kABWorkLabel;
    if (has(t, "other")) return kABOtherLabel;
    return std::nullopt;
}

std::optional<std::string> placeLabel(const std::set<std::string>& t) {
    if (has(t, "home")) return kABHomeLabel;
    if (has(t, "work")) return kABWorkLabel;
    if (has(t, "other")) return kABOtherLabel;
    return std::nullopt;
}

// The label that a content line's types give, by the line's name. The writer
// asks it too: a label goes out as TYPE only when it comes back the same.
std::optional<std::string> labelFromTypes(std::string_view name, const std::set<std::string>& t) {
    // TEL uses the phone table. URL with no place type becomes the home page label. RELATED with
    // no place type takes its last type in sorted order, so TYPE=spouse gives "spouse". Everything
    // else gives the place label or none.
    if (name == "TEL") return phoneLabel(t);
    auto place = placeLabel(t);
    if (name == "URL" && !place) return kABPersonHomePageLabel;
    if (name == "RELATED" && !place && !t.empty()) return *t.rbegin();
    return place;
}

// Pairs of URI scheme and the service name stored in a record. The reader maps scheme to name; the
// writer maps a name back to the first scheme listed with it, so "MSN" goes out as msnim.
const std::pair<const char*, const char*> kImServices[] = {
    {"qq", "QQ"},       {"xmpp", "Jabber"}, {"msnim", "MSN"}, {"msn", "MSN"},     {"aim", "AIM"},
    {"ymsgr", "Yahoo"}, {"icq", "ICQ"},     {"skype", "Skype"}, {"sip", "SIP"},
};

// Builds one person from the content lines of one card.
class CardReader {
public:
    // Lines are only collected here; nothing is read until person(), so every group's label is
    // known before any value needs it.
    void add(const ContentLine& cl) { lines_.push_back(cl); }
    // No value holds a NUL byte: a card with one, as written or once decoded,
    // is left out whole rather than stored with a value cut or changed.
    void noteNul(std::size_t line) {
        if (!nulLine_) nulLine_ = line;
    }
    std::optional<std::size_t> nulLine() const { return nulLine_; }

    // None for a card with nothing to keep, or with a NUL byte.
    ABRecordRef person() {
        for (const auto& cl : lines_)
            if (cl.name == "X-ABLABEL" && !cl.group.empty()) groupLabels_[cl.group] = unescape(decoded(cl));
        for (const auto& cl : lines_) read(cl);
        // Tested only after every line was read, since decoding inside read() can find a NUL too.
        if (nulLine_) return nullptr;
        // When N gave no name part, FN becomes the first name unless it only repeats the
        // organization. FN:Acme with ORG:Acme and no N keeps just the organization.
        if (!hasName_ && !fullName_.empty() && fullName_ != text(kABPersonOrganizationProperty))
            set(kABPersonFirstNameProperty, fullName_);
        // Lists gathered in multis_ are stored last. ABRecordSetMultiValue stores a copy, and with
        // no error pointer a list it refuses is simply not stored.
        for (auto& [property, mv] : multis_) ABRecordSetMultiValue(person_, property, mv, nullptr);
        // A card with no value, list or picture is refused; a photo left out for its size does not
        // count.
        if (person_->values().empty() && person_->multiValues().empty() && !person_->imageData()) return nullptr;
        // The size warning is logged only for a card that is kept.
        if (photoTooLarge_)
            log::writef(log::Level::Warning,
                        "vCard: the photo of %s (about %zu bytes) is over %zu bytes; the card comes in without it",
                        displayName().c_str(), photoTooLarge_, kMaxVCardPhotoBytes);
        return person_;
    }

private:
    // Used only to name the card in the log.
    std::string displayName() const {
        for (ABPropertyID p : {kABPersonFirstNameProperty, kABPersonLastNameProperty, kABPersonOrganizationProperty})
            if (const std::string t = text(p); !t.empty()) return t;
        return "a card without a name";
    }
    std::string text(ABPropertyID p) const {
        const Value v = ABRecordCopyValue(person_, p);
        return v.isString() ? v.string() : std::string();
    }
    void set(ABPropertyID p, const std::string& value) {
        // Empty text never sets a property; a rejection by ABRecordSetValue is ignored.
        if (!value.empty()) ABRecordSetValue(person_, p, Value(value), nullptr);
    }
    void addMulti(ABPropertyID p, Value value, std::optional<std::string> label) {
        auto& mv = multis_[p];
        // The list is created on first use with the property's multi type; add's false result for
        // a value of the wrong kind is ignored.
        if (!mv) mv = ABMultiValueCreateMutable(ABPersonGetTypeOfProperty(p));
        mv->add(std::move(value), std::move(label), nullptr);
    }
    std::optional<std::string> labelFor(const ContentLine& cl, std::optional<std::string> fromTypes) const {
        // A group's X-ABLABEL overrides whatever the TYPE parameters give.
        if (auto it = groupLabels_.find(cl.group); !cl.group.empty() && it != groupLabels_.end()) return it->second;
        return fromTypes;
    }

    // The value's text (see decodedValue), noting a NUL byte in it.
    std::string decoded(const ContentLine& cl) {
        std::string v = decodedValue(cl);
        if (v.find('\0') != std::string::npos) noteNul(cl.line);
        return v;
    }

    // Applies one content line to person_; names not handled below are ignored.
    void read(const ContentLine& cl) {
        const std::string& n = cl.name;
        if (n == "N") {
            const auto c = components(decoded(cl));
            // Components in N order: family, given, additional, prefix, suffix; components past
            // the fifth are ignored, and any non-empty one marks the card as named.
            const ABPropertyID order[] = {kABPersonLastNameProperty, kABPersonFirstNameProperty,
                                          kABPersonMiddleNameProperty, kABPersonPrefixProperty,
                                          kABPersonSuffixProperty};
            for (std::size_t i = 0; i < c.size() && i < 5; ++i) {
                const std::string v = trimmed(c[i]);
                if (!v.empty()) hasName_ = true;
                set(order[i], v);
            }
        } else if (n == "FN") {
            // FN is only kept aside; person() decides whether it becomes the first name.
            fullName_ = trimmed(unescape(decoded(cl)));
        } else if (n == "NICKNAME") {
            set(kABPersonNicknameProperty, unescape(decoded(cl)));
        } else if (n == "X-PHONETIC-FIRST-NAME") {
            set(kABPersonFirstNamePhoneticProperty, unescape(decoded(cl)));
        } else if (n == "X-PHONETIC-LAST-NAME") {
            set(kABPersonLastNamePhoneticProperty, unescape(decoded(cl)));
        } else if (n == "X-PHONETIC-MIDDLE-NAME") {
            set(kABPersonMiddleNamePhoneticProperty, unescape(decoded(cl)));
        } else if (n == "ORG") {
            // components always returns at least one part, so c[0] exists.
            const auto c = components(decoded(cl));
            set(kABPersonOrganizationProperty, trimmed(c[0]));
            if (c.size() > 1) set(kABPersonDepartmentProperty, trimmed(c[1]));
        } else if (n == "TITLE") {
            set(kABPersonJobTitleProperty, unescape(decoded(cl)));
        } else if (n == "NOTE") {
            set(kABPersonNoteProperty, unescape(decoded(cl)));
        } else if (n == "BDAY") {
            // A later BDAY overwrites an earlier one; a date that does not parse is dropped.
            if (auto d = parseDate(decoded(cl))) ABRecordSetValue(person_, kABPersonBirthdayProperty, *d, nullptr);
        } else if (n == "ANNIVERSARY" || n == "X-ANNIVERSARY") {
            if (auto d = parseDate(decoded(cl))) addMulti(kABPersonDateProperty, *d, kABPersonAnniversaryLabel);
        } else if (n == "X-ABDATE") {
            if (auto d = parseDate(decoded(cl))) addMulti(kABPersonDateProperty, *d, labelFor(cl, labelFromTypes(n, cl.types)));
        } else if (n == "KIND") {
            // Only "org" changes the kind; any other KIND leaves it unset.
            if (lower(decoded(cl)) == "org")
                ABRecordSetValue(person_, kABPersonKindProperty, Value(kABPersonKindOrganization), nullptr);
        } else if (n == "TEL") {
            std::string number = unescape(decoded(cl));
            // The prefix test ignores case, and exactly one "tel:" is removed, matching the one
            // the writer adds: "tel:123" gives "123".
            if (lower(number).rfind("tel:", 0) == 0) number = number.substr(4);
            number = trimmed(number);
            if (!number.empty()) addMulti(kABPersonPhoneProperty, number, labelFor(cl, labelFromTypes(n, cl.types)));
        } else if (n == "EMAIL") {
            const std::string mail = trimmed(unescape(decoded(cl)));
            if (!mail.empty()) addMulti(kABPersonEmailProperty, mail, labelFor(cl, labelFromTypes(n, cl.types)));
        } else if (n == "URL") {
            const std::string url = trimmed(unescape(decoded(cl)));
            if (!url.empty()) addMulti(kABPersonURLProperty, url, labelFor(cl, labelFromTypes(n, cl.types)));
        } else if (n == "RELATED" || n == "X-ABRELATEDNAMES") {
            const std::string related = trimmed(unescape(decoded(cl)));
            if (!related.empty())
                addMulti(kABPersonRelatedNamesProperty, related, labelFor(cl, labelFromTypes("RELATED", cl.types)));
        } else if (n == "ADR") {
            const auto c = components(decoded(cl));
            std::string street;
            // Components 0 to 2 (post box, extended address, street) join with newlines into one
            // street; 3 to 6 go to city, state, ZIP and country.
            for (std::size_t i = 0; i < 3 && i < c.size(); ++i) {
                const std::string part = trimmed(c[i]);
                if (part.empty()) continue;
                if (!street.empty()) street += '\n';
                street += part;
            }
            Dictionary address;
            const std::pair<const char*, std::size_t> keys[] = {{kABPersonAddressCityKey, 3},
                                                                {kABPersonAddressStateKey, 4},
                                                                {kABPersonAddressZIPKey, 5},
                                                                {kABPersonAddressCountryKey, 6}};
            if (!street.empty()) address.set(kABPersonAddressStreetKey, street);
            for (const auto& [key, index] : keys)
                if (index < c.size() && !trimmed(c[index]).empty()) address.set(key, trimmed(c[index]));
            // An address whose components are all empty is not added.
            if (!address.empty()) addMulti(kABPersonAddressProperty, address, labelFor(cl, labelFromTypes(n, cl.types)));
        } else if (n == "IMPP") {
            // The text before the first colon is the scheme, lower-cased and mapped to its service
            // name when known; an unknown scheme stays lower-case. The rest is the username, so
            // "skype:someone" gives Skype and "someone". A value without a colon is dropped.
            const std::string v = trimmed(unescape(decoded(cl)));
            const auto colon = v.find(':');
            if (colon == std::string::npos) return;
            std::string service = lower(v.substr(0, colon));
            for (const auto& [scheme, name] : kImServices)
                if (service == scheme) service = name;
            addMulti(kABPersonInstantMessageProperty,
                     Dictionary{{kABPersonInstantMessageServiceKey, service},
                                {kABPersonInstantMessageUsernameKey, v.substr(colon + 1)}},
                     labelFor(cl, labelFromTypes("IMPP", cl.types)));
        } else if (n.rfind("X-", 0) == 0 && n != "X-ABLABEL" && n != "X-ABSHOWAS") {
            // X-QQ, X-JABBER, X-MSN...: instant-message accounts of the 3.0 form.
            const std::string scheme = lower(n.substr(2));
            // Only schemes in kImServices, plus "jabber" and "yahoo" for xmpp and ymsgr, are read;
            // any other X- line is ignored.
            for (const auto& [s, name] : kImServices) {
                if (scheme == s || (scheme == "jabber" && std::string(s) == "xmpp") ||
                    (scheme == "yahoo" && std::string(s) == "ymsgr")) {
                    addMulti(kABPersonInstantMessageProperty,
                             Dictionary{{kABPersonInstantMessageServiceKey, name},
                                        {kABPersonInstantMessageUsernameKey, trimmed(unescape(decoded(cl)))}},
                             labelFor(cl, labelFromTypes("IMPP", cl.types)));
                    break;
                }
            }
        } else if (n == "X-ABSHOWAS") {
            // COMPANY marks the person an organization, as KIND:org does.
            if (upper(decoded(cl)) == "COMPANY")
                ABRecordSetValue(person_, kABPersonKindProperty, Value(kABPersonKindOrganization), nullptr);
        } else if (n == "PHOTO") {
            // Base64 holds three bytes in four characters: a photo over the
            // limit is left out before anything is decoded.
            if (cl.value.size() / 4 * 3 > kMaxVCardPhotoBytes) {
                // Counted on the raw value, white space included: a 4000-character value counts as
                // 3000 bytes.
                photoTooLarge_ = cl.value.size() / 4 * 3;
                return;
            }
            std::string v = cl.value;
            // A data URI must have ";base64" before its comma, and the part after the comma is the
            // Base64; any other value needs a Base64 ENCODING parameter.
            if (lower(v).rfind("data:", 0) == 0) {
                const auto comma = v.find(',');
                if (comma == std::string::npos || v.substr(0, comma).find(";base64") == std::string::npos) return;
                v = v.substr(comma + 1);
            } else if (!isBase64(cl)) {
                return;  // a picture elsewhere (an address) is not fetched
            }
            // Data that does not decode, or decodes to nothing, sets no picture.
            if (auto bytes = decodeBase64(std::move(v)); bytes && !bytes->empty())
                ABPersonSetImageData(person_, Data(bytes->begin(), bytes->end()), nullptr);
        }
    }

    std::vector<ContentLine> lines_;
    // Group name, in lower case, to its unescaped X-ABLABEL text.
    std::map<std::string, std::string> groupLabels_;
    // The lists being built, by property, until person() stores them.
    std::map<ABPropertyID, ABMutableMultiValueRef> multis_;
    // Each reader builds exactly one person, created with the reader.
    ABRecordRef person_ = ABPersonCreate();
    std::string fullName_;
    // True once N held any non-empty component.
    bool hasName_ = false;
    std::size_t photoTooLarge_ = 0;  // the size of a photo left out
    std::optional<std::size_t> nulLine_;  // the first line holding a NUL byte
};

// Writing

std::string escapeText(std::string_view s) {
    // Commas and semicolons are escaped in every value; the reader's unescape takes both back.
    // Colons are not escaped.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r':
        case '\0': break;  // a file we write holds no NUL, whatever the address book holds
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        default: out += c;
        }
    }
    return out;
}

// Folds a content line at 75 octets without cutting a UTF-8 sequence. Bytes
// that are not UTF-8 may hold no place to cut: then the cut is at the limit,
// so that every piece moves on.
void appendFolded(std::string& out, const std::string& line) {
    // Worked example: a 200-byte ASCII line goes out as 75 bytes, then a space and 74, then a
    // space and 51, each ended by CRLF, so no physical line exceeds 75 octets.
    std::size_t start = 0;
    bool first = true;
    while (start < line.size()) {
        const std::size_t room = first ? 75 : 74;
        const std::size_t limit = std::min(line.size(), start + room);
        std::size_t end = limit;
        while (end < line.size() && end > start && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        if (end == start) end = limit;
        if (!first) out += ' ';
        out.append(line, start, end - start);
        out += "\r\n";
        start = end;
        first = false;
    }
    // An empty line still ends with CRLF.
    if (line.empty()) out += "\r\n";
}

// Always four digits of year, as the reader expects ("%Y" writes 990 for the
// year 990, which reads back as no date); none for a year vCard cannot hold.
std::optional<std::string> dateText(Date d) {
    // Uses UTC, as the reader does with its midday UTC time, so the day read back is the day
    // written.
    const std::time_t t = static_cast<std::time_t>(d.secondsSince1970);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::nullopt;
    const long year = tm.tm_year + 1900L;
    if (year < 0 || year > 9999) return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04ld%02d%02d", year, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// TYPE parameters for a label; custom labels go to an X-ABLABEL of the group.
std::optional<std::string> typeForLabel(const std::string& label) {
    // Each label with a TYPE; comesBack still checks that the reader maps it back for the line's
    // name.
    static const std::map<std::string, std::string> kTypes = {
        {kABPersonPhoneMobileLabel, "cell"},     {kABPersonPhoneIPhoneLabel, "iphone"},
        {kABPersonPhoneMainLabel, "main"},       {kABPersonPhoneHomeFAXLabel, "home,fax"},
        {kABPersonPhoneWorkFAXLabel, "work,fax"}, {kABPersonPhonePagerLabel, "pager"},
        {kABHomeLabel, "home"},                  {kABWorkLabel, "work"},
        {kABOtherLabel, "other"},                {kABPersonHomePageLabel, "x-homepage"},
    };
    auto it = kTypes.find(label);
    return it == kTypes.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// A picture's own type, by the signature its format begins with. A photo
// may be of any length, a few bytes included: a signature counts only where
// the bytes reach that far.
const char* imageMediaType(std::string_view bytes) {
    // Checks the length first, so a short photo is never read past its end.
    const auto holds = [&](std::size_t at, std::string_view signature) {
        return bytes.size() >= at + signature.size() && bytes.compare(at, signature.size(), signature) == 0;
    };
    if (holds(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (holds(0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (holds(0, "GIF87a") || holds(0, "GIF89a")) return "image/gif";
    if (holds(0, "BM")) return "image/bmp";
    if (holds(0, "RIFF") && holds(8, "WEBP")) return "image/webp";
    // Unrecognized bytes are still written, with a generic media type.
    return "application/octet-stream";
}

class CardWriter {
public:
    // Keeps a reference to the caller's record pointer, so the writer must not outlive it; one
    // writer writes one card.
    explicit CardWriter(const ABRecordRef& p) : p_(p) {}

    // FN is always written, even empty, and N always has five components.
    std::string card() {
        line("BEGIN:VCARD");
        line("VERSION:4.0");
        const Value kind = ABRecordCopyValue(p_, kABPersonKindProperty);
        // A kind is written only for the organization value.
        if (kind.isNumber() && kind.toInt64() == kABPersonKindOrganization) line("KIND:org");
        line("FN:" + escapeText(ABRecordCopyCompositeName(p_)));
        line("N:" + escapeText(text(kABPersonLastNameProperty)) + ";" + escapeText(text(kABPersonFirstNameProperty)) +
             ";" + escapeText(text(kABPersonMiddleNameProperty)) + ";" + escapeText(text(kABPersonPrefixProperty)) +
             ";" + escapeText(text(kABPersonSuffixProperty)));
        single("NICKNAME", kABPersonNicknameProperty);
        single("X-PHONETIC-FIRST-NAME", kABPersonFirstNamePhoneticProperty);
        single("X-PHONETIC-MIDDLE-NAME", kABPersonMiddleNamePhoneticProperty);
        single("X-PHONETIC-LAST-NAME", kABPersonLastNamePhoneticProperty);
        // ORG goes out when either part is set; the department follows a ';' only when present, as
        // in "ORG:Acme;Sales".
        if (!text(kABPersonOrganizationProperty).empty() || !text(kABPersonDepartmentProperty).empty())
            line("ORG:" + escapeText(text(kABPersonOrganizationProperty)) +
                 (text(kABPersonDepartmentProperty).empty() ? "" : ";" + escapeText(text(kABPersonDepartmentProperty))));
        single("TITLE", kABPersonJobTitleProperty);
        single("NOTE", kABPersonNoteProperty);
        const Value birthday = ABRecordCopyValue(p_, kABPersonBirthdayProperty);
        // A birthday whose year dateText cannot hold writes no BDAY.
        if (const auto day = birthday.isDate() ? dateText(birthday.date()) : std::nullopt) line("BDAY:" + *day);

        multi(kABPersonPhoneProperty, "TEL", [](const Value& v) {
            // The reader takes one "tel:" off as the URI form's scheme.
            const bool looksLikeUri = lower(v.string()).rfind("tel:", 0) == 0;
            return (looksLikeUri ? "tel:" : "") + escapeText(v.string());
        });
        multi(kABPersonEmailProperty, "EMAIL", [](const Value& v) { return escapeText(v.string()); });
        multi(kABPersonURLProperty, "URL", [](const Value& v) { return escapeText(v.string()); });
        // comesBack strips ";VALUE=text" before asking labelFromTypes, so TYPE labels still match
        // the reader's RELATED rules.
        multi(kABPersonRelatedNamesProperty, "RELATED;VALUE=text", [](const Value& v) { return escapeText(v.string()); });
        multi(kABPersonAddressProperty, "ADR", [](const Value& v) {
            auto part = [&](const char* key) {
                const Value& x = v[key];
                return x.isString() ? escapeText(x.string()) : std::string();
            };
            // Two empty components come first, so the street lands in the third, where the reader
            // starts; a multi-line street is escaped and reads back with its newlines.
            return ";;" + part(kABPersonAddressStreetKey) + ";" + part(kABPersonAddressCityKey) + ";" +
                   part(kABPersonAddressStateKey) + ";" + part(kABPersonAddressZIPKey) + ";" +
                   part(kABPersonAddressCountryKey);
        });
        multi(kABPersonInstantMessageProperty, "IMPP", [](const Value& v) {
            std::string service = v[kABPersonInstantMessageServiceKey].isString()
                                      ? v[kABPersonInstantMessageServiceKey].string()
                                      : std::string();
            // Maps a stored service name back to its scheme; an unknown name goes out lower-cased,
            // so "Skype" becomes "skype:" and the username.
            for (const auto& [scheme, name] : kImServices)
                if (service == name) {
                    service = scheme;
                    break;
                }
            const Value& user = v[kABPersonInstantMessageUsernameKey];
            // The colon between scheme and username is not escaped, so the reader splits at it.
            return escapeText(lower(service) + ":" + (user.isString() ? user.string() : std::string()));
        });
        // Anniversaries go out as ANNIVERSARY without a label, which the reader gives
        // kABPersonAnniversaryLabel again; other dates go out as X-ABDATE with their labels, and
        // dates dateText refuses are skipped.
        if (auto dates = ABRecordCopyMultiValue(p_, kABPersonDateProperty)) {
            for (const auto& e : dates->entries()) {
                const auto day = e.value.isDate() ? dateText(e.value.date()) : std::nullopt;
                if (!day) continue;
                if (e.label == kABPersonAnniversaryLabel)
                    line("ANNIVERSARY:" + *day);
                else
                    labelled("X-ABDATE", e.label, *day);
            }
        }
        if (const auto image = ABPersonCopyImageData(p_)) {
            const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
            // Written as a data URI, the form the reader's PHOTO branch accepts.
            line(std::string("PHOTO:data:") + imageMediaType(bytes) + ";base64," + crypto::base64Encode(bytes));
        }
        line("END:VCARD");
        return out_;
    }

private:
    std::string text(ABPropertyID p) const {
        const Value v = ABRecordCopyValue(p_, p);
        return v.isString() ? v.string() : std::string();
    }
    void line(const std::string& l) { appendFolded(out_, l); }
    void single(const char* name, ABPropertyID p) {
        if (!text(p).empty()) line(std::string(name) + ":" + escapeText(text(p)));
    }
    void labelled(const std::string& name, const std::optional<std::string>& label, const std::string& value) {
        // Three forms: no label gives a plain line; a label that comes back through TYPE gives
        // name;TYPE=...; any other gets a new group "item1", "item2"... with its value line and an
        // X-ABLABEL line. An EMAIL labelled mobile maps to "cell", which EMAIL reads back as no
        // label, so it takes the group form.
        if (!label) {
            line(name + ":" + value);
        } else if (auto type = typeForLabel(*label); type && comesBack(name, *type, *label)) {
            line(name + ";TYPE=" + *type + ":" + value);
        } else {
            const std::string group = "item" + std::to_string(++items_);
            line(group + "." + name + ":" + value);
            line(group + ".X-ABLABEL:" + escapeText(*label));
        }
    }
    // Whether the reader takes the type back as the label for that property.
    static bool comesBack(const std::string& name, const std::string& type, const std::string& label) {
        // "home,fax" for TEL gives {home, fax}, which phoneLabel maps back to the home-fax label,
        // so the TYPE is written.
        std::set<std::string> types;
        for (auto& t : splitOutsideQuotes(type, ',')) types.insert(t);
        return labelFromTypes(name.substr(0, name.find(';')), types) == label;
    }
    template <class Render>
    void multi(ABPropertyID p, const std::string& name, Render render) {
        if (auto mv = ABRecordCopyMultiValue(p_, p))
            for (const auto& e : mv->entries()) labelled(name, e.label, render(e.value));
    }

    const ABRecordRef& p_;
    std::string out_;
    // Counts groups across the whole card, so group names within one card never repeat.
    int items_ = 0;
};

}  // namespace

namespace {

struct ReadCards {
    std::vector<ABRecordRef> people;
    std::vector<VCardRefusal> refused;
    int cards = 0;  // BEGIN:VCARD lines seen, empty cards included
};

// Lines outside any card are ignored, an END with no open card is ignored, and a second BEGIN
// closes the open card first.
ReadCards readCards(std::string_view vCardData) {
    ReadCards out;
    std::optional<CardReader> card;
    std::size_t begin = 0;  // the line of the card's BEGIN
    const auto finish = [&] {
        // Turns the open card into a person or into a refusal that names the card's BEGIN line.
        if (auto person = card->person())
            out.people.push_back(std::move(person));
        else if (const auto nul = card->nulLine())
            out.refused.push_back({begin, "line " + std::to_string(*nul) + " holds a NUL byte"});
        else
            out.refused.push_back({begin, "the card holds no name, number or other value"});
        card.reset();
    };
    // A byte-order mark before the first card is not part of it.
    if (vCardData.substr(0, 3) == "\xEF\xBB\xBF") vCardData.remove_prefix(3);
    for (const auto& l : logicalLines(vCardData)) {
        auto cl = parseLine(l.text);
        // The value is trimmed and upper-cased, so "begin:vcard " opens a card too.
        const bool begins = cl && cl->name == "BEGIN" && upper(trimmed(cl->value)) == "VCARD";
        if (begins) {
            // A card without its END line ends where the next one begins.
            if (card) finish();
            card.emplace();
            begin = l.number;
            ++out.cards;
        }
        // Checked on the raw logical line before parsing, so even a line that is not a content
        // line refuses its card.
        if (card && l.text.find('\0') != std::string::npos) card->noteNul(l.number);
        // The BEGIN line itself is not added to the card.
        if (!cl || begins) continue;
        cl->line = l.number;
        if (cl->name == "END" && upper(trimmed(cl->value)) == "VCARD") {
            if (card) finish();
        } else if (card) {
            card->add(*cl);
        }
    }
    // So does the last card.
    if (card) finish();
    return out;
}

}  // namespace

std::vector<ABRecordRef> ABPersonCreatePeopleWithVCardRepresentation(std::string_view vCardData) {
    // Refusals are dropped here; only the people come back.
    return readCards(vCardData).people;
}

std::string ABPersonCreateVCardRepresentationWithPeople(const std::vector<ABRecordRef>& people) {
    std::string out;
    // Null and non-person records are skipped; the cards are concatenated, each line ending in
    // CRLF.
    for (const auto& p : people)
        if (p && p->recordType() == kABPersonType) out += CardWriter(p).card();
    return out;
}

namespace {

// The whole regular file, at most kMaxVCardFileBytes of it; none with what
// failed (opening, its kind, reading, or the size) in failure. Read to its
// end rather than by the size it claims: files of /proc claim none.
std::optional<std::string> readVCardFile(const std::filesystem::path& file, std::string& failure) {
    // The size text comes first: "123 bytes; " gives "(123 bytes; at most N bytes are imported)",
    // and "" gives "(at most N bytes are imported)".
    const auto tooLarge = [&](const std::string& size) {
        failure = "The vCard file is too large (" + size + "at most " + std::to_string(kMaxVCardFileBytes) +
                  " bytes are imported).";
        return std::nullopt;
    };
    // Without waiting: a FIFO would hold the open until something writes
    // into it, and it is refused below anyway.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = std::string("The vCard file could not be opened: ") + std::strerror(errno) + ".";
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = std::string("The vCard file could not be read: ") + std::strerror(errno) + ".";
        ::close(fd);
        return std::nullopt;
    }
    // Directories, devices, FIFOs and sockets are refused before any read.
    if (!S_ISREG(st.st_mode)) {
        failure = std::string("The vCard file is not a regular file (it is ") + Paths::kindOfFile(st.st_mode) + ").";
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a positive claimed size can refuse early; a claim of zero falls through to reading.
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > kMaxVCardFileBytes) {
        ::close(fd);
        return tooLarge(std::to_string(st.st_size) + " bytes; ");
    }
    std::string bytes;
    std::size_t size = 0;
    for (;;) {
        // Grows the buffer by up to 1 MiB a round, never past the limit plus one byte, so one byte
        // read beyond the limit shows the file is too large without reading the rest.
        bytes.resize(std::min(size + 1024 * 1024, kMaxVCardFileBytes + 1));
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = std::string("The vCard file could not be read: ") + std::strerror(errno) + ".";
            ::close(fd);
            return std::nullopt;
        }
        size += static_cast<std::size_t>(n);
        // A read of zero bytes is the end of the file.
        if (n == 0 || size > kMaxVCardFileBytes) break;
    }
    ::close(fd);
    // Reached when the file held more than it claimed, or claimed no size.
    if (size > kMaxVCardFileBytes) return tooLarge("");
    bytes.resize(size);
    return bytes;
}

}  // namespace

// Returns the number of people added, or -1. A file with no BEGIN:VCARD fails, while one whose
// cards are all refused succeeds with 0. The refusals are handed out before any record is added.
long ABAddressBookImportVCardFile(const ABAddressBookRef& addressBook, const std::filesystem::path& file,
                                  Error* error, std::vector<VCardRefusal>* refused) {
    const auto fail = [&](const std::string& message) {
        if (error) *error = Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, message);
        return -1L;
    };
    std::string failure;
    const auto bytes = readVCardFile(file, failure);
    if (!bytes) return fail(failure);
    const auto read = readCards(*bytes);
    if (read.cards == 0) return fail("The file holds no vCard.");
    if (refused) *refused = read.refused;
    const auto& people = read.people;
    // Stops at the first record the address book will not take, returning -1 with its error.
    for (const auto& p : people)
        if (!ABAddressBookAddRecord(addressBook, p, error)) return -1;
    if (!ABAddressBookSave(addressBook, error)) {
        // The cards leave the handle; any other change the caller made on it
        // stays for its own save.
        for (const auto& p : people) ABAddressBookRemoveRecord(addressBook, p, nullptr);
        return -1;
    }
    // Counts only the people read; refused cards are not counted.
    return static_cast<long>(people.size());
}

bool ABAddressBookExportVCardFile(const ABAddressBookRef& addressBook, const std::filesystem::path& file,
                                  Error* error) {
    std::vector<ABRecordRef> people;
    // Only people are exported, in the order the address book gives them.
    if (!ABAddressBookCopyArrayOfAllPeople(addressBook, people, error)) return false;
    std::string failure;
    if (writeWholeFile(file, ABPersonCreateVCardRepresentationWithPeople(people), &failure)) return true;
    if (error)
        *error = Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                             "The vCard file could not be written: " + failure + ".");
    return false;
}

}  // namespace pv
