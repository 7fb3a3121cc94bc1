/*
 * Runs one DNS SRV query for "_xmpp-client._tcp.<domain>" over a c-ares channel driven by the asio
 * context of a run loop. start builds a Query. The Query's sockState callback keeps a descriptor
 * Watch for each socket c-ares opens, and armWait and armTimer feed socket readiness and timeouts
 * back into ares_process_fd. When c-ares calls answered, the records are parsed into results_,
 * stop detaches the Query and orders the results with sortResults, and stopWithError reports to
 * the delegate. The name servers, timeout and tries are process-wide settings behind one mutex,
 * read by each start. Loop handlers hold the Query only weakly, so they do nothing once it is
 * gone.
 */
#include "chat/srv/rf_srv_resolver.h"

#include <ares.h>
#include <arpa/nameser.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <mutex>
#include <random>

#include "chat/core/xmpp_stream.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/run_loop.h"

namespace pv {

namespace asio = boost::asio;

namespace {
// Guards gServers, gTimeoutMs and gTries, which the static setters write and start reads, possibly
// from different threads.
std::mutex gServersMutex;
std::string gServers;
// Zero or less keeps the c-ares default, because start passes a value only when it is above zero.
int gTimeoutMs = 0;
int gTries = 0;

// Maps a c-ares failure status to a service-discovery code; any status not listed becomes
// kDNSServiceErr_Unknown.
long dnsServiceCode(int aresStatus) {
    switch (aresStatus) {
        case ARES_ENOTFOUND: return kDNSServiceErr_NoSuchName;
        case ARES_ENODATA: return kDNSServiceErr_NoSuchRecord;
        case ARES_ETIMEOUT: return kDNSServiceErr_Timeout;
        case ARES_EBADNAME: return kDNSServiceErr_BadParam;
        default: return kDNSServiceErr_Unknown;
    }
}

// Packs four random bytes big-endian, so bytes 01 02 03 04 give 0x01020304, covering the full 0 to
// 2^32-1 range sortResults expects.
std::uint32_t systemRandom() {
    auto bytes = crypto::randomBytes(4);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
}
}  // namespace

// One running query: the c-ares channel with its sockets watched on the loop.
struct RFSRVResolver::Query : std::enable_shared_from_this<Query> {
    // One timer per query serves all c-ares timeouts; armTimer moves its expiry each time.
    explicit Query(asio::io_context& io) : io(io), timer(io) {}
    // Descriptors are released before ares_destroy so that asio never closes a descriptor c-ares
    // still uses. ares_destroy ends any pending query with ARES_EDESTRUCTION, which answered
    // ignores.
    ~Query() {
        for (auto& [fd, watch] : watches) watch->release();  // c-ares closes its own sockets
        if (channel) ares_destroy(channel);
    }

    // read and write hold the directions c-ares last asked for; readArmed and writeArmed say
    // whether an async_wait is outstanding in that direction.
    struct Watch {
        explicit Watch(asio::io_context& io, int fd) : descriptor(io, fd) {}
        // Hands the descriptor back without closing it.
        void release() { descriptor.release(); }
        asio::posix::stream_descriptor descriptor;
        bool read = false, write = false, readArmed = false, writeArmed = false;
    };

    asio::io_context& io;
    ares_channel channel = nullptr;
    asio::steady_timer timer;
    std::map<int, std::unique_ptr<Watch>> watches;
    RFSRVResolver* owner = nullptr;

    // c-ares reports each socket change here, often from inside ares_process_fd. Both flags zero
    // means c-ares is done with the socket, so its watch is dropped without closing it. Otherwise
    // the watch is made on first sight, its wanted directions are updated, and it is armed.
    static void sockState(void* data, ares_socket_t fd, int readable, int writable) {
        auto* q = static_cast<Query*>(data);
        if (!readable && !writable) {
            auto it = q->watches.find(fd);
            if (it != q->watches.end()) {
                it->second->release();
                q->watches.erase(it);
            }
            return;
        }
        // operator[] inserts an empty pointer for a new descriptor, which the next line fills.
        auto& w = q->watches[fd];
        if (!w) w = std::make_unique<Watch>(q->io, fd);
        w->read = readable;
        w->write = writable;
        q->arm(fd);
    }

