// Loss feedback between the two ends of a call's RTP stream ("rtpsta"): the
// report and reply datagrams, the receive-side counting with duplicate drop,
// and the smoothing and hysteresis that switch redundant sending on and off.
// Plain state with no I/O; the media-transport adapter drives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pv::rtpsta {

inline constexpr std::uint16_t kMagic = 23122;  // bytes 0x52 0x5A on the wire
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kReportSize = 24;
inline constexpr std::size_t kReplySize = 10;
inline constexpr std::size_t kMinSize = 10;
inline constexpr unsigned kFramesPerReport = 50;
inline constexpr int kBeginLoss = 6;  // percent, smoothed
inline constexpr int kStopLoss = 2;
// A jump beyond this many sequence numbers is a restart of the sender's
// numbering (as the stack's own RTP session treats it), not a loss.
inline constexpr int kMaxSequenceJump = 3000;

enum class Type : std::uint8_t { Reply = 0, Report = 1 };

struct Counts {
    std::uint32_t received = 0;
    std::uint32_t lost = 0;
    std::uint32_t duplicates = 0;
};

using Report = std::array<std::uint8_t, kReportSize>;
using Reply = std::array<std::uint8_t, kReplySize>;

// Fields are little-endian; the duplicate count is capped at the received one.
Report buildReport(std::uint16_t transactionId, const Counts& totals);
// The reply to a report: its first eight bytes with the type set to reply.
Reply buildReply(const std::uint8_t* report);

// Whether a datagram is ours rather than RTP: at least 10 bytes, the magic and version 1.
bool isRtpsta(const std::uint8_t* data, std::size_t size);
// The counters a full report carries (size checked by the caller).
Counts reportCounts(const std::uint8_t* report);

// The next transaction id, process-wide: 1 for the first report.
std::uint16_t nextTransactionId();

// Redundant sending ("transmission enhancement"). States: 3 not doubling,
// 0 doubling since this report, 1 doubling, 2 stopped with this report.
class Enhancement {
public:
    enum Change { None, Began, Stopped };
    struct Outcome {
        unsigned currentLoss;
        int smoothedLoss;
        Change change;
    };
    // Applies a report of the peer: smooths its loss and moves the state.
    Outcome onReport(const Counts& reported);
    int state() const { return state_; }
    int smoothedLoss() const { return avgLoss_; }
    bool doubling() const { return state_ == 0 || state_ == 1; }

private:
    int state_ = 3;
    int avgLoss_ = 0;
};

// Receive-side sequence tracking: a ring of the last five sequence numbers
// for duplicate drop, and the gaps counted as losses.
class SequenceTracker {
public:
    enum Verdict { Counted, Duplicate };
    // Adds the packet's losses (gap before it) to `lost` unless it is a duplicate.
    Verdict onPacket(std::uint16_t seq, std::uint32_t* lost);
    std::uint32_t packets() const { return packets_; }

private:
    std::array<std::uint16_t, 5> ring_{};
    unsigned index_ = 0;
    std::uint16_t last_ = 0;
    std::uint32_t packets_ = 0;
};

// The counts since the last report and their totals since the last reply.
// The receive thread counts and clears the totals; the sending thread folds
// the counts into the totals for each report. One small lock, taken per
// packet, keeps every count.
class Counters {
public:
    void addReceived(std::uint32_t lost);
    void addDuplicate();
    // Folds the current counts into the totals and returns the totals.
    Counts foldForReport();
    void clearTotals();
    Counts totals() const;

private:
    mutable std::mutex mutex_;
    Counts current_;
    Counts totals_;
};

}  // namespace pv::rtpsta
