// The call manager's side of the compressed SIP transport, for tests: a relay
// on loopback that turns the phone's compressed, scrambled datagrams into
// plain SIP for SIPp and SIPp's answers back into the dictionary form.
//
//   phone --(compressed)--> phoneSidePort  [relay]  managerSidePort --(plain)--> SIPp
//
// Replies go to the last peer that sent on each side (or the one set).
// Keep-alives from the phone are counted, not forwarded. Everything that
// passes is recorded for the test to inspect.
//
// A request of the phone the manager side has already answered is not
// passed again: a copy (an ACK aside) then only means that, on a loaded
// machine, the phone took the answer in late, and a scripted peer that has
// moved on takes it for an unexpected message and fails the call. Copies of
// a request not yet answered still go (the first may have reached a peer
// still starting). The copies are recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peers/sip_relay/relay_thread.h"

namespace pv::test {

class SipRelay {
public:
    struct Datagram {
        std::vector<std::uint8_t> raw;  // as it came from the phone
        std::uint32_t key = 0;          // the scrambling key its marker names (0: plain)
        std::string message;            // the plain SIP it carried
    };

    // Binds both sides on 127.0.0.1 (random ports) and starts relaying.
    SipRelay();
    ~SipRelay();
    SipRelay(const SipRelay&) = delete;
    SipRelay& operator=(const SipRelay&) = delete;

    std::uint16_t phoneSidePort() const { return phonePort_; }
    std::uint16_t managerSidePort() const { return managerPort_; }

    // Where to send until a peer has been heard from.
    void setManagerPort(std::uint16_t port);
    void setPhonePort(std::uint16_t port);
    // The form the relay sends to the phone in: one of the two keys, or 0 for plain.
    void setToPhoneKey(std::uint32_t key);

    // Copies of what the phone sent so far (keep-alives excluded) and the
    // keep-alive datagrams themselves.
    std::vector<Datagram> fromPhone() const;
    std::vector<Datagram> keepAlives() const;
    // Plain messages received from SIPp.
    std::vector<std::string> fromManager() const;

    // Long runs switch the recording off to keep memory flat.
    void setRecording(bool on);

    // Rewrites each plain message on its way (fromPhone: toward the manager
    // side); an empty result drops it, as a lossy network would.
    using MessageFilter = std::function<std::string(const std::string& message, bool fromPhone)>;
    void setMessageFilter(MessageFilter filter);

    // Sends raw bytes to the phone from the call manager's address.
    void sendToPhone(const std::vector<std::uint8_t>& bytes);

    // Holds back the messages from the manager side that begin with the text
    // (its retransmissions too) until releaseHeld(): the test, not the peer's
    // pause, decides when that step of a scripted peer reaches the phone.
    void holdFromManager(std::string startsWith);
    // Sends what was held, in order, and holds nothing more.
    void releaseHeld();
    // Whether a message is being held.
    bool holding() const;

    // Waits until the condition on the recorded traffic holds.
    bool waitFor(const std::function<bool(const SipRelay&)>& condition, std::chrono::milliseconds timeout) const;

private:
    void run();
    void onPhoneDatagram(const std::uint8_t* data, std::size_t len, const void* from);
    void onManagerDatagram(const std::uint8_t* data, std::size_t len, const void* from);

    int phoneFd_ = -1;
    int managerFd_ = -1;
    std::uint16_t phonePort_ = 0;
    std::uint16_t managerPort_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint16_t phonePeer_ = 0;
    std::uint16_t managerPeer_ = 0;
    std::uint32_t toPhoneKey_;
    bool recording_ = true;
    std::vector<Datagram> fromPhone_;
    std::vector<Datagram> keepAlives_;
    std::vector<std::string> fromManager_;
    MessageFilter filter_;
    std::set<std::string> answered_;  // transactions the manager answered; relay thread only
    std::string holdPrefix_;
    std::vector<std::vector<std::uint8_t>> held_;  // compressed, for the phone

    RelayThread thread_;
};

}  // namespace pv::test
