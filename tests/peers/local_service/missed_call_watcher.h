// Learns of missed calls from the SIP traffic that passes the relay: calls
// the callee's phone never saw, as the account server keeps them, because
// the line is not registered (480), or its phone did not answer the INVITE
// before the caller gave up (487) or time ran out (408). A phone that rang
// (a provisional answer of its own) logged the call itself; a busy or
// declining callee (486, 603) saw it; a number without a line (404, 410)
// has nobody to tell.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "peers/sip_relay/sip_nat_relay.h"

namespace pv::test {

class MissedCallWatcher {
public:
    using Report = std::function<void(const std::string& calleeLine, const std::string& callerLine)>;
    explicit MissedCallWatcher(Report report) : report_(std::move(report)) {}

    // The relay's observer.
    void observe(SipNatRelay::Direction direction, const SipNatRelay::Phone& phone, std::string_view message);

private:
    struct Call {
        std::string caller;
        std::string callee;
        bool rang = false;
    };

    Report report_;
    std::mutex mutex_;
    // By Call-ID, from the caller's INVITE to its final answer.
    std::map<std::string, Call> calls_;
};

// The parts of a SIP message the watcher reads.
namespace sip_text {
std::string_view header(std::string_view message, std::string_view name, std::string_view compact = {});
// The user part of the URI in a From or To header value, or of a request URI.
std::string userOf(std::string_view uriOrHeader);
}  // namespace sip_text

}  // namespace pv::test
