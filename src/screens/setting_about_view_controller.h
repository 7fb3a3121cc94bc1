// The about screen: the product's name and its version from the bundle.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/controllers/view_controller.h"
#include "ui/views/label.h"

namespace pv {

// The version the about screen shows, after "V ": the one present when the
// other is missing, the short version when both are equal, else
// "<short> rv:<build>".
std::string aboutVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

class SettingAboutViewController : public UIViewController {
public:
    // The interface file "SettingAboutViewController"; title "关于Parlavox".
    SettingAboutViewController();
    std::string className() const override { return "SettingAboutViewController"; }

    void loadView() override;
    // Shows the bundle's version on the pattern background.
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientationPortrait;
    }

    const std::shared_ptr<UILabel>& versionLabel() const { return versionLabel_; }

private:
    std::shared_ptr<UILabel> versionLabel_;
};

}  // namespace pv
