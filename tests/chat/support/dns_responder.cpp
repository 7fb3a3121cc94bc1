/*
 * Answers DNS queries on a loopback UDP socket from a table the test fills in. The constructor
 * binds to port 0 so the kernel picks a free port, reads that port back, and only then starts a
 * thread that runs serve. serve polls the socket, hands each datagram to respond and sends back
 * whatever non-empty reply it builds. set (test thread) and respond (server thread) both touch
 * table_ and questions_, so both take mutex_. The destructor sets stop_ and joins the thread
 * before closing the socket.
 */
#include "chat/support/dns_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace pv::test {

namespace {
// Bytes go through unsigned char so tolower never sees a negative value; both stored and queried
// names pass through here, which is what makes matching ignore case.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Writes the low 16 bits in network (big-endian) order, e.g. 33 becomes the bytes 0x00 0x21.
void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

// Writes a name in DNS wire form: each dot-separated label is prefixed by its length and the name
// ends with a zero byte, so "xmpp.test" becomes 4 "xmpp" 4 "test" 0.
void putName(std::string& out, const std::string& name) {
    std::size_t at = name == "." ? 1 : 0;  // the root: no label at all
    while (at < name.size()) {
        std::size_t dot = name.find('.', at);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(static_cast<char>(dot - at));
        out.append(name, at, dot - at);
        at = dot + 1;
    }
    out.push_back('\0');
}
}  // namespace

// The socket is bound to loopback with port 0, so the kernel assigns a free port and getsockname
// reports it.
DnsResponder::DnsResponder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("dns responder: socket");
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) throw std::runtime_error("dns responder: bind");
    socklen_t len = sizeof sin;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
    // The thread is started last because serve reads fd_, which must already be bound.
    thread_ = std::thread([this] { serve(); });
}

// serve checks stop_ at least once per 50 ms poll timeout, so the join returns soon after. The
// descriptor is closed only after the join, so the thread never uses a closed socket.
DnsResponder::~DnsResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::string DnsResponder::address() const { return "127.0.0.1:" + std::to_string(port_); }

void DnsResponder::set(const std::string& name, Answer answer) {
    std::lock_guard lock(mutex_);
    table_[lower(name)] = std::move(answer);
}

std::vector<std::string> DnsResponder::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

void DnsResponder::serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or error just loops back to recheck stop_, so the thread never blocks in
        // recvfrom. A datagram longer than 1500 bytes is cut short.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        const std::string reply = respond(std::string(buffer, static_cast<std::size_t>(n)));
        // An empty reply (malformed query or a Silent answer) sends nothing, so the client has to
        // time out.
        if (!reply.empty())
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// One question per query, as resolvers send them; the reply echoes it.
std::string DnsResponder::respond(const std::string& query) {
    // The 12-byte DNS header comes first; anything shorter is ignored.
    if (query.size() < 12) return {};
    std::size_t at = 12;
    std::string name;
    while (at < query.size() && query[at] != 0) {
        const std::size_t label = static_cast<unsigned char>(query[at]);
        // A length byte above 63 (which includes compression pointers) or a label running past the
        // end drops the query.
        if (label > 63 || at + 1 + label > query.size()) return {};
        if (!name.empty()) name += '.';
        name.append(query, at + 1, label);
        at += 1 + label;
    }
    // at sits on the name's terminating zero, followed by 2 bytes of type and 2 of class, so at +
    // 5 is the end of the question and the type is at at + 1 and at + 2.
    if (at + 5 > query.size()) return {};
    const std::size_t questionEnd = at + 5;
    const unsigned type = (static_cast<unsigned char>(query[at + 1]) << 8) | static_cast<unsigned char>(query[at + 2]);

    Answer answer;
    {
        // Each question is logged, even one that gets no reply; a name absent from the table is
        // answered as NoSuchName.
        std::lock_guard lock(mutex_);
        questions_.push_back(name + " " + std::to_string(type));
        auto it = table_.find(lower(name));
        if (it == table_.end())
            answer.kind = Answer::NoSuchName;
        else
            answer = it->second;
    }
    if (answer.kind == Answer::Silent) return {};

    // Uses the standard response codes: 3 for NXDOMAIN, 2 for SERVFAIL, 0 otherwise. Records are
    // sent only for SRV (type 33). A known name asked for another type, or set with no records,
    // gets a success reply with no answers.
    const unsigned rcode = answer.kind == Answer::NoSuchName ? 3 : answer.kind == Answer::ServerFailure ? 2 : 0;
    const bool withRecords = answer.kind == Answer::Records && type == 33;
    std::string out;
    out.append(query, 0, 2);  // id
    // The recursion-desired bit is copied from the query into the first flag byte. The second flag
    // byte sets recursion-available and carries the response code in its low bits.
    const unsigned rd = static_cast<unsigned char>(query[2]) & 0x01;
    out.push_back(static_cast<char>(0x84 | rd));  // response, authoritative
    out.push_back(static_cast<char>(0x80 | rcode));
    // Section counts: one question, N answers, no authority or additional records.
    put16(out, 1);
    put16(out, withRecords ? static_cast<unsigned>(answer.records.size()) : 0);
    put16(out, 0);
    put16(out, 0);
    // The question bytes are echoed exactly as received, keeping the asker's case.
    out.append(query, 12, questionEnd - 12);
    if (withRecords) {
        for (const Srv& r : answer.records) {
            // Each answer has the form name, type SRV, class IN, a 32-bit TTL written as two
            // halves (0 and 60, i.e. 60 s), then the data length and the data: priority, weight,
            // port and target. The target is written uncompressed.
            put16(out, 0xc00c);  // the question's name
            put16(out, 33);
            put16(out, 1);
            put16(out, 0);
            put16(out, 60);  // time to live
            std::string data;
            put16(data, r.priority);
            put16(data, r.weight);
            put16(data, r.port);
            putName(data, r.target);
            put16(out, static_cast<unsigned>(data.size()));
            out += data;
        }
    }
    return out;
}

}  // namespace pv::test
