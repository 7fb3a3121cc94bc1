// The application's one-button alerts: a title, a message and "确认".
#pragma once

#include <string>

namespace pv {

void showNotice(const std::string& title, const std::string& message = {});

}  // namespace pv
