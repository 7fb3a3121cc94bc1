/*
 * Builds the built-in assistant's picture address and its two friend records: one for the in-call
 * screen and one for the call log's detail screen.
 */
#include "screens/builtin_assistant.h"

#include "platform/services/user_defaults.h"

namespace pv {

namespace {
constexpr const char* kImageHostSetting = "microblogImageHost";
constexpr const char* kDefaultImageHost = "http://tp1.sinaimg.cn";
constexpr const char* kAssistantPicturePath = "/2413064170/50/0/1";
constexpr const char* kHomePage = "http://www.parlavox.com";
}  // namespace

std::string assistantPictureURL() {
    std::string host = UserDefaults::standard().stringForKey(kImageHostSetting).value_or(kDefaultImageHost);
    // A stored but empty host falls back to the default, as a missing one does.
    if (host.empty()) host = kDefaultImageHost;
    // Drops at most one trailing slash, so the path's own leading slash is not doubled.
    if (host.back() == '/') host.pop_back();
    return host + kAssistantPicturePath;
}

CommunityBuddy builtinAssistantBuddy() {
    CommunityBuddy buddy;
    buddy.name = kAssistantName;
    buddy.screenName = kAssistantName;
    buddy.linenumber = kAssistantNumber;
    buddy.profileImageUrl = assistantPictureURL();
    // Set to 1 so the assistant counts as supporting push.
    buddy.isSupportPush = 1;
    return buddy;
}

WBFriend builtinAssistantFriend(const std::string& lineNumber) {
    WBPersonInfo person;
    person.screenName = kAssistantName;
    person.description = "大家好！我是语音小秘书。您在使用Parlavox的过程中有任何疑问、问题和建议，欢迎随时联系我!";
    person.profileImageUrl = assistantPictureURL();
    person.homePage = kHomePage;
    person.location = "de vo";
    WBFriend f;
    f.personInfo = person;
    f.isSupportPush = true;
    // The number comes from the caller's row rather than kAssistantNumber.
    f.lineNumber = lineNumber;
    return f;
}

}  // namespace pv
