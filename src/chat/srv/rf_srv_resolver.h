// Finds the chat server of an XMPP address through the DNS SRV records of
// "_xmpp-client._tcp.<domain>", ordered by priority and, within a priority,
// by a weighted random choice (RFC 2782). Runs on the run loop of the thread
// that starts it, over c-ares; one batch of answers ends the look-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/value.h"

namespace pv {

class XMPPStream;
class RFSRVResolver;
class RunLoop;

inline constexpr const char* kRFSRVResolverErrorDomain = "kRFSRVResolverErrorDomain";
inline constexpr const char* kSRVResolverPriority = "priority";
inline constexpr const char* kSRVResolverWeight = "weight";
inline constexpr const char* kSRVResolverPort = "port";
inline constexpr const char* kSRVResolverTarget = "target";

// The service-discovery error codes the look-up ends with.
inline constexpr long kDNSServiceErr_Unknown = -65537;
inline constexpr long kDNSServiceErr_NoSuchName = -65538;
inline constexpr long kDNSServiceErr_BadParam = -65540;
inline constexpr long kDNSServiceErr_NoSuchRecord = -65554;
inline constexpr long kDNSServiceErr_Timeout = -65568;

class RFSRVResolverDelegate {
public:
    virtual ~RFSRVResolverDelegate() = default;
    // The look-up ended without error; the results may be empty.
    virtual void srvResolverDidResolveSRV(RFSRVResolver&) {}
    virtual void srvResolverDidNotResolveSRV(RFSRVResolver&, const Error&) {}
};

class RFSRVResolver {
public:
    // Makes a resolver for the stream's own domain and starts it; the caller
    // keeps it while the look-up runs.
    static std::unique_ptr<RFSRVResolver> resolveWithStream(XMPPStream& stream, RFSRVResolverDelegate* delegate);

    explicit RFSRVResolver(XMPPStream& stream);
    ~RFSRVResolver();
    RFSRVResolver(const RFSRVResolver&) = delete;
    RFSRVResolver& operator=(const RFSRVResolver&) = delete;

    void setDelegate(RFSRVResolverDelegate* delegate) { delegate_ = delegate; }
    RFSRVResolverDelegate* delegate() const { return delegate_; }

    // Does nothing while a query runs.
    void start();
    // Ends the look-up and orders what was found; tells the delegate nothing.
    void stop();

    bool isFinished() const { return finished_; }
    const std::optional<Error>& error() const { return error_; }
    // Dictionaries with the four kSRVResolver keys.
    const Array& results() const { return results_; }
    XMPPStream& xmppStream() const { return stream_; }

    // The DNS servers asked ("host:port,host:port"); empty for the system's.
    static void setNameServers(const std::string& csv);
    // How long one try waits for an answer and how many tries a look-up
    // makes; 0 keeps the system's settings.
    static void setQueryTimeout(int milliseconds, int tries);

    // RFC 2782 ordering with the given random source (0 to 2^32-1).
    static void sortResults(Array& results, const std::function<std::uint32_t()>& random);

    struct Query;

private:
    void stopWithError(const std::optional<Error>& error);
    void stopWithDNSServiceError(long code);
    void processRecords(const unsigned char* answer, int length);

    XMPPStream& stream_;
    RFSRVResolverDelegate* delegate_ = nullptr;
    bool finished_ = false;
    std::optional<Error> error_;
    Array results_;
    std::shared_ptr<Query> query_;
};

}  // namespace pv
