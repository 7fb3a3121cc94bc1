/*
 * Escapes text for URLs and HTML, decoding HTML entities with a small hand-written scanner, and
 * hands percent and Base64 encoding to the core helpers. Localised values are read by loading and
 * parsing a JSON resource file on each call.
 */
#include "foundation/extensions/string_utils.h"

#include <fstream>
#include <iterator>

#include "json/string_json_parsing.h"
#include "core/crypto.h"
#include "core/paths.h"
#include "core/percent_coding.h"

namespace pv {

std::string encodeAsURIComponent(std::string_view text) {
    // Built once; every other byte is escaped, including ".", "~" and all non-ASCII UTF-8 bytes.
    static constexpr auto kKept = PercentKeptBytes::alphanumericsAnd("-_");
    return percentEncode(text, kKept);
}

std::string unescapeHTML(std::string_view text) {
    struct Entity {
        std::string_view name;
        char character;
    };
    // None of these names is a prefix of another, so their order does not change which one
    // matches.
    static constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        if (amp == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, amp);
        text.remove_prefix(amp);
        // When no entity matches, the ampersand alone is copied and scanning resumes right after
        // it, so "&foo;" stays as it is.
        std::size_t used = 1;
        char decoded = '&';
        for (const Entity& e : kEntities) {
            if (text.starts_with(e.name)) {
                used = e.name.size();
                decoded = e.character;
                break;
            }
        }
        out += decoded;
        text.remove_prefix(used);
    }
    return out;
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string base64encode(std::string_view text) { return crypto::base64Encode(text); }

std::optional<std::string> localizedString(std::string_view key) {
    // The file is read again on every call; nothing is cached.
    std::ifstream in(Paths::resources() / "InfoPlist.json", std::ios::binary);
    // A missing file, invalid JSON, a root that is not an object and an entry that is not a string
    // all give nullopt.
    if (!in) return std::nullopt;
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<Value> info = JSONValue(json);
    if (!info || !info->isDictionary()) return std::nullopt;
    const Value& entry = info->dictionary().get(key);
    if (!entry.isString()) return std::nullopt;
    return entry.string();
}

}  // namespace pv
