// The compressed SIP datagram against the stack's own parse of the same
// message: compress + scramble and descramble + decompress of a typical
// INVITE and 200 OK, beside pjsip_parse_msg. Goal: a full round trip through
// the compressor costs no more than one parse (the wire format's own work,
// the dictionary matching and the scrambling, keeps it well above a tenth).
#include <benchmark/benchmark.h>
#include <pjsip.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "voip/sip_compressor.h"

namespace sc = pv::sip_compressor;

namespace {

// Case 0 of every benchmark below, chosen by message(0): a full request with a header block, a
// blank line and an SDP body after it.
const std::string kInvite =
    "INVITE sip:2002@192.0.2.10:6000 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.20:5061;rport;branch=z9hG4bKPj7d3b9f0c2a4e4b6d8f1a3c5e7b9d1f3a\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"13800138000\" <sip:1001@192.0.2.10>;tag=a81c1e6b5c9d4f2ab3e7d0c9f8e1a2b3\r\n"
    "To: <sip:2002@192.0.2.10>\r\n"
    "Contact: <sip:1001@192.0.2.20:5061;ob>\r\n"
    "Call-ID: 5f0e2d4c6b8a4c1e9f3d7b5a2c4e6f80\r\n"
    "CSeq: 9341 INVITE\r\n"
    "Allow: PRACK, INVITE, ACK, BYE, CANCEL, UPDATE, INFO, SUBSCRIBE, NOTIFY, REFER, MESSAGE, OPTIONS\r\n"
    "Supported: replaces, 100rel, timer, norefersub\r\n"
    "Session-Expires: 1800\r\n"
    "Min-SE: 90\r\n"
    "User-Agent: Lumatek Softphone iOS\r\n"
    "Message-Data: sina:1234567890\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length:   349\r\n"
    "\r\n"
    "v=0\r\n"
    "o=- 3916405312 3916405312 IN IP4 192.0.2.20\r\n"
    "s=pjmedia\r\n"
    "b=AS:84\r\n"
    "t=0 0\r\n"
    "a=X-nat:0\r\n"
    "m=audio 4000 RTP/AVP 8 3 0 120\r\n"
    "c=IN IP4 192.0.2.20\r\n"
    "b=TIAS:64000\r\n"
    "a=rtcp:4001 IN IP4 192.0.2.20\r\n"
    "a=sendrecv\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:3 GSM/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:120 telephone-event/8000\r\n"
    "a=fmtp:120 0-16\r\n"
    "a=ssrc:1540307553 cname:0f4b5c1a2e3d4f5a\r\n";

// Case 1, the answer to the INVITE above; it carries the same Via branch, From tag, Call-ID and
// CSeq, so both cases hold the same dialog identifiers.
const std::string kOk =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.0.2.20:5061;rport=5061;received=192.0.2.20;branch=z9hG4bKPj7d3b9f0c2a4e4b6d8f1a3c5e7b9d1f3a\r\n"
    "From: \"13800138000\" <sip:1001@192.0.2.10>;tag=a81c1e6b5c9d4f2ab3e7d0c9f8e1a2b3\r\n"
    "To: <sip:2002@192.0.2.10>;tag=as58f4201b\r\n"
    "Call-ID: 5f0e2d4c6b8a4c1e9f3d7b5a2c4e6f80\r\n"
    "CSeq: 9341 INVITE\r\n"
    "Contact: <sip:CallManager@192.0.2.10:6000;transport=UDP>\r\n"
    "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, SUBSCRIBE, NOTIFY, INFO\r\n"
    "Supported: replaces, timer\r\n"
    "Session-Expires: 1800;refresher=uac\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 196\r\n"
    "\r\n"
    "v=0\r\n"
    "o=CallManager 1 1 IN IP4 192.0.2.10\r\n"
    "s=CallManager\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "t=0 0\r\n"
    "m=audio 18000 RTP/AVP 8 120\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:120 telephone-event/8000\r\n"
    "a=fmtp:120 0-16\r\n"
    "a=ptime:20\r\n"
    "a=sendrecv\r\n";

// Any range value other than 0 gives the 200 OK, so only 0 selects the INVITE.
const std::string& message(int which) { return which == 0 ? kInvite : kOk; }

// The compressor works in place on buf and returns the compressed length, so buf must be refilled
// from the message on every iteration; decompression then writes into out, sized to the stack's
// largest packet.
void roundTrip(benchmark::State& state) {
    const std::string& m = message(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> buf(m.size()), out(PJSIP_MAX_PKT_LEN);
    for (auto _ : state) {
        std::memcpy(buf.data(), m.data(), m.size());
        const std::size_t wire = sc::compress_message(buf.data(), buf.size(), sc::PJSIP_COMPRESS_DICT_KEY);
        const std::size_t n = sc::decompress_datagram(buf.data(), wire, out.data(), out.size());
        benchmark::DoNotOptimize(n);
    }
    // The rate is counted in plain message bytes rather than compressed ones, so the two cases
    // compare against their text sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * m.size()));
}

// This uses the same in-place refill as roundTrip; no byte count is set, so only time per call is
// reported.
void compressOnly(benchmark::State& state) {
    const std::string& m = message(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> buf(m.size());
    for (auto _ : state) {
        std::memcpy(buf.data(), m.data(), m.size());
        benchmark::DoNotOptimize(sc::compress_message(buf.data(), buf.size(), sc::PJSIP_COMPRESS_DICT_KEY));
    }
}

void decompressOnly(benchmark::State& state) {
    const std::string& m = message(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> wire(m.begin(), m.end()), out(PJSIP_MAX_PKT_LEN);
    // The message is compressed once, outside the timed loop; the vector is cut to the returned
    // wire length so each decompression sees exactly one datagram.
    wire.resize(sc::compress_message(wire.data(), wire.size(), sc::PJSIP_COMPRESS_DICT_KEY));
    for (auto _ : state) benchmark::DoNotOptimize(sc::decompress_datagram(wire.data(), wire.size(), out.data(), out.size()));
}

// pjsipParse and the endpoint made in main both draw on this pool factory; main initializes it
// before any benchmark runs and destroys it after all have finished.
pj_caching_pool gCachingPool;

void pjsipParse(benchmark::State& state) {
    const std::string& m = message(static_cast<int>(state.range(0)));
    // There is one pool per run, starting at 8000 bytes and growing by 4000; it is reset after
    // each parse, so its memory does not grow with the iteration count.
    pj_pool_t* pool = pj_pool_create(&gCachingPool.factory, "bench", 8000, 4000, nullptr);
    std::vector<char> buf(m.size() + 1);
    for (auto _ : state) {
        std::memcpy(buf.data(), m.data(), m.size());
        // The buffer is one byte longer than the message to hold this terminator, while the length
        // passed to the parser leaves it out.
        buf[m.size()] = '\0';
        pjsip_parser_err_report err;
        // The list is cleared on each iteration so that errors from one parse never carry into the
        // next.
        pj_list_init(&err);
        pjsip_msg* msg = pjsip_parse_msg(pool, buf.data(), m.size(), &err);
        benchmark::DoNotOptimize(msg);
        pj_pool_reset(pool);
    }
    pj_pool_release(pool);
}

// Arg 0 runs the INVITE and Arg 1 the 200 OK; main later looks these names up with their /0 and /1
// suffixes.
BENCHMARK(roundTrip)->Name("compressor/round_trip")->Arg(0)->Arg(1);
BENCHMARK(compressOnly)->Name("compressor/compress_and_scramble")->Arg(0)->Arg(1);
BENCHMARK(decompressOnly)->Name("compressor/descramble_and_decompress")->Arg(0)->Arg(1);
BENCHMARK(pjsipParse)->Name("pjsip/parse_msg")->Arg(0)->Arg(1);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Console output comes first, then the adjusted real time is stored under each run's name; a
    // later run with the same name overwrites an earlier one, and aggregate rows such as medians
    // arrive under their own suffixed names.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // The parser needs the stack's endpoint to have set it up.
    pj_init();
    pjlib_util_init();
    pj_log_set_level(0);
    pj_caching_pool_init(&gCachingPool, nullptr, 0);
    pjsip_endpoint* endpt = nullptr;
    // The endpoint is created before Initialize and stays alive until every benchmark has run.
    pjsip_endpt_create(&gCachingPool.factory, "bench", &endpt);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the medians stand for the runs.
    const auto time = [&](const std::string& name) {
        // The median key is tried first, then the plain name; 0.0 means neither ran, for example
        // when a filter left that benchmark out.
        for (const std::string& key : {name + "_median", name})
            if (auto it = reporter.times.find(key); it != reporter.times.end()) return it->second;
        return 0.0;
    };
    for (const char* which : {"0", "1"}) {
        const double trip = time(std::string("compressor/round_trip/") + which);
        const double parse = time(std::string("pjsip/parse_msg/") + which);
        // A pair is skipped when either time is missing, which also keeps a zero parse time out of
        // the division. Example: a 4.0 µs round trip over a 5.0 µs parse prints 0.800, within the
        // goal.
        if (trip <= 0 || parse <= 0) continue;
        std::printf("%s: compressor round trip / pjsip parse time ratio: %.3f (goal: at most 1.0)\n",
                    which[0] == '0' ? "INVITE" : "200 OK", trip / parse);
    }

    // Teardown runs in reverse order of setup: the endpoint first, then the pool factory, then the
    // library.
    pjsip_endpt_destroy(endpt);
    pj_caching_pool_destroy(&gCachingPool);
    pj_shutdown();
    return 0;
}
