// The difference between the address book and the known friends, case by case.
#include <gtest/gtest.h>

#include "screens/addr_friend_update_list.h"
#include "screens/phone_keys.h"

namespace pv {
namespace {

// Builds an address-book contact with a record id, a full name and already normalised numbers.
IndexedContact contact(ABRecordID id, std::string name, std::vector<std::string> numbers) {
    IndexedContact c;
    c.recordID = id;
    c.fullName = std::move(name);
    c.normalizedPhones = std::move(numbers);
    return c;
}

// Builds a known "addr" friend keyed by the phone key of the number and linked to contact abUid.
CommunityBuddy known(const std::string& number, int abUid, const std::string& screenName) {
    CommunityBuddy b;
    b.wType = "addr";
    b.wUid = phoneKey(number);
    b.abUid = abUid;
    b.screenName = screenName;
    return b;
}

// Renders each change as "action:number=screen_name ", mapping weibo_uid back through phoneKey to
// one of the listed numbers, or "?" otherwise. The "=name" part is left out when person_info is
// null.
std::string actions(const Array& list) {
    std::string out;
    for (const Value& change : list) {
        std::string number = "?";
        for (const char* n : {"13800000001", "13800000002", "13800000003", "15900000004", "18"})
            if (change["weibo_uid"].string() == phoneKey(n)) number = n;
        out += change["action"].string() + ":" + number +
               (change["person_info"].isNull() ? "" : "=" + change["person_info"]["screen_name"].string()) + " ";
    }
    return out;
}

TEST(AddrFriendUpdateList, EachCaseGivesItsChange) {
    struct Case {
        const char* what;
        std::vector<IndexedContact> contacts;
        std::vector<CommunityBuddy> friends;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a new mobile number", {contact(1, "张三", {"13800000001"})}, {}, "added:13800000001=张三 "},
        {"a friend whose contact kept its name", {contact(1, "张三", {"13800000001"})},
         {known("13800000001", 1, "张三")}, ""},
        {"a renamed contact", {contact(1, "张三丰", {"13800000001"})}, {known("13800000001", 1, "张三")},
         "updated:13800000001=张三丰 "},
        {"a friend linked to another person is left alone", {contact(2, "李四", {"13800000001"})},
         {known("13800000001", 1, "张三")}, ""},
        {"a number no named contact holds", {contact(1, "", {"13800000001"})}, {known("13800000001", 1, "张三")},
         "removed:13800000001 "},
        {"white space is no name", {contact(1, " \t", {"13800000002"})}, {}, ""},
        {"landlines, short codes and country codes are no mobile numbers",
         {contact(1, "王五", {"01062345678", "+8613800000003", "1380000000", "12800000001", "18"})}, {},
         "added:18=王五 "},
        {"the first contact keeps a shared number",
         {contact(1, "甲", {"13800000001"}), contact(2, "乙", {"13800000001", "15900000004"})}, {},
         "added:13800000001=甲 added:15900000004=乙 "},
        {"a number listed twice", {contact(1, "丙", {"13800000002", "13800000002"})}, {},
         "added:13800000002=丙 added:13800000002=丙 "},
        {"emoji in a name", {contact(1, "😀丁", {"13800000003"})}, {}, "added:13800000003=😀丁 "},
    };
    for (const Case& c : cases) {
        AddrFriends friends;
        // Known friends are keyed by their phone key, the same key the changes carry.
        for (const auto& f : c.friends) friends[*f.wUid] = f;
        // The stale owner entry must be gone after the call, whatever the case.
        PhoneKeyOwners owners{{"stale", "9"}};
        // The case description is printed with any failure.
        EXPECT_EQ(actions(addrFriendUpdateList(c.contacts, friends, owners)), c.expected) << c.what;
        EXPECT_FALSE(owners.count("stale")) << c.what;
    }
}

// Per these rows, a mobile number is all digits beginning 13, 15 or 18, with eleven digits or just
// the two-digit prefix. A leading "+86", ten or twelve digits, a letter or an empty string fail.
TEST(AddrFriendUpdateList, MobileNumbersAndKeys) {
    for (const auto& [number, mobile] : std::vector<std::pair<const char*, bool>>{
             {"13800138000", true}, {"15912345678", true}, {"18612345678", true}, {"13", true}, {"15", true},
             {"12800138000", false}, {"1380013800", false}, {"138001380001", false}, {"+8613800138000", false},
             {"1380013800a", false}, {"", false}})
        EXPECT_EQ(isMobileNumber(number), mobile) << number;
    // The Base64 of the MD5 of the number's text.
    EXPECT_EQ(phoneKey("13800138000"), "eUW9gyNzNeU3b/RNYuTwrg==");
}

}  // namespace
}  // namespace pv