    // A descriptor already dropped by sockState (for example during the ares_process_fd just run)
    // is skipped.
    void arm(int fd) {
        auto it = watches.find(fd);
        if (it == watches.end()) return;
        Watch& w = *it->second;
        if (w.read) armWait(fd, w, &Watch::readArmed, asio::posix::descriptor_base::wait_read);
        if (w.write) armWait(fd, w, &Watch::writeArmed, asio::posix::descriptor_base::wait_write);
    }

    // One wait per direction at a time; when it ends c-ares handles the
    // socket in that direction and the watch is armed again.
    void armWait(int fd, Watch& w, bool Watch::*armed, asio::posix::descriptor_base::wait_type type) {
        // Keeps repeated arm calls from queuing a second wait in the same direction.
        if (w.*armed) return;
        w.*armed = true;
        // A weak pointer, so a pending wait does not keep the Query alive after stop lets it go;
        // lock then fails and the handler returns.
        std::weak_ptr<Query> weak = shared_from_this();
        w.descriptor.async_wait(type, [weak, fd, armed, type](const boost::system::error_code& ec) {
            auto q = weak.lock();
            if (!q) return;
            auto it = q->watches.find(fd);
            // The flag is cleared first so that the arm call below can queue a new wait. The watch
            // may already be gone if c-ares closed the socket.
            if (it != q->watches.end()) (*it->second).*armed = false;
            if (ec || !q->channel) return;
            const bool reading = type == asio::posix::descriptor_base::wait_read;
            // Only the direction that became ready is passed; the other slot is ARES_SOCKET_BAD.
            ares_process_fd(q->channel, reading ? fd : ARES_SOCKET_BAD, reading ? ARES_SOCKET_BAD : fd);
            // Processing may have opened or closed sockets and changed the next timeout, so both
            // the socket and the timer are armed again.
            q->arm(fd);
            q->armTimer();
        });
    }

