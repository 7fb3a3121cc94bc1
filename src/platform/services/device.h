// The device: model and system names, the user-interface idiom, the
// physical orientation with its notification, and the proximity sensor.
// What the hardware would report is set by the front end or by tests.
#pragma once

#include <string>

namespace pv {

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* UIDeviceProximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";

enum class UIDeviceOrientation { Unknown = 0, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };
enum class UIUserInterfaceIdiom { Phone = 0, Pad };

class UIDevice {
public:
    static UIDevice& currentDevice();

    const std::string& model() const { return model_; }
    void setModel(std::string m) { model_ = std::move(m); }
    std::string name() const { return name_; }
    std::string systemName() const { return "iPhone OS"; }
    std::string systemVersion() const { return "4.3"; }
    UIUserInterfaceIdiom userInterfaceIdiom() const { return UIUserInterfaceIdiom::Phone; }
    // Work may go on in the background (a desktop program is never suspended).
    bool isMultitaskingSupported() const { return true; }

    UIDeviceOrientation orientation() const { return orientation_; }
    // The platform's side: the device turned; posts the notification while
    // notifications are generated.
    void setOrientation(UIDeviceOrientation o);
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
    void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
    void endGeneratingDeviceOrientationNotifications() {
        if (generating_ > 0) --generating_;
    }

    bool isProximityMonitoringEnabled() const { return proximityMonitoring_; }
    void setProximityMonitoringEnabled(bool e) { proximityMonitoring_ = e; }
    bool proximityState() const { return proximityState_; }
    void setProximityState(bool near);

    void reset();

private:
    UIDevice() = default;
    std::string model_ = "iPhone";
    std::string name_ = "Parlavox";
    UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
    int generating_ = 0;
    bool proximityMonitoring_ = false;
    bool proximityState_ = false;
};

}  // namespace pv
