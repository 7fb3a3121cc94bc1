/*
 * Keeps every pooled record in one list under mutex_. A request gets a record from choose (or an
 * unpooled one from own), takes its open connection with takeConnection, and then hands it back
 * with release or drops it with remove or abandon. A record counts as busy while request is set,
 * and only free records are reused, expired or closed here.
 */
#include "http/connection_pool.h"

#include <algorithm>

namespace pv {

ConnectionPool& ConnectionPool::shared() {
    // Allocated once and never deleted, so no destructor runs at exit.
    static auto* pool = new ConnectionPool;
    return *pool;
}

std::shared_ptr<ConnectionRecord> ConnectionPool::makeRecord(const Url& url) {
    auto record = std::make_shared<ConnectionRecord>();
    // Reached only from choose and own, both under mutex_. Ids start at 1.
    record->id = ++nextConnectionNumber_;
    record->host = url.host();
    record->port = url.port().value_or(0);
    record->scheme = url.scheme();
    return record;
}

// Connections leave the pool closed under its lock: once a loop has dropped
// its own (its thread ending), no other thread is still closing one of them.
void ConnectionPool::expire(TimePoint now) {
    std::lock_guard lock(mutex_);
    std::erase_if(records_, [&](const std::shared_ptr<ConnectionRecord>& r) {
        // Busy records and records without an expiry stay. A record whose expiry equals now goes.
        if (r->request || !r->expires || *r->expires > now) return false;
        closeIdle(*r);
        return true;
    });
}

std::shared_ptr<ConnectionRecord> ConnectionPool::choose(std::shared_ptr<ConnectionRecord> current, const Url& url,
                                                         std::uint64_t requestID, TimePoint now,
                                                         const boost::asio::io_context& io) {
    std::lock_guard lock(mutex_);
    if (current && !current->leadsTo(url)) current.reset();
    // Here only an expiry strictly before now drops the caller's record.
    if (current && current->expires && *current->expires < now) {
        std::erase(records_, current);
        current.reset();
    }
    // The search does not stop at a match: with records 3 and 7 both free for the host, 7 is
    // taken.
    if (!current) {
        for (const auto& r : records_)
            if (!r->request && r->leadsTo(url) && r->canServe(io)) current = r;
    }
    if (!current) {
        current = makeRecord(url);
        records_.push_back(current);
    }
    // Setting request marks the record busy, so later calls to choose skip it until release or
    // remove.
    current->request = requestID;
    return current;
}

void ConnectionPool::dropConnectionsOn(const boost::asio::io_context& io) {
    std::lock_guard lock(mutex_);
    std::erase_if(records_, [&](const std::shared_ptr<ConnectionRecord>& r) {
        // Only free records that hold a connection opened on that loop are dropped.
        if (r->request || !r->idle || !r->canServe(io)) return false;
        closeIdle(*r);
        return true;
    });
}

std::shared_ptr<ConnectionRecord> ConnectionPool::own(std::shared_ptr<ConnectionRecord> current, const Url& url,
                                                      std::uint64_t requestID) {
    std::lock_guard lock(mutex_);
    // The new record is not added to records_, so choose never hands it to another request.
    if (!current || !current->leadsTo(url)) current = makeRecord(url);
    current->request = requestID;
    return current;
}

std::shared_ptr<net::Connection> ConnectionPool::takeConnection(ConnectionRecord& record) {
    std::lock_guard lock(mutex_);
    // Moves the connection out: the record's idle is then empty, and a second call returns null.
    return std::move(record.idle);
}

void ConnectionPool::release(ConnectionRecord& record, TimePoint expires, std::shared_ptr<net::Connection> connection) {
    std::lock_guard lock(mutex_);
    record.request.reset();
    record.expires = expires;
    record.idle = std::move(connection);
}

void ConnectionPool::remove(const std::shared_ptr<ConnectionRecord>& record) {
    std::lock_guard lock(mutex_);
    record->request.reset();
    closeIdle(*record);
    std::erase(records_, record);
}

void ConnectionPool::closeIdle(ConnectionRecord& record) {
    if (!record.idle) return;
    record.idle->close();
    record.idle.reset();
}

void ConnectionPool::abandon(const std::shared_ptr<ConnectionRecord>& record, std::uint64_t requestID) {
    {
        std::lock_guard lock(mutex_);
        // The check and the removal take the lock separately, because remove locks mutex_ itself
        // and the mutex is not recursive.
        if (record->request != requestID) return;
    }
    remove(record);
}

std::uint64_t ConnectionPool::nextRequestID() {
    std::lock_guard lock(mutex_);
    return ++nextRequestID_;
}

std::size_t ConnectionPool::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

}  // namespace pv
