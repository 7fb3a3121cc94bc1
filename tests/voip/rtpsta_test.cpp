// Loss reports, their smoothing and the receive-side counting.
#include <gtest/gtest.h>

#include <vector>

#include "voip/extended_codec.h"
#include "voip/rtpsta.h"

namespace pv::rtpsta {
namespace {

TEST(Rtpsta, ReportAndReplyLayout) {
    const Report r = buildReport(1, Counts{100, 7, 300});
    const std::vector<std::uint8_t> head(r.begin(), r.begin() + 12);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x52, 0x5A, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 14, 0, 0, 0}));
    const Counts c = reportCounts(r.data());
    EXPECT_EQ(c.received, 100u);
    EXPECT_EQ(c.lost, 7u);
    EXPECT_EQ(c.duplicates, 100u);  // capped at the received count
    const Reply reply = buildReply(r.data());
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.end()),
              (std::vector<std::uint8_t>{0x52, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0}));
    // A 9-byte datagram, one byte short of the reply, is refused, and so is one that differs in
    // its third byte.
    EXPECT_TRUE(isRtpsta(reply.data(), reply.size()));
    EXPECT_FALSE(isRtpsta(reply.data(), 9));
    std::uint8_t otherVersion[10] = {0x52, 0x5A, 0x02, 0x00};
    EXPECT_FALSE(isRtpsta(otherVersion, sizeof otherVersion));
}

