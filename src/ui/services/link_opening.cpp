/*
 * Hands a link to the shared application; when no program takes it, logs a warning and shows an
 * alert whose text depends on the link's scheme.
 */
#include "ui/services/link_opening.h"

#include <algorithm>
#include <memory>

#include "core/log.h"
#include "ui/services/application.h"
#include "ui/views/alert_view.h"

namespace pv {

namespace {

std::string schemeOf(const std::string& url) {
    // Without a colon, find gives npos and the whole url counts as the scheme; lowercasing makes
    // "MAILTO:x" match "mailto".
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

}  // namespace

std::string cannotOpenLinkMessage(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme == "tel") return "这台电脑无法拨打手机电话";
    if (scheme == "sms") return "这台电脑无法发送短信";
    if (scheme == "mailto") return "这台电脑没有可以发送邮件的程序";
    if (scheme == "http" || scheme == "https") return "这台电脑没有可以打开网页的程序";
    return "这台电脑没有可以打开这个链接的程序";
}

bool openLinkOrTell(const std::string& url) {
    if (UIApplication::sharedApplication().openURL(url)) return true;
    log::warning("cannot open " + url);
    // No delegate and one cancel button; present lists the alert, which keeps it alive after this
    // local pointer goes, until it is dismissed.
    auto alert = std::make_shared<UIAlertView>("提示", cannotOpenLinkMessage(url), nullptr, std::string("确认"));
    alert->show();
    return false;
}

}  // namespace pv
