// Concealment of lost frames: extrapolate pitch, long- and short-term
// predictors and gain from the last good frame, fading with each further
// loss; fade the first good frame in from the concealed energy.
#include <cstring>

#include "decoder.h"
#include "fixed_point.h"
#include "lpc_nlsf.h"
#include "numeric_helpers.h"

namespace {
// Index 0 of each attenuation table applies to the first lost frame in a row and index 1 to every
// later one (see att below); all entries are Q15 factors below 1.0.
constexpr std::int16_t kHarmAtt_Q15[2] = {32440, 31130};
constexpr std::int16_t kRandAttVoiced_Q15[2] = {31130, 26214};
constexpr std::int16_t kRandAttUnvoiced_Q15[2] = {32440, 29491};
constexpr std::int32_t kBwe_Q16 = 64880;
// Bounds for the summed LTP gain that concealment keeps; update() rescales the single centre tap
// into this range.
constexpr std::int32_t kMinLtpGain_Q14 = 11469;
constexpr std::int32_t kMaxLtpGain_Q14 = 15565;
// The random excitation is drawn from this many of the newest excitation samples; the index takes
// the seed's top 7 bits, so it runs 0..127.
constexpr int kRandBufSize = 128;
constexpr std::int32_t kMinRandScale_Q14 = 3277;  // 0.2
}  // namespace

// Only the pitch lag is reset here; taps, gains, random seed and scale keep their values.
void SBL_PLC_Reset(SBL_decoder_state* psDec) { psDec->sPLC.pitchL_Q8 = psDec->frame_length >> 1; }

void SBL_PLC(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, std::int16_t* signal, int length, int lost) {
    // A change of sample rate resets the stored lag before either path runs.
    if (psDec->fs_kHz != psDec->sPLC.fs_kHz) {
        SBL_PLC_Reset(psDec);
        psDec->sPLC.fs_kHz = psDec->fs_kHz;
    }
    if (lost)
        SBL_PLC_conceal(psDec, ctrl, signal, length);
    else
        SBL_PLC_update(psDec, ctrl, signal, length);
}

void SBL_PLC_update(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, std::int16_t*, int) {
    SBL_PLC_struct* plc = &psDec->sPLC;
    psDec->prev_sigtype = ctrl->sigtype;
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
        std::int32_t ltpGain = 0;
        // Looks back from the last subframe over about one pitch period, at most four subframes.
        // Example: subfr_length 80 and pitchL[3] 150 give j = 0 and 1 (0 < 150, 80 < 150), and j =
        // 2 stops (160), so subframes 3 and 2 compete on their tap sums.
        for (int j = 0; j * psDec->subfr_length < ctrl->pitchL[3] || j == 0; j++) {
            if (j >= 4) break;
            std::int32_t sum = 0;
            for (int i = 0; i < SBL_LTP_ORDER; i++) sum += ctrl->LTPCoef_Q14[(3 - j) * SBL_LTP_ORDER + i];
            if (sum > ltpGain) {
                ltpGain = sum;
                std::memcpy(plc->LTPCoef_Q14, &ctrl->LTPCoef_Q14[(3 - j) * SBL_LTP_ORDER],
                            SBL_LTP_ORDER * sizeof(std::int16_t));
                plc->pitchL_Q8 = ctrl->pitchL[3 - j] << 8;
            }
        }
        // Only the summed gain survives: the copied taps are cleared and the sum becomes the
        // single centre tap, so the concealed predictor is one delay at the chosen lag.
        std::memset(plc->LTPCoef_Q14, 0, sizeof(plc->LTPCoef_Q14));
        plc->LTPCoef_Q14[SBL_LTP_ORDER / 2] = static_cast<std::int16_t>(ltpGain);
        if (ltpGain < kMinLtpGain_Q14) {
            // Raises a weak gain to the minimum. Example: ltpGain 5734 gives scale_Q10 = (11469 <<
            // 10) / 5734 = 2048, and the centre tap becomes 5734 * 2048 >> 10 = 11468. A zero gain
            // divides by 1 and stays zero.
            const std::int32_t scale_Q10 = (kMinLtpGain_Q14 << 10) / MAX<std::int32_t>(ltpGain, 1);
            for (int i = 0; i < SBL_LTP_ORDER; i++)
                plc->LTPCoef_Q14[i] = static_cast<std::int16_t>(SMULBB(plc->LTPCoef_Q14[i], scale_Q10) >> 10);
        } else if (ltpGain > kMaxLtpGain_Q14) {
            // Example: ltpGain 20000 gives scale_Q14 = 12750 and a centre tap of 20000 * 12750 >>
            // 14 = 15564.
            const std::int32_t scale_Q14 = (kMaxLtpGain_Q14 << 14) / ltpGain;
            for (int i = 0; i < SBL_LTP_ORDER; i++)
                plc->LTPCoef_Q14[i] = static_cast<std::int16_t>(SMULBB(plc->LTPCoef_Q14[i], scale_Q14) >> 14);
        }
    } else {
        // Unvoiced frames get the longest allowed lag and no taps, so concealment rests on the
        // random excitation alone.
        plc->pitchL_Q8 = (SBL_MAX_PITCH_LAG_MS * psDec->fs_kHz) << 8;
        std::memset(plc->LTPCoef_Q14, 0, sizeof(plc->LTPCoef_Q14));
    }
    // Only the second-half predictor is kept; all subframe gains are saved, but conceal() uses
    // only the last one.
    std::memcpy(plc->prevLPC_Q12, ctrl->PredCoef_Q12[1], psDec->LPC_order * sizeof(std::int16_t));
    plc->prevLTP_scale_Q14 = static_cast<std::int16_t>(ctrl->LTP_scale_Q14);
    std::memcpy(plc->prevGain_Q16, ctrl->Gains_Q16, sizeof(plc->prevGain_Q16));
}

