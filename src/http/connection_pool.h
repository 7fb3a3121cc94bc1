// The client's reusable connections. Requests without a body share them: one
// record per connection, numbered in order of creation, busy while a request
// uses it and free afterwards until its expiry. A free record keeps its open
// connection for the next request to the same place.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/run_loop.h"
#include "platform/network/connection.h"
#include "platform/network/url.h"

namespace pv {

struct ConnectionRecord {
    long id = 0;
    std::string host;
    int port = 0;  // the URL's explicit port, 0 when none
    std::string scheme;
    std::optional<std::uint64_t> request;  // absent while free
    std::optional<RunLoop::Clock::time_point> expires;
    std::shared_ptr<net::Connection> idle;  // the connection, while free

    bool leadsTo(const Url& url) const {
        return host == url.host() && scheme == url.scheme() && port == url.port().value_or(0);
    }
    // A connection is driven by the run loop it was opened on; a request on
    // another loop cannot take it over.
    bool canServe(const boost::asio::io_context& io) const { return !idle || &idle->context() == &io; }
};

class ConnectionPool {
public:
    using TimePoint = RunLoop::Clock::time_point;
    static ConnectionPool& shared();

    // Drops free records whose time is up, closing their connections.
    void expire(TimePoint now);
    // The record a request on the loop of `io` uses for the URL: its own when
    // it still leads there and has not expired, else the last free one that
    // does and whose connection (if any) is on that loop, else a new one. The
    // record is then the request's.
    std::shared_ptr<ConnectionRecord> choose(std::shared_ptr<ConnectionRecord> current, const Url& url,
                                             std::uint64_t requestID, TimePoint now, const boost::asio::io_context& io);
    // Closes and drops the free connections opened on the loop of `io`, which
    // is about to end (the loop of a thread that ends).
    void dropConnectionsOn(const boost::asio::io_context& io);
    // A record of the request's own, outside the pool (a handshake that
    // binds a connection); current is kept when it leads there.
    std::shared_ptr<ConnectionRecord> own(std::shared_ptr<ConnectionRecord> current, const Url& url,
                                          std::uint64_t requestID);
    // The record's open connection, taken for a new exchange.
    std::shared_ptr<net::Connection> takeConnection(ConnectionRecord& record);
    // The request is done with the record: free until the expiry, with the
    // connection (when it can carry another exchange).
    void release(ConnectionRecord& record, TimePoint expires, std::shared_ptr<net::Connection> connection);
    // The record leaves the pool (its connection failed, or a retry abandons it).
    void remove(const std::shared_ptr<ConnectionRecord>& record);
    // The same, only while the request still holds the record.
    void abandon(const std::shared_ptr<ConnectionRecord>& record, std::uint64_t requestID);
    std::uint64_t nextRequestID();
    std::size_t count() const;

private:
    std::shared_ptr<ConnectionRecord> makeRecord(const Url& url);
    static void closeIdle(ConnectionRecord& record);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ConnectionRecord>> records_;
    long nextConnectionNumber_ = 0;
    std::uint64_t nextRequestID_ = 0;
};

}  // namespace pv
