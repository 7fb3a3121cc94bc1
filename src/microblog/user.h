// A microblog user's profile as the service describes it, readable from a
// JSON object and from a row of the local cache's users table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "microblog/statement.h"
#include "core/value.h"

namespace pv {

class User {
public:
    using Text = std::optional<std::string>;

    User() = default;
    explicit User(const Dictionary& json) { updateWithJSonDictionary(json); }
    static std::shared_ptr<User> userWithJsonDictionary(const Dictionary& json) { return std::make_shared<User>(json); }
    // Columns 1 to 20 of a users row.
    explicit User(const Statement& row);
    void updateWithJSonDictionary(const Dictionary& json);

    // The cached user, or none.
    static std::shared_ptr<User> userWithId(std::int64_t userId);
    static std::shared_ptr<User> userWithScreenName(const std::string& screenName);
    // Writes the row; a failed write is logged.
    void updateDB() const;

    Text userId;
    std::int64_t userKey = 0;
    Text screenName, name, province, city, location, description, url, profileImageUrl, profileLargeImageUrl, domain;
    std::int32_t gender = 0;  // 1 "m", 2 "f", 0 otherwise
    std::int32_t followersCount = 0, friendsCount = 0, statusesCount = 0, favoritesCount = 0;
    std::int32_t createdAt = 0;
    bool following = false, verified = false, allowAllActMsg = false, geoEnabled = false;

private:
    void deriveKeys();
};

}  // namespace pv
