/*
 * Fills a User from a service JSON object or from a users row, looks up cached users by id or by
 * screen name, and writes a user back. Both readers end in deriveKeys, which sets the numeric
 * userKey and the large picture address from the text fields; neither derived field is read from
 * or written to the table. The row reader and updateDB use the same order of twenty columns: ten
 * texts, six numbers, four flags.
 */
#include "microblog/user.h"

#include <sqlite3.h>

#include "foundation/extensions/string_utils.h"
#include "foundation/extensions/time_stamp.h"
#include "microblog/db_connection.h"
#include "microblog/model_reading.h"
#include "core/log.h"

namespace pv {

using microblog::optionalText;

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // scanned again; "/a/50/b/50/" becomes "/a/180/b/180/".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::optional<std::string> unescaped(const std::optional<std::string>& text) {
    // Absent text stays absent rather than becoming empty.
    if (!text) return text;
    return unescapeHTML(*text);
}

}  // namespace

void User::deriveKeys() {
    userKey = 0;
    if (userId) {
        try {
            // std::stoll reads leading digits, so "123" gives 123 and "12ab" gives 12. "ab", or a
            // value beyond int64, throws and leaves 0.
            userKey = std::stoll(*userId);
        } catch (...) {
            userKey = 0;
        }
    }
    // The large picture is the small one's address with each "/50/" turned into "/180/"; with no
    // small picture there is none.
    profileLargeImageUrl = profileImageUrl ? std::optional(replaceAll(*profileImageUrl, "/50/", "/180/")) : std::nullopt;
}

void User::updateWithJSonDictionary(const Dictionary& json) {
    userId = optionalText(json, "id");
    screenName = optionalText(json, "screen_name");
    name = optionalText(json, "name");
    // Province and city are not read from JSON: they become present but empty, not absent.
    province = std::string();
    city = std::string();
    location = unescaped(optionalText(json, "location"));
    description = unescaped(optionalText(json, "description"));
    url = optionalText(json, "url");
    profileImageUrl = optionalText(json, "profile_image_url");
    domain = optionalText(json, "domain");
    const std::string g = microblog::textForKey(json, "gender");
    // Any value other than "m" or "f", a missing one included, gives 0.
    gender = g == "m" ? 1 : g == "f" ? 2 : 0;
    followersCount = getIntValueForKey(json, "followers_count", 0);
    friendsCount = getIntValueForKey(json, "friends_count", 0);
    statusesCount = getIntValueForKey(json, "statuses_count", 0);
    favoritesCount = getIntValueForKey(json, "favourites_count", 0);
    const Value* created = json.find("created_at");
    // A missing created_at passes std::nullopt to convertTimeStamp.
    createdAt = convertTimeStamp(created ? std::optional<std::string_view>(microblog::textOf(*created))
                                         : std::nullopt);
    following = getBoolValueForKey(json, "following", false);
    verified = getBoolValueForKey(json, "verified", false);
    allowAllActMsg = getBoolValueForKey(json, "allow_all_act_msg", false);
    geoEnabled = getBoolValueForKey(json, "geo_enabled", false);
    // Called last because it reads userId and profileImageUrl, which are set above.
    deriveKeys();
}

User::User(const Statement& row) {
    Text* texts[] = {&userId, &screenName, &name, &province, &city, &location, &description, &url, &profileImageUrl,
                     &domain};
    // Column indices here are zero-based: 0 to 9 are texts, 10 to 15 numbers and 16 to 19 flags,
    // where any non-zero flag counts as true.
    for (int i = 0; i < 10; ++i) *texts[i] = row.getString(i);
    std::int32_t* numbers[] = {&gender, &followersCount, &friendsCount, &statusesCount, &favoritesCount, &createdAt};
    for (int i = 0; i < 6; ++i) *numbers[i] = row.getInt32(10 + i);
    bool* flags[] = {&following, &verified, &allowAllActMsg, &geoEnabled};
    for (int i = 0; i < 4; ++i) *flags[i] = row.getInt32(16 + i) != 0;
    deriveKeys();
}

std::shared_ptr<User> User::userWithId(std::int64_t id) {
    Statement& s = DBConnection::keptStatement("SELECT * FROM users WHERE userId = ?");
    s.bindInt64(id, 1);
    std::shared_ptr<User> user;
    if (s.step() == SQLITE_ROW) user = std::make_shared<User>(s);
    // The statement is kept and reused, so it is reset before returning whether or not a row was
    // found.
    s.reset();
    return user;
}

std::shared_ptr<User> User::userWithScreenName(const std::string& screenName) {
    Statement& s = DBConnection::keptStatement("SELECT userId FROM users WHERE screenName = ?");
    s.bindString(screenName, 1);
    std::optional<std::int64_t> id;
    if (s.step() == SQLITE_ROW) id = s.getInt64(0);
    // Reset before userWithId runs its own lookup. An unknown screen name returns null without a
    // second query.
    s.reset();
    return id ? userWithId(*id) : nullptr;
}

void User::updateDB() const {
    Statement& s = DBConnection::keptStatement(
        "REPLACE INTO users VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const Text* texts[] = {&userId, &screenName, &name, &province, &city, &location, &description, &url,
                           &profileImageUrl, &domain};
    for (int i = 0; i < 10; ++i) s.bindString(*texts[i], i + 1);
    // The four flags join the numbers as 0 or 1, filling parameters 17 to 20 after the texts at 1
    // to 10 and the numbers at 11 to 16.
    const std::int32_t numbers[] = {gender, followersCount, friendsCount, statusesCount, favoritesCount, createdAt,
                                    following, verified, allowAllActMsg, geoEnabled};
    for (int i = 0; i < 10; ++i) s.bindInt32(numbers[i], 11 + i);
    // A failed write is logged and alerted but not thrown, and the statement is still reset.
    if (s.step() != SQLITE_DONE) {
        log::error("update error username: " + userId.value_or("") + " ." + screenName.value_or("") + "," +
                   province.value_or("") + "," + city.value_or(""));
        DBConnection::alert();
    }
    s.reset();
}

}  // namespace pv
