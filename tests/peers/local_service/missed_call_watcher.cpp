/*
 * Follows the SIP messages that pass the relay to find calls the callee's phone never saw. The
 * caller's first INVITE opens a record under its Call-ID, holding the caller and callee users. A
 * provisional answer above 100 marks the record as rung. The final answer on its way to the caller
 * closes the record. Only a 408, 480 or 487 for a call that never rang reaches the report
 * callback. The sip_text helpers pull header values and URI users out of the raw text.
 */
#include "peers/local_service/missed_call_watcher.h"

#include <cctype>
#include <cstdlib>

namespace pv::test {

namespace sip_text {

namespace {
// Sizes must match first, so "call-id" equals "Call-ID" but a longer name never matches a shorter
// one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}
}  // namespace

// Starts after the first CRLF, which skips the start line, and stops at the blank line that ends
// the headers. It returns the trimmed value of the first header whose full or compact name
// matches, and an empty view when none does. For example, "i: abc" matches "Call-ID" through its
// compact form "i".
std::string_view header(std::string_view message, std::string_view name, std::string_view compact) {
    std::size_t pos = message.find("\r\n");
    while (pos != std::string_view::npos) {
        const std::size_t start = pos + 2;
        const std::size_t end = message.find("\r\n", start);
        // When no CRLF follows, the line runs to the end of the message.
        const std::string_view line = message.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.empty()) break;  // end of the headers
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view n = trim(line.substr(0, colon));
            if (equalsIgnoringCase(n, name) || (!compact.empty() && equalsIgnoringCase(n, compact)))
                return trim(line.substr(colon + 1));
        }
        // An npos end ends the loop after the last line.
        pos = end;
    }
    return {};
}

std::string userOf(std::string_view text) {
    const std::size_t scheme = text.find("sip:");
    if (scheme == std::string_view::npos) return {};
    const std::string_view rest = text.substr(scheme + 4);
    const std::size_t at = rest.find('@');
    const std::size_t stop = rest.find_first_of(">;? ");
    if (at == std::string_view::npos || (stop != std::string_view::npos && stop < at)) return {};
    return std::string(rest.substr(0, at));
}

}  // namespace sip_text

void MissedCallWatcher::observe(SipNatRelay::Direction direction, const SipNatRelay::Phone&,
                                std::string_view message) {
    using namespace sip_text;
    const std::string callId(header(message, "Call-ID", "i"));
    const std::string_view cseq = header(message, "CSeq");
    // Answers to BYE or CANCEL carry other CSeq methods and are ignored here.
    if (callId.empty() || cseq.find("INVITE") == std::string_view::npos) return;

    // A new call: the caller's first INVITE on its way to the call manager.
    if (direction == SipNatRelay::Direction::FromPhone && message.rfind("INVITE ", 0) == 0) {
        if (!header(message, "To", "t").empty() && header(message, "To", "t").find("tag=") != std::string_view::npos)
            return;  // a re-INVITE inside a dialog
        std::lock_guard lock(mutex_);
        // emplace keeps an existing record, so an INVITE sent again after a challenge with the
        // same Call-ID does not reset it. The callee comes from the request URI on the start line.
        calls_.emplace(callId, Call{userOf(header(message, "From", "f")), userOf(message.substr(0, message.find('\r')))});
        return;
    }
    if (message.rfind("SIP/2.0 ", 0) != 0) return;
    // "SIP/2.0 480 Temporarily Unavailable" gives 480.
    const int status = std::atoi(std::string(message.substr(8, 3)).c_str());
    // A provisional answer other than the call manager's own 100: the callee's phone has the call.
    if (status > 100 && status < 200) {
        std::lock_guard lock(mutex_);
        if (const auto it = calls_.find(callId); it != calls_.end()) it->second.rang = true;
        return;
    }
    // The final answer on its way back to the caller.
    if (direction != SipNatRelay::Direction::ToPhone) return;
    // The record is kept through a 401 or 407 challenge, so the repeated INVITE is still followed.
    if (status < 200 || status == 401 || status == 407) return;  // or a challenge (the INVITE comes again)
    Call call;
    {
        std::lock_guard lock(mutex_);
        const auto it = calls_.find(callId);
        if (it == calls_.end()) return;
        call = it->second;
        calls_.erase(it);
    }
    // Any other final answer, such as 200, 486, 603, 404 or 410, drops the record without a
    // report. The callback runs outside the lock.
    if ((status == 408 || status == 480 || status == 487) && !call.rang && !call.callee.empty() && report_)
        report_(call.callee, call.caller);
}

}  // namespace pv::test
