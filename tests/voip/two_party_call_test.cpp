// Two softphones talk through the relay: this process is phone A, a
// parlavox-sip-peer process is phone B; SIP goes through the scrambling relay
// and RTP through its media leg, which can lose packets.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "peers/sip_peer/sip_peer.h"
#include "peers/sip_relay/loopback_udp.h"
#include "peers/sip_relay/media_relay.h"
#include "platform/audio/audio_unit.h"
#include "platform/audio/wav_file.h"
#include "core/run_loop.h"
#include "sip_fixture.h"
#include "synthetic_speech.h"
#include "voip/audio_device.h"
#include "voip/loss_feedback_transport.h"
#include "voip/bridge_internal.h"
#include "voip/rtpsta.h"
#include "voip/sable_codec.h"
#include "voip/stack_defaults.h"

namespace pv::test {
namespace {

constexpr int kConfirmed = 5;
constexpr unsigned kRate = 8000;

class TwoPhones : public SipFixture {
protected:
    void SetUp() override {
        SipFixture::SetUp();
        dir_ = home_.path();
        // A talks at 180 Hz, B at 120 Hz; both for longer than any call here.
        WavAudio a, b;
        a.samples = syntheticSpeech(kRate * 40, 180, 9000, kRate, 3);
        b.samples = syntheticSpeech(kRate * 40, 120, 9000, kRate, 5);
        bSpeech_ = b.samples;
        ASSERT_TRUE(writeWavFile((dir_ / "a_in.wav").string(), a));
        ASSERT_TRUE(writeWavFile((dir_ / "b_in.wav").string(), b));
        audio::useFileBackend({(dir_ / "a_in.wav").string(), (dir_ / "a_out.wav").string(), true, 160});
        setSetting("enableSABLE", false);
        setSetting("enableG729", false);
        setSetting("enableGSM", false);
        setSetting("enableEC", false);
        relay_.setMessageFilter([this](const std::string& m, bool fromPhone) { return media_.rewrite(m, fromPhone); });
        loss_feedback::resetStats();
        audio_device::resetStats();
    }

    // Starts B, then A calls it through the relay and waits for the answer.
    void call(bool peerOffersSable = false) {
        SipPeer::Options b;
        b.line = "2002";
        b.callsFrom = "127.0.0.1:" + std::to_string(relay_.managerSidePort());
        b.autoAnswer = true;
        b.audioIn = (dir_ / "b_in.wav").string();
        b.audioOut = (dir_ / "b_out.wav").string();
        b.settings = {{"boundAddr", "127.0.0.1"}, {"enableICE", "false"}, {"enableEC", "false"}, {"enableGSM", "false"},
                      {"enableSABLE", peerOffersSable ? "true" : "false"}};
        peer_ = std::make_unique<SipPeer>(std::move(b));
        const int port = peer_->port();
        ASSERT_GT(port, 0) << peer_->log();
        relay_.setManagerPort(static_cast<std::uint16_t>(port));
        startStack();
        pjsua_acc_config cfg;
        sip_acc_config_default(&cfg);
        cfg.id = pj_str(const_cast<char*>("sip:1001@127.0.0.1"));
        cfg.rtp_cfg = sip_rtp_config();  // media on loopback
        cfg.transport_id = 0;
        ASSERT_EQ(pjsua_acc_add(&cfg, PJ_TRUE, &acc_), PJ_SUCCESS);
        const std::string uri = "sip:2002@127.0.0.1:" + std::to_string(relay_.phoneSidePort());
        ASSERT_EQ(sip_dial_with_uri(acc_, uri.c_str(), nullptr, &call_), PJ_SUCCESS);
        ASSERT_TRUE(waitForCallState(kConfirmed));
    }

    bool runFor(std::uint64_t frames, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const std::uint64_t until = audio_device::stats().framesPlayed + frames;
        return runUntil([&] { return audio_device::stats().framesPlayed >= until; }, timeout);
    }

