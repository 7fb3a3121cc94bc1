// The phone's own (cellular) calls: their current list and an event
// handler that the platform calls on a thread of its own for every change.
// A desktop has no cellular modem: no event ever comes from the system, and
// tests report them through reportCallEvent as the modem would.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pv {

inline constexpr const char* CTCallStateDialing = "CTCallStateDialing";
inline constexpr const char* CTCallStateIncoming = "CTCallStateIncoming";
inline constexpr const char* CTCallStateConnected = "CTCallStateConnected";
inline constexpr const char* CTCallStateDisconnected = "CTCallStateDisconnected";

struct CTCall {
    std::string callID;
    std::string callState;
};

class CTCallCenter {
public:
    using Handler = std::function<void(const CTCall&)>;
    CTCallCenter();
    ~CTCallCenter();
    CTCallCenter(const CTCallCenter&) = delete;
    CTCallCenter& operator=(const CTCallCenter&) = delete;

    void setCallEventHandler(Handler h);
    // Calls that are not disconnected.
    std::vector<CTCall> currentCalls() const;

    // The platform's side: a cellular call changed state. Handlers run on
    // the platform's call-event thread (never the caller's), one event after
    // the other in the order reported.
    static void reportCallEvent(const CTCall& call);
    static void resetCalls();

private:
    mutable std::mutex mutex_;
    Handler handler_;
};

}  // namespace pv
