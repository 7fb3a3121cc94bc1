/*
 * Shows a one-button alert with no delegate; it is built and shown at once.
 */
#include "app/notice.h"

#include <memory>

#include "ui/views/alert_view.h"

namespace pv {

void showNotice(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<UIAlertView>(title, message, nullptr, std::string("确认"));
    alert->show();
}

}  // namespace pv