    std::filesystem::path dir_;
    std::vector<std::int16_t> bSpeech_;
    MediaRelay media_;
    std::unique_ptr<SipPeer> peer_;

    // Ends the other phone; one that crashed or reported a race fails the test.
    std::string finishPeer() {
        std::string stats = peer_->finish();
        EXPECT_EQ(peer_->exitStatus(), 0) << "the SIP peer did not end cleanly\n" << peer_->log();
        return stats;
    }
};

// Loudness of each 10 ms block.
std::vector<std::int16_t> envelope(const std::vector<std::int16_t>& s) {
    const std::size_t block = 80;
    std::vector<std::int16_t> e(s.size() / block);
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = static_cast<std::int16_t>(std::sqrt(energy(s.data() + i * block, block) / block));
    return e;
}

// Every lag at which all of a lies within b.
std::size_t wholeOverlapLags(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    return b.size() > a.size() ? b.size() - a.size() : 0;
}

// Where the spoken signal begins in the recording, in samples: the best
// match of the first three seconds' 10 ms loudness envelopes, searched over
// the whole recording (it begins with the ring-back, which lasts as long as
// the call takes to set up).
std::size_t speechStart(const std::vector<std::int16_t>& spoken, const std::vector<std::int16_t>& heard) {
    const auto es = envelope(spoken), eh = envelope(heard);
    const std::vector<std::int16_t> head(es.begin(), es.begin() + std::min<std::size_t>(es.size(), 300));
    std::size_t lag = 0;
    delayCompensatedCorrelation(head, eh, wholeOverlapLags(head, eh), &lag);
    return lag * 80;
}

// How well two seconds of the spoken signal (from its second second on)
// match the recording sample by sample. A jitter buffer stretches or drops
// a frame now and then, more often on a busy machine, so the stretch is
// matched in 100 ms pieces, each within three frames of where the piece
// before it was found; the correlation is that of all pieces together.
double bestMatch(const std::vector<std::int16_t>& spoken, const std::vector<std::int16_t>& heard) {
    const std::size_t start = speechStart(spoken, heard);
    std::printf("heard %zu samples, B's speech starts about %zu samples in\n", heard.size(), start);
    const std::size_t piece = kRate / 10, reach = 3 * 160, from = kRate;
    long drift = 0;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < 20; ++k) {
        const std::int16_t* a = spoken.data() + from + k * piece;
        const double xx = energy(a, piece);
        const long expected = static_cast<long>(start + from + k * piece) + drift;
        const long first = std::max(0L, expected - static_cast<long>(reach));
        if (first + static_cast<long>(piece + 2 * reach) > static_cast<long>(heard.size())) return 0;
        double best = -2, bestAb = 0, bestBb = 0;
        long found = expected;
        for (long at = first; at <= expected + static_cast<long>(reach); ++at) {
            double xy = 0, yy = 0;
            for (std::size_t i = 0; i < piece; ++i) {
                xy += double(a[i]) * heard[static_cast<std::size_t>(at) + i];
                yy += double(heard[static_cast<std::size_t>(at) + i]) * heard[static_cast<std::size_t>(at) + i];
            }
            const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
            if (c > best) {
                best = c;
                bestAb = xy;
                bestBb = yy;
                found = at;
            }
        }
        // A pause tells nothing about where the next piece is.
        if (best > 0.5) drift += found - expected;
        ab += bestAb;
        aa += xx;
        bb += bestBb;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// How much of the heard signal's voiced stretches carry the talker's pitch:
// the share of loud 30 ms windows whose strongest periodicity is within 12%
// of the spoken pitch (which glides by 10%).
double pitchAgreement(const std::vector<std::int16_t>& heard, double pitchHz) {
    const std::size_t window = 240;
    const int lo = static_cast<int>(kRate / (pitchHz * 1.12)), hi = static_cast<int>(kRate / (pitchHz * 0.88));
    int loud = 0, agreeing = 0;
    for (std::size_t at = 0; at + window + 200 <= heard.size(); at += window) {
        const double e = energy(heard.data() + at, window);
        if (e / window < 500.0 * 500.0) continue;
        ++loud;
        int best = 0;
        double bestC = -1;
        for (int lag = 30; lag <= 200; ++lag) {
            double ab = 0, bb = 0;
            for (std::size_t i = 0; i < window; ++i) {
                ab += double(heard[at + i]) * heard[at + i + lag];
                bb += double(heard[at + i + lag]) * heard[at + i + lag];
            }
            const double c = bb > 0 ? ab / std::sqrt(e * bb) : 0;
            if (c > bestC) {
                bestC = c;
                best = lag;
            }
        }
        if (best >= lo && best <= hi) ++agreeing;
    }
    return loud ? static_cast<double>(agreeing) / loud : 0;
}

// The correlation of the 10 ms loudness envelopes of what was spoken and what
// was heard, after the heard one is aligned: the syllables come through.
double envelopeMatch(const std::vector<std::int16_t>& spoken, const std::vector<std::int16_t>& heard) {
    const auto es = envelope(spoken), eh = envelope(heard);
    if (es.size() < 500) return 0;
    const std::vector<std::int16_t> part(es.begin() + 100, es.begin() + 400);  // seconds 1 to 4
    return delayCompensatedCorrelation(part, eh, wholeOverlapLags(part, eh));
}

TEST_F(TwoPhones, SpeechFromOneComesOutOfTheOther) {
    call();
    ASSERT_TRUE(runFor(6 * 50));  // six seconds of call
    sip_hangup(&call_);
    ASSERT_TRUE(waitForCallState(6));
    sip_cleanup(config());
    finishPeer();
    const WavResult heard = readWavFile((dir_ / "b_out.wav").string());
    ASSERT_TRUE(heard.audio) << heard.error;
    const WavResult aHeard = readWavFile((dir_ / "a_out.wav").string());
    ASSERT_TRUE(aHeard.audio) << aHeard.error;
    const double c = bestMatch(bSpeech_, aHeard.audio->samples);
    std::printf("B's speech at A: correlation %.2f (relay: %llu to A, %llu to B; A port %u, B port %u)\n", c,
                static_cast<unsigned long long>(media_.towardA().forwarded),
                static_cast<unsigned long long>(media_.towardB().forwarded), media_.phoneARtpPort(), media_.phoneBRtpPort());
    // Measured 0.99 to 1.00 on a busy machine (0.87 to 0.96 when the two
    // seconds were matched whole).
    EXPECT_GT(c, 0.6);
    EXPECT_GT(loss_feedback::stats().reportsSent, 2u);
    EXPECT_GT(loss_feedback::stats().reportsReceived, 2u);
    EXPECT_GT(loss_feedback::stats().repliesReceived, 2u);
    EXPECT_EQ(loss_feedback::stats().lostCounted, 0u);
}

// Our G.729 first in A's order: both phones know it, so the call uses it
// under its private name, and speech gets through it both ways.
TEST_F(TwoPhones, OurG729CarriesTheCallWhenItComesFirst) {
    setSetting("enableG729", true);
    setSetting("enableG711a", false);
    call();
    pjsua_stream_info info;
    ASSERT_EQ(pjsua_call_get_stream_info(call_, 0, &info), PJ_SUCCESS);
    const pj_str_t& name = info.info.aud.fmt.encoding_name;
    EXPECT_EQ(std::string(name.ptr, name.slen), "PV-G729A");
    EXPECT_GE(info.info.aud.fmt.pt, 96u);
    ASSERT_TRUE(runFor(6 * 50));
    sip_hangup(&call_);
    ASSERT_TRUE(waitForCallState(6));
    sip_cleanup(config());
    finishPeer();
    const WavResult aHeard = readWavFile((dir_ / "a_out.wav").string());
    ASSERT_TRUE(aHeard.audio) << aHeard.error;
    // A low-rate codec keeps loudness and pitch, not the waveform itself:
    // measured 0.95 to 0.99 and 81% to 87% on a busy machine.
    const auto& heard = aHeard.audio->samples;
    const double loudness = envelopeMatch(bSpeech_, heard);
    // Pitch in what A heard of B, not in the ring-back before it.
    const std::vector<std::int16_t> ofB(heard.begin() + static_cast<long>(std::min(heard.size(), speechStart(bSpeech_, heard))),
                                        heard.end());
    const double pitch = pitchAgreement(ofB, 120);
    std::printf("B's speech at A through G.729A: envelope correlation %.2f, pitch kept in %.0f%% of loud windows\n",
                loudness, 100 * pitch);
    EXPECT_GT(loudness, 0.8);
    EXPECT_GT(pitch, 0.7);
}

TEST_F(TwoPhones, RedundancyFollowsTheLossAndHalvesWhatIsLost) {
    call();
    media_.setLoss(10);
    // B's reports tell A of its loss: A doubles from the fifth report on; B
    // does the same, and A sees the copies.
    ASSERT_TRUE(runUntil([] { return loss_feedback::stats().enhancementBegan >= 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(runUntil([] { return loss_feedback::stats().duplicatesDropped > 20; }, std::chrono::seconds(30)));
    // Loss seen by A before and while B sends twice, over the same span.
    auto window = [&] {
        const auto s0 = loss_feedback::stats();
        EXPECT_TRUE(runFor(5 * 50));
        const auto s1 = loss_feedback::stats();
        return std::pair{s1.lostCounted - s0.lostCounted, s1.packetsCounted - s0.packetsCounted};
    };
    const auto [lostDoubled, packetsDoubled] = window();
    const double doubled = static_cast<double>(lostDoubled) / static_cast<double>(lostDoubled + packetsDoubled);
    const auto dropped = media_.towardA().dropped;
    const auto sent = media_.towardA().forwarded + dropped;
    const double raw = static_cast<double>(dropped) / static_cast<double>(sent);
    std::printf("relay dropped %.1f%% of RTP; A lost %.1f%% of frames while B doubled\n", 100 * raw, 100 * doubled);
    EXPECT_LT(doubled, raw / 2);
    EXPECT_GT(raw, 0.05);

    // No more loss: doubling stops.
    media_.setLoss(0);
    ASSERT_TRUE(runUntil([] { return loss_feedback::stats().enhancementStopped >= 1; }, std::chrono::seconds(30)));
    EXPECT_LE(loss_feedback::stats().smoothedLoss, rtpsta::kStopLoss);
    const std::string bStats = finishPeer();
    std::printf("B: %s\n", bStats.c_str());
}

// Both phones offer SABLE: the call is coded in it, speech gets across, and
// packets lost on the way are rebuilt from the redundant copy that the next
// packet carries.
TEST_F(TwoPhones, SableCarriesSpeechAndItsRedundancyRebuildsLostPackets) {
    setSetting("enableSABLE", true);
    pjmedia_codec_sable_reset_stats();
    call(/*peerOffersSable=*/true);
    media_.setLoss(8);
    ASSERT_TRUE(runUntil([] { return pjmedia_codec_sable_get_stats().recoveredFromCopy >= 3; },
                         std::chrono::seconds(40)));
    media_.setLoss(0);
    ASSERT_TRUE(runFor(4 * 50));
    sip_hangup(&call_);
    ASSERT_TRUE(waitForCallState(6));
    sip_cleanup(config());
    finishPeer();
    const auto stats = pjmedia_codec_sable_get_stats();
    std::printf("SABLE at A: %llu sent, %llu decoded, %llu rebuilt from copies, %llu concealed\n", stats.encoded,
                stats.decoded, stats.recoveredFromCopy, stats.concealed);
    EXPECT_GT(stats.encoded, 100u);
    EXPECT_GT(stats.decoded, 100u);
    const WavResult aHeard = readWavFile((dir_ / "a_out.wav").string());
    ASSERT_TRUE(aHeard.audio) << aHeard.error;
    // A low-rate codec keeps the envelope and pitch of speech rather than
    // every sample, and losses may shift the timing a little: compare the
    // syllables (10 ms energy envelopes) of what B said and what A heard.
    const auto spoken = envelope(bSpeech_), heard = envelope(aHeard.audio->samples);
    const std::vector<std::int16_t> head(spoken.begin(), spoken.begin() + 300);
    const double c = delayCompensatedCorrelation(head, heard, wholeOverlapLags(head, heard));
    std::printf("B's syllables at A through SABLE: correlation %.2f\n", c);
    EXPECT_GT(c, 0.8);
}

// A's sound is ALSA's null device (a machine without a sound card): the
// call sets up, RTP flows both ways at the pace of real time, B hears A's
// silence, and hang-up ends the call on both sides.
TEST_F(TwoPhones, ASideOnAlsaNullDeviceTalksInSilence) {
    audio::useAlsaBackend("null");
    // Silence is sent frame by frame rather than suppressed, so what A's
    // device records is seen on the wire.
    setSetting("disableVad", true);
    const auto begin = std::chrono::steady_clock::now();
    call();
    EXPECT_FALSE(audio_device::stats().silentFallback);
    ASSERT_TRUE(runFor(3 * 50));  // three seconds, clocked by the null device
    // What A's stream sent and was handed (its own statistics are not
    // readable while the call runs).
    const auto stat = loss_feedback::stats();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("A on ALSA null: %llu RTP packets sent, %llu received in %.1f s\n",
                static_cast<unsigned long long>(stat.packetsSent), static_cast<unsigned long long>(stat.packetsCounted),
                elapsed);
    EXPECT_GT(stat.packetsSent, 100u);
    EXPECT_GT(stat.packetsCounted, 100u);
    // One packet per 20 ms frame: a device running ahead of real time would
    // flood the call.
    EXPECT_LT(stat.packetsSent, elapsed * 50 * 1.2 + 20);
    sip_hangup(&call_);
    ASSERT_TRUE(waitForCallState(6));
    EXPECT_TRUE(peer_->waitForCallState(6)) << peer_->log();
    sip_cleanup(config());
    const std::string bStats = finishPeer();
    std::printf("B: %s\n", bStats.c_str());
    unsigned long long bReceived = 0;
    ASSERT_EQ(std::sscanf(bStats.c_str(), "stats %llu", &bReceived), 1) << bStats;
    EXPECT_GT(bReceived, 100u);
    const WavResult bHeard = readWavFile((dir_ / "b_out.wav").string());
    ASSERT_TRUE(bHeard.audio) << bHeard.error;
    const auto& heard = bHeard.audio->samples;
    EXPECT_GT(heard.size(), 2u * kRate);
    const int loudest = heard.empty() ? 0 : std::abs(*std::max_element(heard.begin(), heard.end(), [](auto x, auto y) {
        return std::abs(int(x)) < std::abs(int(y));
    }));
    EXPECT_LE(loudest, 16);  // G.711's silence is 0 (mu-law) or 8 (A-law)
}

TEST_F(TwoPhones, AReportFromAnotherAddressIsRefused) {
    call();
    ASSERT_TRUE(runFor(50));
    const auto before = loss_feedback::stats();
    // A report of heavy loss from an address the call does not talk to.
    std::uint16_t strangerPort = 0;
    const int stranger = bindLoopbackUdp(strangerPort);
    const rtpsta::Report report = rtpsta::buildReport(7, rtpsta::Counts{0, 1000, 0});
    sendToLoopback(stranger, media_.phoneARtpPort(), report.data(), report.size());
    ::close(stranger);
    ASSERT_TRUE(runUntil([&] { return loss_feedback::stats().refused > before.refused; }));
    EXPECT_EQ(loss_feedback::stats().smoothedLoss, 0);
    ASSERT_TRUE(runFor(50));
    EXPECT_EQ(loss_feedback::stats().lostCounted, 0u);
}

}  // namespace
}  // namespace pv::test
