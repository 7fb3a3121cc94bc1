// The phone's own dialer for a number, opened through the platform. A
// computer with no program for tel: links tells the user it cannot place
// mobile calls, instead of doing nothing.
#pragma once

#include <string>

namespace pv {

void openCellularDialer(const std::string& number);

}  // namespace pv
