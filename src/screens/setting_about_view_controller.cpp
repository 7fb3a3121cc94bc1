/*
 * Builds the about screen in code. loadView lays out the name and an empty version label, and
 * viewDidLoad, which runs after it, fills that label from the bundle's Info dictionary through
 * aboutVersionText. infoText treats a key that is absent or not a string as missing.
 */
#include "screens/setting_about_view_controller.h"

#include "platform/services/bundle.h"
#include "ui/services/screen.h"

namespace pv {

namespace {

std::optional<std::string> infoText(const char* key) {
    const Value v = NSBundle::mainBundle().objectForInfoDictionaryKey(key);
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}

}  // namespace

std::string aboutVersionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    // With one value missing the other is returned, and with both missing the empty string. For
    // example, ("1.2", none) gives "1.2" and ("1.2", "345") gives "1.2 rv:345".
    if (!shortVersion || !build) return shortVersion.value_or(build.value_or(""));
    if (*shortVersion == *build) return *shortVersion;
    return *shortVersion + " rv:" + *build;
}

SettingAboutViewController::SettingAboutViewController() : UIViewController("SettingAboutViewController") {
    setTitle("关于Parlavox");
}

void SettingAboutViewController::loadView() {
    auto root = makeView<UIView>(UIScreen::mainScreen().applicationFrame());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto name = makeView<UILabel>(CGRect{20, 120, 280, 40});
    name->setText("Parlavox");
    name->setFont(UIFont::boldSystemFontOfSize(32));
    name->setTextAlignment(UITextAlignment::Center);
    name->setBackgroundColor(UIColor::clearColor());
    versionLabel_ = makeView<UILabel>(CGRect{20, 170, 280, 24});
    versionLabel_->setTextAlignment(UITextAlignment::Center);
    versionLabel_->setBackgroundColor(UIColor::clearColor());
    root->addSubview(name);
    root->addSubview(versionLabel_);
    setOutlet("versionLabel", versionLabel_);
    setView(root);
}

void SettingAboutViewController::viewDidLoad() {
    const auto shortVersion = infoText("CFBundleShortVersionString");
    const auto build = infoText("CFBundleVersion");
    // versionLabel_ is created in loadView, so this depends on loadView having run first.
    versionLabel_->setText("V " + aboutVersionText(shortVersion, build));
    // Without the image, the view keeps its default background.
    if (const UIImagePtr pattern = UIImage::imageNamed("about_bg.png"))
        view()->setBackgroundColor(UIColor::colorWithPatternImage(pattern));
}

}  // namespace pv
