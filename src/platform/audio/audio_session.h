// The audio session: whether a microphone is there, the category, the
// route and its speaker override, activation, and interruptions (a phone
// call or an alarm taking the audio). The audio device and the call screens
// read and set it; the front end (or a test) reports hardware changes.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pv {

enum class AudioSessionCategory { AmbientSound = 0, SoloAmbientSound, MediaPlayback, RecordAudio, PlayAndRecord };
enum class AudioSessionOverrideRoute { None = 0, Speaker = 1 };
enum class AudioSessionInterruption { Begin = 1, End = 0 };

class AudioSession {
public:
    using InterruptionListener = std::function<void(AudioSessionInterruption)>;
    using RouteListener = std::function<void(const std::string& reason)>;

    static AudioSession& shared();

    // Installs the interruption listener (one, as the platform has).
    void initialize(InterruptionListener listener);
    bool setActive(bool active);
    bool isActive() const;

    bool audioInputAvailable() const;
    AudioSessionCategory category() const;
    void setCategory(AudioSessionCategory c);
    AudioSessionOverrideRoute overrideRoute() const;
    void setOverrideRoute(AudioSessionOverrideRoute r);
    // "ReceiverAndMicrophone", "SpeakerAndMicrophone", "HeadsetInOut"...
    std::string currentRoute() const;
    double preferredBufferDuration() const;
    void setPreferredBufferDuration(double seconds);
    double sampleRate() const { return 8000; }
    // Whether the category lets a Bluetooth headset be the microphone.
    bool allowBluetoothInput() const;
    void setAllowBluetoothInput(bool allow);

    // Returns an id for removeRouteListener.
    int addRouteListener(RouteListener listener);
    void removeRouteListener(int id);

    // The platform's side.
    void setAudioInputAvailable(bool available);
    void setHeadsetPlugged(bool plugged);
    void interrupt(AudioSessionInterruption what);

    void reset();

private:
    AudioSession() = default;
    void notifyRoute(const std::string& reason);

    mutable std::mutex mutex_;
    InterruptionListener interruption_;
    std::vector<std::pair<int, RouteListener>> routeListeners_;
    int nextListener_ = 1;
    bool active_ = false;
    bool inputAvailable_ = true;
    bool headset_ = false;
    bool bluetoothInput_ = false;
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbientSound;
    AudioSessionOverrideRoute override_ = AudioSessionOverrideRoute::None;
    double bufferDuration_ = 0.02;
};

}  // namespace pv