// Steady 10 % loss raises the smoothed loss one step per report, from 2 to 6. Doubling starts only
// with the fifth report, and the state stays 0.
TEST(Rtpsta, TenPercentLossBeginsDoublingWithTheFifthReport) {
    Enhancement e;
    std::vector<int> smoothed;
    for (int i = 0; i < 5; ++i) {
        const auto o = e.onReport(Counts{90, 10, 0});
        smoothed.push_back(o.smoothedLoss);
        EXPECT_EQ(o.change, i == 4 ? Enhancement::Began : Enhancement::None) << i;
    }
    EXPECT_EQ(smoothed, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(e.state(), 0);
    EXPECT_TRUE(e.doubling());
    // Doubled sending: (100 + 0 - 80) * 50 / 100 = 10 % per copy.
    e.onReport(Counts{50, 0, 0});  // state 0 -> 1
    EXPECT_EQ(e.state(), 1);
    EXPECT_EQ(e.onReport(Counts{100, 0, 80}).currentLoss, 10u);
}

TEST(Rtpsta, LowLossStopsDoublingAndNextHighLossBeginsAgain) {
    Enhancement e;
    while (!e.doubling()) e.onReport(Counts{50, 50, 0});
    // Half the packets lost turns doubling on. Then loss-free reports must bring the smoothed loss
    // down to kStopLoss, which takes more than one report.
    int reports = 0;
    while (e.doubling()) {
        const auto o = e.onReport(Counts{100, 0, 0});
        ++reports;
        if (!e.doubling()) EXPECT_EQ(o.change, Enhancement::Stopped);
    }
    EXPECT_LE(e.smoothedLoss(), kStopLoss);
    EXPECT_EQ(e.state(), 2);
    EXPECT_GT(reports, 1);
    e.onReport(Counts{0, 0, 0});  // no traffic: loss 0
    EXPECT_EQ(e.state(), 3);
}

TEST(Rtpsta, AbsurdCountsNeitherWrapNorExceedAHundredPercent) {
    Enhancement e;
    while (e.state() != 1) e.onReport(Counts{0, 100, 0});
    // In state 1, duplicates beyond the received count give 0 rather than an unsigned wrap, and
    // loss alone is capped at 100.
    EXPECT_EQ(e.onReport(Counts{10, 0, 4000000000u}).currentLoss, 0u);
    EXPECT_EQ(e.onReport(Counts{0, 4000000000u, 0}).currentLoss, 100u);
    // Equal received and lost counts at the 32-bit maximum must still come out as half, 50.
    EXPECT_EQ(e.onReport(Counts{0xFFFFFFFFu, 0xFFFFFFFFu, 0}).currentLoss, 50u);
}

TEST(Rtpsta, GapsCountAsLossAndRecentRepeatsAsDuplicates) {
    SequenceTracker t;
    std::uint32_t lost = 0;
    for (std::uint16_t seq : {10, 12, 11, 13}) EXPECT_EQ(t.onPacket(seq, &lost), SequenceTracker::Counted);
    EXPECT_EQ(lost, 2u);  // 11 missing at 12, late 11 adds nothing, 12 missing at 13
    // A second 12 is caught as a repeat of a recent number and leaves the loss count alone, and so
    // does the next in-order 14.
    EXPECT_EQ(t.onPacket(12, &lost), SequenceTracker::Duplicate);
    EXPECT_EQ(t.onPacket(14, &lost), SequenceTracker::Counted);
    EXPECT_EQ(lost, 2u);
}

TEST(Rtpsta, SequenceZeroMatchesAnUnusedSlotAndWrapIsNoLoss) {
    SequenceTracker t;
    std::uint32_t lost = 0;
    // A fresh tracker's slots start out as 0, so a first packet numbered 0 is reported as a
    // duplicate.
    EXPECT_EQ(t.onPacket(0, &lost), SequenceTracker::Duplicate);
    SequenceTracker w;
    // Going from 65535 to 1 crosses the wrap, so only the one number between counts as lost, not a
    // jump of 65534.
    for (std::uint16_t seq : {65534, 65535, 1, 2, 3, 4}) w.onPacket(seq, &lost);
    EXPECT_EQ(lost, 1u);  // only 0 is missing
}

TEST(Rtpsta, AbsurdSequenceJumpIsARestartNotALoss) {
    SequenceTracker t;
    std::uint32_t lost = 0;
    t.onPacket(100, &lost);
    // One past kMaxSequenceJump restarts the tracking with no loss. The next packet, four numbers
    // further on, loses the three numbers between.
    t.onPacket(100 + kMaxSequenceJump + 1, &lost);
    EXPECT_EQ(lost, 0u);
    t.onPacket(100 + kMaxSequenceJump + 5, &lost);
    EXPECT_EQ(lost, 3u);
}

TEST(Rtpsta, ReplyClearsTotalsSoTheNextReportCarriesOnlyNewCounts) {
    Counters c;
    c.addReceived(1);
    c.addDuplicate();
    // Totals keep growing across folds until clearTotals. After it, a fold carries only what came
    // in since, with duplicates back to 0.
    Counts t = c.foldForReport();
    EXPECT_EQ(t.received, 1u);
    c.addReceived(0);
    t = c.foldForReport();  // no reply in between: totals grow
    EXPECT_EQ(t.received, 2u);
    EXPECT_EQ(t.lost, 1u);
    c.clearTotals();
    c.addReceived(0);
    t = c.foldForReport();
    EXPECT_EQ(t.received, 1u);
    EXPECT_EQ(t.lost, 0u);
    EXPECT_EQ(t.duplicates, 0u);
}

// Hands back one byte at the given offset into the user buffer, so the test can see that both the
// user data and the offset reached the callback.
void fakePeek(void* user, unsigned offset, const pj_uint8_t** frame, pj_size_t* size) {
    *frame = static_cast<const pj_uint8_t*>(user) + offset;
    *size = 1;
}

TEST(ExtendedCodec, LookAheadIsSetPerCodecInstanceAndCleared) {
    pjmedia_codec a{}, b{};
    static const pj_uint8_t bytes[] = {7, 8};
    EXPECT_EQ(pjmedia_codec_ext_get(&a).peek_frame, nullptr);
    pjmedia_codec_ext_set(&a, &fakePeek, const_cast<pj_uint8_t*>(bytes));
    const pjmedia_codec_ext ext = pjmedia_codec_ext_get(&a);
    ASSERT_NE(ext.peek_frame, nullptr);
    const pj_uint8_t* f = nullptr;
    pj_size_t n = 0;
    ext.peek_frame(ext.peek_user_data, 1, &f, &n);
    EXPECT_EQ(*f, 8);
    // Setting the look-ahead on a leaves b untouched, because it belongs to the codec instance it
    // was set on.
    EXPECT_EQ(pjmedia_codec_ext_get(&b).peek_frame, nullptr);
    pjmedia_codec_ext_clear(&a);
    EXPECT_EQ(pjmedia_codec_ext_get(&a).peek_frame, nullptr);
}

}  // namespace
}  // namespace pv::rtpsta
