#include "app/cellular_dialer.h"

#include "ui/services/link_opening.h"

namespace pv {

void openCellularDialer(const std::string& number) {
    openLinkOrTell("tel://" + number);
}

}  // namespace pv
