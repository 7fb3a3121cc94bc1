// A small DNS server for the tests: UDP on 127.0.0.1 at a free port,
// answering SRV questions from a table, on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pv::test {

class DnsResponder {
public:
    struct Srv {
        std::uint16_t priority, weight, port;
        std::string target;
    };
    // How a name is answered.
    struct Answer {
        enum Kind { Records, NoSuchName, ServerFailure, Silent } kind = Records;
        std::vector<Srv> records;  // none: an empty answer
    };

    DnsResponder();
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", the form the resolver's server setting takes.
    std::string address() const;
    // Names are matched without regard to case; unknown names get NXDOMAIN.
    void set(const std::string& name, Answer answer);
    // Questions received so far, as "<name> <type>".
    std::vector<std::string> questions() const;

private:
    void serve();
    std::string respond(const std::string& query);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Answer> table_;
    std::vector<std::string> questions_;
    std::thread thread_;
};

}  // namespace pv::test
