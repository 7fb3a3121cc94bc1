#include "app/cellular_dialer.h"

#include "app/notice.h"
#include "core/log.h"
#include "ui/services/application.h"

namespace pv {

void openCellularDialer(const std::string& number) {
    const std::string url = "tel://" + number;
    if (UIApplication::sharedApplication().openURL(url)) return;
    log::warning("cannot open " + url);
    showNotice("提示", "这台电脑无法拨打手机电话");
}

}  // namespace pv
