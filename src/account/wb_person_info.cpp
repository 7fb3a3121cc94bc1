/*
 * Converts a person between a reply dictionary and a dictionary holding only its set fields.
 * Reading fills all seven fields through textForKey. Writing walks a table of keys and fields and
 * skips any null field.
 */
#include "account/wb_person_info.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBPersonInfo WBPersonInfo::personInfoWithJsonDictionary(const Dictionary& d) {
    WBPersonInfo p;
    p.screenName = textForKey(d, "screen_name");
    p.remarkName = textForKey(d, "remark_name");
    p.profileImageUrl = textForKey(d, "profile_image_url");
    p.description = textForKey(d, "description");
    p.gender = textForKey(d, "gender");
    p.homePage = textForKey(d, "home_page");
    p.location = textForKey(d, "location");
    return p;
}

Dictionary WBPersonInfo::personInfoToJsonDictionary() const {
    Dictionary d;
    // The table pairs each output key with its member, so the key order and the null check live in
    // one place for the loop below.
    const std::pair<const char*, const Value*> fields[] = {
        {"screen_name", &screenName}, {"remark_name", &remarkName}, {"profile_image_url", &profileImageUrl},
        {"description", &description}, {"gender", &gender},         {"home_page", &homePage},
        {"location", &location}};
    for (const auto& [key, value] : fields)
        if (!value->isNull()) d.set(key, *value);
    return d;
}

}  // namespace pv
