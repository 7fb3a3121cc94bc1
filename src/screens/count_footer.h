// The footer of the buddies and contacts lists: "N 位联系人", centred.
#pragma once

#include <memory>

#include "ui/views/label.h"

namespace pv {

std::shared_ptr<UILabel> countFooterLabel(int count);

}  // namespace pv
