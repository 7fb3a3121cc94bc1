/*
 * Builds and runs the Kestrel capture chain behind the ec_operations table. create allocates one
 * EchoKestrel holding the mobile echo canceller, noise suppressor, gain control and high-pass
 * filter. reset re-initialises all four at the stored clock rate. cancel_echo filters a captured
 * frame, then walks it in 10 ms blocks against the matching played samples. The state is opaque to
 * callers and passes through every entry point as void*; destroy frees it, and a create step that
 * fails frees what was built so far.
 */
#include "voip/echo_kestrel.h"

#include <pjmedia/echo.h>

#include <algorithm>
#include <vector>

#include "voip/kestrel_hpf.h"
#include "voip/webrtc_apm.h"

namespace {

constexpr const char* kSender = "echo_kestrel";
constexpr std::int16_t kAgcAdaptiveDigital = 1;
constexpr int kNsPolicy = 2;
constexpr std::int16_t kAecmEchoMode = 3;

// One canceller instance; every handle is null until created, so destroy_kestrel_echo can free a
// half-built one.
struct EchoKestrel {
    void* aecm = nullptr;
    NsHandleT* ns = nullptr;
    void* agc = nullptr;
    KestrelHpf* hpf = nullptr;
    unsigned clockRate = 0;
    unsigned samplesPerFrame = 0;
    // Whole 10 ms blocks per frame and samples per block: at 8000 Hz blockLength is 80, and a
    // 160-sample frame gives 2 blocks.
    unsigned blocks = 0;
    unsigned blockLength = 0;
    unsigned options = 0;
    std::int32_t micLevel = 0;  // carried from block to block for the gain control
    // Receives the noise-suppressed copy of each block, one frame long and indexed like the
    // capture frame.
    std::vector<pj_int16_t> out;
    std::vector<float> nsIn, nsOut;
};

void destroy_kestrel_echo(EchoKestrel* e) {
    if (e->aecm) WebRtcAecm_Free(e->aecm);
    if (e->ns) WebRtcNs_Free(e->ns);
    if (e->hpf) KestrelHpf_Free(e->hpf);
    if (e->agc) WebRtcAgc_Free(e->agc);
    delete e;
}

// Logs, frees the partial state and passes the status through, so each create step can fail in one
// line.
pj_status_t fail(EchoKestrel* e, const char* what, pj_status_t status) {
    PJ_LOG(2, (kSender, "%s", what));
    destroy_kestrel_echo(e);
    return status;
}

// The float noise suppressor works on samples in the 16-bit range.
void suppressNoise(EchoKestrel* e, const pj_int16_t* in, pj_int16_t* out) {
    for (unsigned i = 0; i < e->blockLength; ++i) e->nsIn[i] = in[i];
    WebRtcNs_Analyze(e->ns, e->nsIn.data());
    const float* inBands[1] = {e->nsIn.data()};
    float* outBands[1] = {e->nsOut.data()};
    WebRtcNs_Process(e->ns, inBands, 1, outBands);
    // Clamps before the cast, since converting an out-of-range float to a 16-bit integer is
    // undefined.
    for (unsigned i = 0; i < e->blockLength; ++i)
        out[i] = static_cast<pj_int16_t>(std::clamp(e->nsOut[i], -32768.0f, 32767.0f));
}

}  // namespace

bool echo_options_pick_kestrel(unsigned options) {
    // Only the low four bits count: options 0x14 picks the chain, 0x13 does not.
    const unsigned algorithm = options & 0x0F;
    return algorithm == 0 || algorithm == PJMEDIA_ECHO_KESTREL;
}

