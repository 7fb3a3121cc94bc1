/*
 * Reads an application-version reply into a WBAppVersion, one field per JSON key, through the
 * shared account readers; ver_int is the only field read as an integer, with -1 passed as its
 * fallback.
 */
#include "account/wb_app_version.h"

#include "account/json_reading.h"

namespace pv {

using namespace account;

WBAppVersion WBAppVersion::appVersionWithJsonDictionary(const Dictionary& d) {
    WBAppVersion v;
    v.appUid = textForKey(d, "app_uid");
    v.appName = textForKey(d, "app_name");
    v.updatePackUrl = textForKey(d, "update_pack_url");
    v.installPackUrl = textForKey(d, "install_pack_url");
    v.verStr = textForKey(d, "ver_str");
    v.verInt = getIntValueForKey(d, "ver_int", -1);
    v.description = textForKey(d, "description");
    v.publishTime = textForKey(d, "publish_time");
    return v;
}

}  // namespace pv