    // With a null maximum, ares_timeout gives the time to the next c-ares deadline, or null when
    // nothing is pending; in that case no timer is set. Calling expires_after cancels the previous
    // wait, whose handler then sees an error and returns.
    void armTimer() {
        if (!channel) return;
        timeval tv{};
        timeval* next = ares_timeout(channel, nullptr, &tv);
        if (!next) return;
        // For example, tv {1, 500000} gives 1.5 seconds.
        timer.expires_after(std::chrono::seconds(next->tv_sec) + std::chrono::microseconds(next->tv_usec));
        std::weak_ptr<Query> weak = shared_from_this();
        timer.async_wait([weak](const boost::system::error_code& ec) {
            auto q = weak.lock();
            if (!q || ec || !q->channel) return;
            // With both descriptors ARES_SOCKET_BAD, c-ares only handles expired timeouts,
            // retrying or failing queries.
            ares_process_fd(q->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            q->armTimer();
        });
    }

    // The c-ares completion callback, called with the raw Query pointer. owner is null once stop
    // has run, and destruction or cancellation statuses come from tearing the channel down, so
    // neither reaches the resolver. A success that leaves no usable record is reported as
    // NoSuchRecord; otherwise the resolver ends without error and the delegate hears of success.
    static void answered(void* arg, int status, int, unsigned char* abuf, int alen) {
        auto* q = static_cast<Query*>(arg);
        RFSRVResolver* owner = q->owner;
        if (!owner || status == ARES_EDESTRUCTION || status == ARES_ECANCELLED) return;
        if (status != ARES_SUCCESS) return owner->stopWithDNSServiceError(dnsServiceCode(status));
        owner->processRecords(abuf, alen);
        // Only "." (the service is decidedly not offered): no record to use.
        if (owner->results_.empty()) return owner->stopWithDNSServiceError(kDNSServiceErr_NoSuchRecord);
        owner->stopWithError(std::nullopt);
    }
};

// The returned resolver must outlive the query, since answered calls back into it until stop or
// destruction.
std::unique_ptr<RFSRVResolver> RFSRVResolver::resolveWithStream(XMPPStream& stream, RFSRVResolverDelegate* delegate) {
    auto resolver = std::make_unique<RFSRVResolver>(stream);
    resolver->setDelegate(delegate);
    resolver->start();
    return resolver;
}

RFSRVResolver::RFSRVResolver(XMPPStream& stream) : stream_(stream) {}

// stop clears the Query's owner, so an answer still in flight cannot call this destroyed resolver.
RFSRVResolver::~RFSRVResolver() {
    delegate_ = nullptr;
    stop();
}

// Takes effect at the next start, since each channel copies the list when it is created.
void RFSRVResolver::setNameServers(const std::string& csv) {
    std::lock_guard lock(gServersMutex);
    gServers = csv;
}

void RFSRVResolver::setQueryTimeout(int milliseconds, int tries) {
    std::lock_guard lock(gServersMutex);
    gTimeoutMs = milliseconds;
    gTries = tries;
}

// A second call while query_ is set does nothing. A name containing any byte 0x80 or above, such
// as UTF-8 from an internationalised domain, ends the look-up with BadParam at once, before any
// channel exists, so the delegate hears synchronously.
void RFSRVResolver::start() {
    if (query_) return;
    log::writef(log::Level::Debug, "%s", "-[RFSRVResolver start]");
    error_.reset();
    finished_ = false;

    const std::string domain = stream_.myJID() ? stream_.myJID()->domain() : std::string();
    const std::string name = "_xmpp-client._tcp." + domain;
    log::writef(log::Level::Debug, "Looking up %s...", name.c_str());
    for (unsigned char c : name)
        if (c >= 0x80) return stopWithDNSServiceError(kDNSServiceErr_BadParam);

    // call_once runs the process-wide c-ares initialisation exactly once, even when resolvers
    // start on several threads.
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    // The query runs on the calling thread's loop, or on the main loop when the thread has none.
    RunLoop* loop = RunLoop::current() ? RunLoop::current() : &RunLoop::main();
    auto query = std::make_shared<Query>(loop->context());
    query->owner = this;
    ares_options options{};
    options.sock_state_cb = &Query::sockState;
    // The raw pointer stays valid as long as the channel does, because the channel is destroyed in
    // the Query's destructor.
    options.sock_state_cb_data = query.get();
    int optmask = ARES_OPT_SOCK_STATE_CB;
    {
        std::lock_guard lock(gServersMutex);
        if (gTimeoutMs > 0) {
            options.timeout = gTimeoutMs;
            optmask |= ARES_OPT_TIMEOUTMS;
        }
        if (gTries > 0) {
            options.tries = gTries;
            optmask |= ARES_OPT_TRIES;
        }
    }
    // On failure channel is reset so that the destructor does not call ares_destroy on it. The
    // Query is freed when the local pointer goes out of scope, since query_ was never set.
    if (ares_init_options(&query->channel, &options, optmask) != ARES_SUCCESS) {
        query->channel = nullptr;
        return stopWithDNSServiceError(kDNSServiceErr_Unknown);
    }
    {
        std::lock_guard lock(gServersMutex);
        // With an empty list the servers from the system configuration, loaded by
        // ares_init_options, stay in use.
        if (!gServers.empty()) ares_set_servers_ports_csv(query->channel, gServers.c_str());
    }
    // query_ is set before ares_query because c-ares can call answered synchronously, which runs
    // stop and clears query_; hence the check before armTimer.
    query_ = query;
    ares_query(query->channel, name.c_str(), ns_c_in, ns_t_srv, &Query::answered, query.get());
    if (query_) query_->armTimer();
}

// A reply that fails to parse adds nothing, so answered reports NoSuchRecord unless earlier
// results remain. Each usable record becomes a dictionary under the four kSRVResolver keys, with
// numbers stored unsigned.
void RFSRVResolver::processRecords(const unsigned char* answer, int length) {
    ares_srv_reply* replies = nullptr;
    if (ares_parse_srv_reply(answer, length, &replies) != ARES_SUCCESS) return;
    for (ares_srv_reply* r = replies; r; r = r->next) {
        // A target of "." says the service is not available there.
        if (!r->host || r->host[0] == '\0' || std::string_view(r->host) == ".") continue;
        Dictionary entry;
        entry.set(kSRVResolverPriority, Value(unsigned(r->priority)));
        entry.set(kSRVResolverWeight, Value(unsigned(r->weight)));
        entry.set(kSRVResolverPort, Value(unsigned(r->port)));
        entry.set(kSRVResolverTarget, std::string(r->host));
        results_.push_back(Value(std::move(entry)));
    }
    // The host was copied into a std::string above, so the reply list can be freed here.
    ares_free_data(replies);
}

// owner is cleared so that any later c-ares callback ignores this resolver. The Query moves into a
// posted no-op lambda, so its last reference, and with it ares_destroy, goes only when the loop
// discards that lambda on a later pass, not inside ares_process_fd. The results are then sorted.
void RFSRVResolver::stop() {
    if (query_) {
        query_->owner = nullptr;
        // The channel may be inside its own callback: it goes on the next pass.
        auto query = std::move(query_);
        RunLoop* loop = RunLoop::current() ? RunLoop::current() : &RunLoop::main();
        loop->post([query] {});
    }
    finished_ = true;
    sortResults(results_, systemRandom);
}

// Code 0 counts as success and reaches the delegate as a resolved look-up.
void RFSRVResolver::stopWithDNSServiceError(long code) {
    if (code == 0) return stopWithError(std::nullopt);
    stopWithError(Error{kRFSRVResolverErrorDomain, code, {}});
}

// error_ is stored and stop runs before the delegate is called, so the delegate already sees
// error(), isFinished() and the sorted results().
void RFSRVResolver::stopWithError(const std::optional<Error>& error) {
    log::writef(log::Level::Debug, "%s %s", "-[RFSRVResolver _stopWithError:]",
                error ? error->localizedDescription().c_str() : "(null)");
    error_ = error;
    stop();
    if (!delegate_) return;
    if (error)
        delegate_->srvResolverDidNotResolveSRV(*this, *error);
    else
        delegate_->srvResolverDidResolveSRV(*this);
}

// Stable-sorts by priority, then repeatedly draws one entry from the leading run of equal
// priority, weighted by weight. Zero-weight entries sit at the front with a running sum of 0, so
// they win only when r is 0. Example with weights 0, 10 and 30: the sums are 0, 10 and 40, and r
// is drawn from 0 to 40. r=0 picks the weight-0 entry, 1 to 10 picks weight 10, and 11 to 40 picks
// weight 30.
void RFSRVResolver::sortResults(Array& results, const std::function<std::uint32_t()>& random) {
    auto priority = [](const Value& v) { return v[kSRVResolverPriority].toInt64(); };
    auto weight = [](const Value& v) { return static_cast<std::uint64_t>(v[kSRVResolverWeight].toInt64()); };
    std::stable_sort(results.begin(), results.end(),
                     [&](const Value& a, const Value& b) { return priority(a) < priority(b); });
    Array sorted;
    sorted.reserve(results.size());
    while (!results.empty()) {
        // The last remaining entry is moved over without drawing a random number.
        if (results.size() == 1) {
            sorted.push_back(results.front());
            results.clear();
            break;
        }
        // Candidates: the leading run of equal priority, zero weights first.
        struct Candidate {
            std::size_t index;
            std::uint64_t sum;
        };
        std::vector<Candidate> candidates;
        std::uint64_t total = 0;
        const auto first = priority(results.front());
        // The run always contains results.front(), so candidates is never empty. Inserting at the
        // front reverses the zero-weight entries, so among several of them the last in the run
        // comes first.
        for (std::size_t i = 0; i < results.size() && priority(results[i]) == first; ++i) {
            const auto w = weight(results[i]);
            if (w == 0) {
                candidates.insert(candidates.begin(), Candidate{i, 0});
            } else {
                total += w;
                candidates.push_back(Candidate{i, total});
            }
        }
        // total+1 keeps 0 in the range. With all weights zero, total is 0 and r is always 0, which
        // picks the front candidate.
        const std::uint64_t r = random() % (total + 1);
        // When any weight is nonzero, the last candidate's sum equals total, which is at least r,
        // so the loop below always finds a match; this start value covers the remaining cases.
        std::size_t chosen = candidates.back().index;
        for (auto& c : candidates) {
            if (c.sum >= r) {
                chosen = c.index;
                break;
            }
        }
        sorted.push_back(results[chosen]);
        // candidate.index is a position in results, valid until this erase; the next round
        // rebuilds the candidates.
        results.erase(results.begin() + static_cast<long>(chosen));
    }
    results = std::move(sorted);
    std::string text;
    for (auto& v : results) text += v.debugDescription() + " ";
    log::writef(log::Level::Debug, "Sorted results: %s", text.c_str());
}

}  // namespace pv