pj_status_t echo_kestrel_create(pj_pool_t*, unsigned clock_rate, unsigned channel_count, unsigned samples_per_frame,
                                unsigned, unsigned options, void** p_state) {
    // Clock rates above 16000 and anything but mono are refused before anything is allocated; the
    // pool and tail length are not used.
    if (clock_rate > 16000) {
        PJ_LOG(2, (kSender, "Kestrel EC not support 32000 clock rate"));
        return PJ_EINVAL;
    }
    if (channel_count != 1) {
        PJ_LOG(2, (kSender, "Multichannel EC is not supported by this kestrel canceller. It may not work."));
        return PJ_EINVAL;
    }
    auto* e = new EchoKestrel;
    e->clockRate = clock_rate;
    e->samplesPerFrame = samples_per_frame;
    // At 16000 Hz a block is 160 samples, so a 320-sample frame makes 2 blocks; a 100-sample frame
    // at 8000 Hz makes 1 block with 20 samples left over.
    e->blockLength = clock_rate / 100;
    // A zero clock rate gives zero blocks rather than a division by zero.
    e->blocks = e->blockLength ? samples_per_frame / e->blockLength : 0;
    e->options = options;

    if (!(e->aecm = WebRtcAecm_Create())) return fail(e, "aecm create failed", PJ_ENOMEM);
    if (WebRtcAecm_Init(e->aecm, static_cast<std::int32_t>(clock_rate)) != 0)
        return fail(e, "aecm init failed", PJ_EINVAL);
    if (WebRtcAecm_set_config(e->aecm, AecmConfig{1, kAecmEchoMode}) != 0)
        return fail(e, "set aec config failed", PJ_EINVAL);

    if (!(e->ns = WebRtcNs_Create())) return fail(e, "ns create failed", PJ_ENOMEM);
    if (WebRtcNs_Init(e->ns, clock_rate) != 0) return fail(e, "ns init failed", PJ_EINVAL);
    if (WebRtcNs_set_policy(e->ns, kNsPolicy) != 0) return fail(e, "set ns policy failed", PJ_EINVAL);

    if (!(e->agc = WebRtcAgc_Create())) return fail(e, "agc create failed", PJ_ENOMEM);
    if (WebRtcAgc_Init(e->agc, 0, 255, kAgcAdaptiveDigital, clock_rate) != 0)
        return fail(e, "agc init failed", PJ_EINVAL);

    KestrelHpf_Create(&e->hpf);
    KestrelHpf_Init(e->hpf, static_cast<int>(clock_rate));
    e->out.assign(samples_per_frame, 0);
    e->nsIn.assign(e->blockLength, 0.0f);
    e->nsOut.assign(e->blockLength, 0.0f);
    *p_state = e;
    return PJ_SUCCESS;
}

pj_status_t echo_kestrel_destroy(void* state) {
    auto* e = static_cast<EchoKestrel*>(state);
    // Refuses a null state or one missing its canceller or suppressor, both of which a successful
    // create always holds.
    PJ_ASSERT_RETURN(e && e->aecm && e->ns, PJ_EINVAL);
    destroy_kestrel_echo(e);
    return PJ_SUCCESS;
}

void echo_kestrel_reset(void* state) {
    auto* e = static_cast<EchoKestrel*>(state);
    // The canceller's own initialisation restores comfort noise and echo
    // mode 3; the noise suppressor's leaves its policy at 0.
    WebRtcAecm_Init(e->aecm, static_cast<std::int32_t>(e->clockRate));
    WebRtcNs_Init(e->ns, e->clockRate);
    KestrelHpf_Init(e->hpf, static_cast<int>(e->clockRate));
    WebRtcAgc_Init(e->agc, 0, 255, kAgcAdaptiveDigital, e->clockRate);
}

pj_status_t echo_kestrel_cancel_echo(void* state, pj_int16_t* rec_frm, const pj_int16_t* play_frm, unsigned,
                                     void*) {
    auto* e = static_cast<EchoKestrel*>(state);
    // Samples past the last whole 10 ms block get only the filter.
    KestrelHpf_Process(e->hpf, rec_frm, e->samplesPerFrame);
    const std::size_t n = e->blockLength;
    // The played frame must hold at least blocks times blockLength samples, aligned with the
    // captured frame.
    for (unsigned i = 0; i < e->blocks; ++i) {
        pj_int16_t* captured = rec_frm + i * n;
        const pj_int16_t* played = play_frm + i * n;
        pj_int16_t* clean = e->out.data() + i * n;
        pj_int16_t* mic[1] = {captured};
        // The gain control analyses the filtered block before cancellation changes it.
        WebRtcAgc_AddMic(e->agc, mic, 1, n);
        suppressNoise(e, captured, clean);
        WebRtcAecm_BufferFarend(e->aecm, played, n);
        // The canceller takes the raw block and its noise-suppressed copy and writes its result
        // back into the capture frame; the far end was buffered just before, so it pairs with this
        // block.
        WebRtcAecm_Process(e->aecm, captured, clean, captured, n, 0);
        const pj_int16_t* in[1] = {captured};
        std::int32_t level = 0;
        std::uint8_t saturated = 0;
        // Gain control reads the cancelled block and writes in place through mic; the level it
        // returns becomes the next block's input level.
        WebRtcAgc_Process(e->agc, in, 1, n, mic, e->micLevel, &level, 0, &saturated);
        e->micLevel = level;
    }
    return PJ_SUCCESS;
}

// Fields follow the order of ec_operations: name, create, destroy, reset, cancel.
const ec_operations echo_kestrel_op = {"Kestrel Echo suppressor", &echo_kestrel_create, &echo_kestrel_destroy,
                                       &echo_kestrel_reset, &echo_kestrel_cancel_echo};
