/*
 * Keeps one process-wide device and turns setter changes into notifications posted to the main
 * thread: orientation changes only while some caller has begun generating them, proximity changes
 * only while monitoring is enabled.
 */
#include "platform/services/device.h"

#include "core/notification_center.h"

namespace pv {

UIDevice& UIDevice::currentDevice() {
    // Made once and never deleted, so the reference stays valid even during static destruction.
    static UIDevice* d = new UIDevice;
    return *d;
}

void UIDevice::setOrientation(UIDeviceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    // The stored orientation changes even with the counter at zero; only the notification is
    // skipped.
    if (generating_ > 0) NotificationCenter::defaultCenter().postOnMainThread({UIDeviceOrientationDidChangeNotification, this, {}}, true);
}

void UIDevice::setProximityState(bool near) {
    if (!proximityMonitoring_ || near == proximityState_) return;
    proximityState_ = near;
    NotificationCenter::defaultCenter().postOnMainThread({UIDeviceProximityStateDidChangeNotification, this, {}}, true);
}

void UIDevice::reset() {
    model_ = "iPhone";
    orientation_ = UIDeviceOrientation::Portrait;
    generating_ = 0;
    proximityMonitoring_ = false;
    proximityState_ = false;
}

}  // namespace pv
