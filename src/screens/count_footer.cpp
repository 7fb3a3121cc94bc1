/*
 * Builds the list footer: a 320 by 44 label with the count and a fixed suffix, centred on a clear
 * background.
 */
#include "screens/count_footer.h"

#include <string>

namespace pv {

std::shared_ptr<UILabel> countFooterLabel(int count) {
    auto label = std::make_shared<UILabel>(CGRect{0, 0, 320, 44});
    label->setText(std::to_string(count) + " 位联系人");
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}  // namespace pv
