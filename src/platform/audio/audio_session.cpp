/*
 * Keeps one process-wide audio session state behind a single mutex: activation, category, speaker
 * override, headset, input availability, Bluetooth-input permission, preferred buffer duration,
 * and the interruption and route listeners. Readers and setters only lock and copy fields. Route
 * changes (override set, headset plugged or unplugged) and interruptions copy the listeners under
 * the lock and call them after it is released, so a listener may call back into the session
 * without deadlocking. currentRoute derives its name from headset, then override, then category.
 */
#include "platform/audio/audio_session.h"

#include <algorithm>

namespace pv {

AudioSession& AudioSession::shared() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static AudioSession* s = new AudioSession;
    return *s;
}

void AudioSession::initialize(InterruptionListener listener) {
    std::lock_guard lock(mutex_);
    interruption_ = std::move(listener);
}

bool AudioSession::setActive(bool a) {
    std::lock_guard lock(mutex_);
    // Always reports success.
    active_ = a;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

bool AudioSession::audioInputAvailable() const {
    std::lock_guard lock(mutex_);
    return inputAvailable_;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

void AudioSession::setCategory(AudioSessionCategory c) {
    std::lock_guard lock(mutex_);
    category_ = c;
}

AudioSessionOverrideRoute AudioSession::overrideRoute() const {
    std::lock_guard lock(mutex_);
    return override_;
}

void AudioSession::setOverrideRoute(AudioSessionOverrideRoute r) {
    {
        std::lock_guard lock(mutex_);
        // Listeners are told only of an actual change.
        if (r == override_) return;
        override_ = r;
    }
    notifyRoute("Override");
}

std::string AudioSession::currentRoute() const {
    std::lock_guard lock(mutex_);
    // Headset wins over the speaker override, and the override over the category; PlayAndRecord
    // with neither gives "ReceiverAndMicrophone", any other category "Speaker".
    if (headset_) return "HeadsetInOut";
    if (override_ == AudioSessionOverrideRoute::Speaker) return "SpeakerAndMicrophone";
    return category_ == AudioSessionCategory::PlayAndRecord ? "ReceiverAndMicrophone" : "Speaker";
}

double AudioSession::preferredBufferDuration() const {
    std::lock_guard lock(mutex_);
    return bufferDuration_;
}

void AudioSession::setPreferredBufferDuration(double s) {
    std::lock_guard lock(mutex_);
    bufferDuration_ = s;
}

bool AudioSession::allowBluetoothInput() const {
    std::lock_guard lock(mutex_);
    return bluetoothInput_;
}

void AudioSession::setAllowBluetoothInput(bool allow) {
    std::lock_guard lock(mutex_);
    bluetoothInput_ = allow;
}

int AudioSession::addRouteListener(RouteListener l) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, and reset does not rewind them, so a stale id never removes a
    // newer listener.
    int id = nextListener_++;
    routeListeners_.emplace_back(id, std::move(l));
    return id;
}

void AudioSession::removeRouteListener(int id) {
    std::lock_guard lock(mutex_);
    routeListeners_.erase(std::remove_if(routeListeners_.begin(), routeListeners_.end(),
                                         [&](auto& p) { return p.first == id; }),
                          routeListeners_.end());
}

void AudioSession::notifyRoute(const std::string& reason) {
    std::vector<std::pair<int, RouteListener>> copy;
    {
        std::lock_guard lock(mutex_);
        // The listeners are called on a copy, outside the lock, so one that adds or removes
        // listeners changes only the next notification.
        copy = routeListeners_;
    }
    for (auto& [id, l] : copy) l(reason);
}

void AudioSession::setAudioInputAvailable(bool a) {
    std::lock_guard lock(mutex_);
    inputAvailable_ = a;
}

void AudioSession::setHeadsetPlugged(bool plugged) {
    {
        std::lock_guard lock(mutex_);
        if (plugged == headset_) return;
        headset_ = plugged;
        // Plugging a headset in ends a speaker override, as the platform does.
        if (plugged) override_ = AudioSessionOverrideRoute::None;
    }
    notifyRoute(plugged ? "NewDeviceAvailable" : "OldDeviceUnavailable");
}

void AudioSession::interrupt(AudioSessionInterruption what) {
    InterruptionListener l;
    {
        std::lock_guard lock(mutex_);
        // Begin marks the session inactive before the listener runs; End leaves activation to the
        // listener.
        if (what == AudioSessionInterruption::Begin) active_ = false;
        l = interruption_;
    }
    if (l) l(what);
}

void AudioSession::reset() {
    std::lock_guard lock(mutex_);
    // Restores every field to its declared default except nextListener_.
    interruption_ = nullptr;
    routeListeners_.clear();
    active_ = false;
    inputAvailable_ = true;
    headset_ = false;
    bluetoothInput_ = false;
    category_ = AudioSessionCategory::SoloAmbientSound;
    override_ = AudioSessionOverrideRoute::None;
    bufferDuration_ = 0.02;
}

}  // namespace pv