void SBL_PLC_conceal(SBL_decoder_state* psDec, SBL_decoder_control* ctrl, std::int16_t* signal, int length) {
    SBL_PLC_struct* plc = &psDec->sPLC;
    const int fl = psDec->frame_length;
    const int sl = psDec->subfr_length;
    const int order = psDec->LPC_order;
    (void)length;

    // Moves the newest frame of LTP state into the history half; new excitation is written from
    // index fl on (see sLTP_buf_idx below).
    std::memmove(psDec->sLTP_Q16, &psDec->sLTP_Q16[fl], fl * sizeof(std::int32_t));
    // Applied to the stored coefficients in place, so each further lost frame flattens the
    // envelope again.
    SBL_bwexpander(plc->prevLPC_Q12, order, kBwe_Q16);

    const std::int32_t* randSrc = &psDec->exc_Q10[MAX(0, fl - kRandBufSize)];
    // att is 0 for the first lost frame and 1 from the second on.
    const int att = MIN(psDec->lossCnt, 1);
    const std::int32_t harmGain_Q15 = kHarmAtt_Q15[att];
    std::int32_t randGain_Q15 =
        psDec->prev_sigtype == SBL_SIG_TYPE_VOICED ? kRandAttVoiced_Q15[att] : kRandAttUnvoiced_Q15[att];
    // The random scale carries over between consecutive lost frames and is recomputed only on the
    // first.
    std::int32_t randScale_Q14 = plc->randScale_Q14;

    if (psDec->lossCnt == 0) {
        randScale_Q14 = 1 << 14;
        if (psDec->prev_sigtype == SBL_SIG_TYPE_VOICED) {
            // Voiced: the noise share is 1.0 minus the total LTP gain, floored at 0.2, then scaled
            // by the last LTP scale. Example: taps summing to 13000 leave 3384, which passes the
            // floor.
            for (int i = 0; i < SBL_LTP_ORDER; i++) randScale_Q14 -= plc->LTPCoef_Q14[i];
            randScale_Q14 = MAX<std::int32_t>(kMinRandScale_Q14, randScale_Q14);
            randScale_Q14 = (randScale_Q14 * plc->prevLTP_scale_Q14) >> 14;
        } else {
            std::int32_t invGain_Q30 = 0;
            SBL_LPC_inverse_pred_gain(&invGain_Q30, plc->prevLPC_Q12, order);
            // The inverse prediction gain is limited to 2^-8..2^-3 and multiplied by 8, so the
            // unvoiced random gain is scaled by a factor between 1/32 and 1.0.
            std::int32_t down_Q30 = LIMIT<std::int32_t>(invGain_Q30, 1 << 22, 1 << 27);
            down_Q30 = LSHIFT32(down_Q30, 3);
            randGain_Q15 = SMULWB(down_Q30, randGain_Q15) >> 14;
        }
    }

    std::int32_t rand_seed = plc->rand_seed;
    int lag = RSHIFT_ROUND(plc->pitchL_Q8, 8);
    psDec->sLTP_buf_idx = fl;
    std::int32_t exc_Q10[SBL_MAX_FRAME_LENGTH];
    std::int16_t* B = plc->LTPCoef_Q14;
    int n = 0;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < sl; i++) {
            rand_seed = RAND(rand_seed);
            const int idx = static_cast<int>(static_cast<std::uint32_t>(rand_seed) >> 25);
            // Points ORDER/2 samples after the lag-delayed sample, so the taps p[0..-(ORDER-1)]
            // straddle the lag symmetrically.
            const std::int32_t* p = &psDec->sLTP_Q16[psDec->sLTP_buf_idx - lag + SBL_LTP_ORDER / 2];
            std::int32_t pred_Q14 = 0;
            for (int t = 0; t < SBL_LTP_ORDER; t++) pred_Q14 = SMLAWB(pred_Q14, p[-t], B[t]);
            // The random part is Q10 excitation times the Q14 scale, which gives Q8, shifted to
            // Q10; the LTP prediction, Q14 from Q16 state and Q14 taps, is rounded to Q10.
            const std::int32_t e = ADD32(LSHIFT32(SMULWB(randSrc[idx], randScale_Q14), 2), RSHIFT_ROUND(pred_Q14, 4));
            // Written back into the state so that lags shorter than the frame predict from already
            // concealed samples.
            psDec->sLTP_Q16[psDec->sLTP_buf_idx] = LSHIFT32(e, 6);
            psDec->sLTP_buf_idx++;
            exc_Q10[n++] = e;
        }
        // After each subframe the harmonic taps and the noise scale both decay, so longer losses
        // fade out.
        for (int t = 0; t < SBL_LTP_ORDER; t++) B[t] = static_cast<std::int16_t>(SMULBB(harmGain_Q15, B[t]) >> 15);
        randScale_Q14 = SMULBB(randScale_Q14, randGain_Q15) >> 15;
        // The lag grows slightly each subframe and is capped at 18 ms of samples.
        plc->pitchL_Q8 = SMLAWB(plc->pitchL_Q8, plc->pitchL_Q8, 655);
        plc->pitchL_Q8 = MIN(plc->pitchL_Q8, (18 * psDec->fs_kHz) << 8);
        lag = RSHIFT_ROUND(plc->pitchL_Q8, 8);
    }

    std::int16_t* out = psDec->outBuf + fl;
    n = 0;
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < sl; i++) {
            std::int32_t pred_Q10 = 0;
            for (int j = 0; j < order; j++)
                pred_Q10 = SMLAWB(pred_Q10, psDec->sLPC_Q14[SBL_MAX_ORDER + i - 1 - j], plc->prevLPC_Q12[j]);
            const std::int32_t v_Q10 = ADD32(exc_Q10[n], pred_Q10);
            psDec->sLPC_Q14[SBL_MAX_ORDER + i] = LSHIFT32(v_Q10, 4);
            // The Q10 value times the last good frame's last Q16 gain, rounded back to samples and
            // saturated to 16 bits.
            out[n] = SAT16(RSHIFT_ROUND(SMULWW(v_Q10, plc->prevGain_Q16[3]), 10));
            n++;
        }
        // Keeps the newest SBL_MAX_ORDER state values at the front for the next subframe.
        std::memmove(psDec->sLPC_Q14, &psDec->sLPC_Q14[sl], SBL_MAX_ORDER * sizeof(std::int32_t));
    }
    // Exactly one frame (fl samples) is copied out, whatever length is.
    std::memcpy(signal, out, fl * sizeof(std::int16_t));
    plc->rand_seed = rand_seed;
    plc->randScale_Q14 = static_cast<std::int16_t>(randScale_Q14);
    // All four pitch slots report the final, lengthened lag.
    for (int k = 0; k < 4; k++) ctrl->pitchL[k] = lag;
}

