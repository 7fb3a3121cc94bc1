// The call manager's edge for several phones at once, as a NAT would be:
// one phone-facing UDP port speaking the compressed, scrambled SIP datagram,
// and one plain upstream socket per phone towards the SIP server. The
// server sees each phone at its own upstream address, so its replies and
// requests for a phone reach that phone; the server advertises the
// phone-facing port as its own so that phones never bypass the relay.
//
//   phone A ---+                    +--- upstream A ---+
//              | phone-facing port  |                  | SIP server (plain)
//   phone B ---+                    +--- upstream B ---+
//
// Keep-alives ("\r\n\r\n") end at the relay. Every message that passes is
// shown to an observer (on the relay's thread), which the local service
// uses to learn of missed calls. The server keeps phones' registrations by
// their upstream addresses: with a phones file, a relay started again gives
// each phone it knew its upstream port back, so requests for the phone
// reach it before it registers again.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "peers/sip_relay/relay_thread.h"

namespace pv::test {

class SipNatRelay {
public:
    enum class Direction { FromPhone, ToPhone };
    // The phone as the relay knows it: its address and port.
    struct Phone {
        std::uint32_t address = 0;  // host order
        std::uint16_t port = 0;
        bool operator<(const Phone& o) const { return address != o.address ? address < o.address : port < o.port; }
    };
    using Observer = std::function<void(Direction, const Phone&, std::string_view message)>;

    // Binds the phone-facing port on 127.0.0.1 (the preferred one when it
    // is free, else a free one) and starts. With a phones file, the phones
    // it names get back their upstream ports that are still free, and the
    // table is written there as phones come and when the relay ends.
    explicit SipNatRelay(std::uint16_t preferredPort = 0, std::filesystem::path phonesFile = {});
    ~SipNatRelay();
    SipNatRelay(const SipNatRelay&) = delete;
    SipNatRelay& operator=(const SipNatRelay&) = delete;

    std::uint16_t phoneSidePort() const { return phonePort_; }
    // Where the SIP server listens (127.0.0.1); nothing is forwarded before it is set.
    void setServerPort(std::uint16_t port);
    // Called on the relay's thread for every message that passes.
    void setObserver(Observer observer);

    // Phones heard from so far.
    std::size_t phoneCount() const;

    // The most phones the relay keeps; a further one takes the place of the
    // one heard from least recently (a phone started again comes from a new
    // port, and its old entry would stay for good in the phones file).
    static constexpr std::size_t kMaxPhones = 256;

private:
    struct Upstream {
        int fd = -1;
        Phone phone;
        std::uint16_t port = 0;
        std::uint64_t heard = 0;  // the relay's count of messages when the phone last sent one
    };

    void run();
    void fromPhone(const std::uint8_t* data, std::size_t len, const sockaddr_in& from);
    void fromServer(const Upstream& upstream, const std::uint8_t* data, std::size_t len);
    int upstreamFor(const Phone& phone);
    void restorePhones();
    // Under the lock.
    void retireQuietestPhone();
    void savePhones() const;

    int phoneFd_ = -1;
    std::uint16_t phonePort_ = 0;
    std::atomic<std::uint16_t> serverPort_{0};

    // The relay's thread owns the sockets; the lock guards what others read or set.
    mutable std::mutex mutex_;
    Observer observer_;
    std::map<Phone, Upstream> upstreams_;
    std::uint64_t heard_ = 0;
    // Sockets of phones given up, closed after the poll round that may still name them.
    std::vector<int> retired_;
    std::filesystem::path phonesFile_;

    RelayThread thread_;
};

}  // namespace pv::test
