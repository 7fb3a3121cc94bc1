/*
 * Encodes and decodes rtpsta datagrams in little-endian order and keeps the receive-side state. It
 * drops duplicates by checking the last five sequence numbers and counts losses from gaps.
 * Mutex-guarded counters are folded into totals for each report, and each peer report drives the
 * enhancement state machine.
 */
#include "voip/rtpsta.h"

#include <algorithm>
#include <atomic>

namespace pv::rtpsta {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::atomic<std::uint16_t> gTransactionId{0};

}  // namespace

// The layout is magic, version, a zero byte, type, transaction id, 14, zero, then received, lost
// and duplicates as 32-bit fields at offsets 12, 16 and 20.
Report buildReport(std::uint16_t transactionId, const Counts& totals) {
    Report r{};
    put16(&r[0], kMagic);
    put16(&r[2], kVersion);
    r[4] = 0;
    r[5] = static_cast<std::uint8_t>(Type::Report);
    put16(&r[6], transactionId);
    put16(&r[8], 14);
    put16(&r[10], 0);
    put32(&r[12], totals.received);
    put32(&r[16], totals.lost);
    put32(&r[20], std::min(totals.duplicates, totals.received));
    return r;
}

Reply buildReply(const std::uint8_t* report) {
    Reply r{};
    std::copy(report, report + 8, r.begin());
    r[5] = static_cast<std::uint8_t>(Type::Reply);
    return r;
}

bool isRtpsta(const std::uint8_t* data, std::size_t size) {
    return size >= kMinSize && get16(data) == kMagic && get16(data + 2) == kVersion;
}

Counts reportCounts(const std::uint8_t* report) {
    return Counts{get32(report + 12), get32(report + 16), get32(report + 20)};
}

std::uint16_t nextTransactionId() { return static_cast<std::uint16_t>(++gTransactionId); }

Enhancement::Outcome Enhancement::onReport(const Counts& c) {
    // 64-bit sums: a peer's counters are not trusted to stay small.
    const std::uint64_t sum = std::uint64_t{c.received} + c.lost;
    // This is the plain loss percentage: 95 received and 5 lost give 5.
    std::uint64_t current = sum ? c.lost * 100ull / sum : 0u;
    // While every packet goes twice, the loss per transmitted copy; a report
    // claiming more copies than were sent counts as no loss.
    if (c.duplicates != 0 && state_ == 1 && sum != 0) {
        const std::uint64_t copies = std::uint64_t{c.received} + 2ull * c.lost;
        // While doubling, each loss costs two copies: received 90, lost 10 and duplicates 80 give
        // 110 copies, and (110 - 80) * 50 / 100 = 15.
        current = copies > c.duplicates ? (copies - c.duplicates) * 50ull / sum : 0u;
    }
    current = std::min<std::uint64_t>(current, 100);
    // This is exponential smoothing with a weight of one fifth: starting from 0, a report of 10
    // percent gives 2.
    avgLoss_ = (static_cast<int>(current) + 4 * avgLoss_) / 5;

    Change change = None;
    switch (state_) {
    case 3:
        if (avgLoss_ >= kBeginLoss) state_ = 0, change = Began;
        break;
    case 0:
        // State 0 lasts for one report; the next report moves it to 1, unless the loss has already
        // dropped to the stop level.
        state_ = 1;
        if (avgLoss_ <= kStopLoss) state_ = 2, change = Stopped;
        break;
    case 1:
        if (avgLoss_ <= kStopLoss) state_ = 2, change = Stopped;
        break;
    case 2:
        // State 2 likewise lasts for one report before it returns to 3, or starts doubling again
        // at once.
        state_ = 3;
        if (avgLoss_ >= kBeginLoss) state_ = 0, change = Began;
        break;
    }
    return Outcome{static_cast<unsigned>(current), avgLoss_, change};
}

SequenceTracker::Verdict SequenceTracker::onPacket(std::uint16_t seq, std::uint32_t* lost) {
    if (std::find(ring_.begin(), ring_.end(), seq) != ring_.end()) return Duplicate;
    if (packets_ > 0) {
        // Taking the difference as signed 16-bit handles wrap-around: with last 65535 and seq 2, d
        // is 3, so two packets are lost. A negative d (reordering) or a jump above 3000 adds
        // nothing.
        const int d = static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - last_));
        if (d > 1 && d <= kMaxSequenceJump) *lost += static_cast<std::uint32_t>(d - 1);
    }
    // Duplicates return before this point, so they neither move last_ nor enter the ring.
    last_ = seq;
    ring_[index_] = seq;
    index_ = (index_ + 1) % ring_.size();
    ++packets_;
    return Counted;
}

void Counters::addReceived(std::uint32_t lost) {
    std::lock_guard lock(mutex_);
    ++current_.received;
    current_.lost += lost;
}

void Counters::addDuplicate() {
    std::lock_guard lock(mutex_);
    ++current_.duplicates;
}

Counts Counters::foldForReport() {
    std::lock_guard lock(mutex_);
    totals_.received += current_.received;
    totals_.lost += current_.lost;
    totals_.duplicates += current_.duplicates;
    // The current counts restart for the next report, while the totals keep growing until
    // clearTotals.
    current_ = Counts{};
    return totals_;
}

void Counters::clearTotals() {
    std::lock_guard lock(mutex_);
    totals_ = Counts{};
}

Counts Counters::totals() const {
    std::lock_guard lock(mutex_);
    return totals_;
}

}  // namespace pv::rtpsta