void SBL_PLC_glue_frames(SBL_decoder_state* psDec, SBL_decoder_control*, std::int16_t* signal, int length) {
    SBL_PLC_struct* plc = &psDec->sPLC;
    // During a loss, only the concealed frame's energy is recorded, for the first good frame to
    // compare against.
    if (psDec->lossCnt > 0) {
        int shift;
        SBL_sum_sqr_shift(&plc->conc_energy, &shift, signal, length);
        plc->conc_energy_shift = shift;
        plc->last_frame_lost = 1;
        return;
    }
    if (!plc->last_frame_lost) return;
    std::int32_t energy;
    int energyShift;
    SBL_sum_sqr_shift(&energy, &energyShift, signal, length);
    // Puts both energies on the larger shift by shifting down the one with the smaller shift.
    if (energyShift > plc->conc_energy_shift)
        plc->conc_energy >>= energyShift - plc->conc_energy_shift;
    else if (energyShift < plc->conc_energy_shift)
        energy >>= plc->conc_energy_shift - energyShift;
    // Fades in only when the good frame is louder than the concealment was.
    if (energy > plc->conc_energy) {
        const int lz = SBL_CLZ32(plc->conc_energy) - 1;
        plc->conc_energy = LSHIFT32(plc->conc_energy, lz);
        // Normalising the concealed energy and shifting the new one down by 24 - lz makes the
        // quotient Q24. Example: a concealed energy of one quarter gives 2^22, whose square root
        // is 2048, a Q12 gain of 0.5.
        energy >>= MAX(24 - lz, 0);
        const std::int32_t frac_Q24 = plc->conc_energy / MAX<std::int32_t>(energy, 1);
        std::int32_t gain_Q12 = SQRT_APPROX(frac_Q24);
        // The gain rises by a fixed step per sample towards 1.0 and is clamped there; truncation
        // in the step can leave it just short of 1.0 at the frame's end.
        const std::int32_t slope_Q12 = ((1 << 12) - gain_Q12) / length;
        for (int i = 0; i < length; i++) {
            signal[i] = static_cast<std::int16_t>((gain_Q12 * signal[i]) >> 12);
            gain_Q12 = MIN(gain_Q12 + slope_Q12, 1 << 12);
        }
    }
    plc->last_frame_lost = 0;
}
