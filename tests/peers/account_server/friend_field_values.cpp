/*
 * Checks the values, not only the names, of the form fields of three friend operations and returns
 * the first problem found as a sentence, or nothing when the fields pass. `friendFieldProblem`
 * picks the checks by exact path and leaves every other path alone. The account check runs first
 * for both friend paths. The update and invitation lists arrive as JSON text inside a single form
 * field and are parsed here before any entry is looked at.
 */
#include "peers/account_server/friend_field_values.h"

#include <algorithm>
#include <set>

#include "json/string_json_parsing.h"

namespace pv::test {

namespace {

// True when the text is all decimal digits, with one leading minus allowed if asked: "-12" passes
// with allowNegative, while "-" fails because nothing follows the sign, and "" fails at once.
bool isNumber(const std::string& text, bool allowNegative) {
    if (text.empty()) return false;
    const std::size_t start = allowNegative && text[0] == '-' ? 1 : 0;
    return start < text.size() && std::all_of(text.begin() + static_cast<long>(start), text.end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
}

// An absent field reads as empty, so "missing" and "sent empty" get the same treatment in every
// check below.
std::string field(const std::map<std::string, std::string>& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

bool nonEmptyText(const Value& v) { return v.isString() && !v.string().empty(); }

// Shared by both friend paths; a type other than the two accepted ones is quoted back in the
// reason, so an absent type shows as "".
std::optional<std::string> accountProblem(const std::map<std::string, std::string>& fields) {
    const std::string type = field(fields, "weibo_type");
    if (type != "addr" && type != "sina") return "weibo_type must be addr or sina, not \"" + type + "\"";
    if (field(fields, "weibo_uid").empty()) return "weibo_uid is empty";
    return std::nullopt;
}

std::optional<std::string> updateListProblem(const std::map<std::string, std::string>& fields) {
    // A field that does not parse, parses to something other than an array, or is an empty array
    // all get the same reason.
    const auto list = JSONValue(field(fields, "update_friends"));
    if (!list || !list->isArray() || list->array().empty()) return "update_friends is not a non-empty JSON list";
    static const std::set<std::string> kActions = {"added", "updated", "removed"};
    for (const Value& change : list->array()) {
        if (!change.isDictionary()) return "an update is not an object";
        const std::string action = change["action"].isString() ? change["action"].string() : "";
        if (!kActions.count(action)) return "unknown action \"" + action + "\"";
        // Each update must carry the same account type as the request's own weibo_type field; the
        // comparison is made between two JSON values.
        if (change["weibo_type"] != Value(field(fields, "weibo_type"))) return "an update of another account type";
        if (!nonEmptyText(change["weibo_uid"])) return "an update without weibo_uid";
        // Removals need only the uid; added and updated entries must also carry a non-empty
        // person_info.screen_name.
        if (action != "removed" && !nonEmptyText(change["person_info"]["screen_name"]))
            return "an " + action + " update without screen_name";
    }
    return std::nullopt;
}

std::optional<std::string> invitationListProblem(const std::map<std::string, std::string>& fields) {
    const auto list = JSONValue(field(fields, "friends_data"));
    if (!list || !list->isArray() || list->array().empty()) return "friends_data is not a non-empty JSON list";
    // Every group needs a non-empty type and a non-empty uid list, and each uid in it must be
    // non-empty text.
    for (const Value& group : list->array()) {
        if (!nonEmptyText(group["weibo_type"])) return "an invitation group without weibo_type";
        if (!group["weibo_uids"].isArray() || group["weibo_uids"].array().empty())
            return "an invitation group without weibo_uids";
        for (const Value& uid : group["weibo_uids"].array())
            if (!nonEmptyText(uid)) return "an invitation of an empty weibo_uid";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> friendFieldProblem(const std::string& path, const std::map<std::string, std::string>& fields) {
    if (path == "/friend/get_friends") {
        if (auto problem = accountProblem(fields)) return problem;
        const std::string version = field(fields, "old_version"), position = field(fields, "position");
        // Version and position may be left out, but when present they must be numbers; only
        // version may be negative.
        if (!version.empty() && !isNumber(version, true)) return "old_version \"" + version + "\" is not a number";
        if (!position.empty() && !isNumber(position, false)) return "position \"" + position + "\" is not a number";
        // Count is required: an absent count fails isNumber, and "0" is turned away explicitly.
        if (!isNumber(field(fields, "count"), false) || field(fields, "count") == "0") return "count must be positive";
        return std::nullopt;
    }
    if (path == "/friend/update_friends") {
        if (auto problem = accountProblem(fields)) return problem;
        return updateListProblem(fields);
    }
    // Unlike the two friend paths, invitations carry no account fields, so only the list itself is
    // checked.
    if (path == "/account/batch_send_invitation") return invitationListProblem(fields);
    return std::nullopt;
}

}  // namespace pv::test
