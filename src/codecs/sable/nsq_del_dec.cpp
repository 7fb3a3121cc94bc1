// Delayed-decision noise-shaping quantiser: keeps several candidate
// quantisations alive and commits each sample only a few samples later,
// when the candidate that leads the rate-distortion race is known.
#include <cstring>

#include "dsp_filters.h"
#include "encoder_analysis.h"
#include "fixed_point.h"
#include "numeric_helpers.h"
#include "nsq_shared.h"

namespace {

// kMask wraps ring indices, so SBL_DECISION_DELAY must be a power of two.
constexpr int kDelay = SBL_DECISION_DELAY;
constexpr int kMask = kDelay - 1;
// Added to a cost to push a candidate out of contention; the sums saturate rather than wrap.
constexpr std::int32_t kPenalty = 0x7FFFFFF;

// One quantisation hypothesis. The ring arrays hold its last kDelay decisions, with the newest at
// ringIx. It also carries its own LPC and shaping states and its summed rate-distortion cost.
// sLPC_Q14 holds the history plus one full subframe.
struct Candidate {
    std::int32_t RandState[kDelay];
    std::int32_t Q_Q10[kDelay];
    std::int32_t Xq_Q10[kDelay];
    std::int32_t Pred_Q16[kDelay];
    std::int32_t Shape_Q10[kDelay];
    std::int32_t Gain_Q16[kDelay];
    std::int32_t sLPC_Q14[SBL_MAX_SUBFR_LENGTH + SBL_NSQ_LPC_BUF_LENGTH];
    std::int32_t sAR2_Q14[SBL_MAX_ORDER];
    std::int32_t LF_AR_Q12;
    std::int32_t Seed;
    std::int32_t SeedInit;
    std::int32_t RD_Q10;
};

// One of the two levels tried for a candidate at the current sample, with its total cost and the
// states it would leave.
struct Option {
    std::int32_t Q_Q10;
    std::int32_t RD_Q10;
    std::int32_t xq_Q14;
    std::int32_t LF_AR_Q12;
    std::int32_t sLTP_shp_Q10;
    std::int32_t LPC_exc_Q16;
};

// Where committed samples go; committed makes each position get written once.
struct Frame {
    std::int8_t* q;               // frame pulses
    std::int16_t* xq;             // frame output inside the quantiser history
    std::int32_t* sLTP_Q16;
    int committed;                // samples of the frame already written out
};

// Writes out the sample 'delay' samples back from the winner's ring, once.
void commit(SBL_nsq_state* NSQ, Frame& f, const Candidate& w, int ringIx, int outPos, int delay) {
    // Positions below committed were already written, so repeats are no-ops and positions go out
    // in rising order.
    if (outPos < f.committed) return;
    f.committed = outPos + 1;
    f.q[outPos] = static_cast<std::int8_t>(RSHIFT_ROUND(w.Q_Q10[ringIx], SBL_NSQ_PULSE_Q));
    // Uses the gain stored with the slot, so samples pending across a subframe boundary keep their
    // own subframe's gain.
    f.xq[outPos] = SAT16(RSHIFT_ROUND(SMULWW(w.Xq_Q10[ringIx], w.Gain_Q16[ringIx]), SBL_NSQ_PULSE_Q));
    // Both history indices already point at the current sample; delay back is the committed
    // sample.
    NSQ->sLTP_shp_Q10[NSQ->sLTP_shp_buf_idx - delay] = w.Shape_Q10[ringIx];
    f.sLTP_Q16[NSQ->sLTP_buf_idx - delay] = w.Pred_Q16[ringIx];
}

// Lowest accumulated cost wins; ties go to the lowest index.
int bestCandidate(const Candidate* dd, int n) {
    int best = 0;
    for (int k = 1; k < n; k++)
        if (dd[k].RD_Q10 < dd[best].RD_Q10) best = k;
    return best;
}

}  // namespace

// Runs every candidate through each sample and tries two levels per candidate. It drops costly or
// mismatched paths and commits the winner's decision from delay samples back. It flushes the rest
// at subframe 2 (voiced, with interpolation) and at the frame end, then copies the winner's states
// back.
void SBL_NSQ_del_dec(const SBL_encoder_state* psEnc, SBL_encoder_control* ctrl, SBL_nsq_state* NSQ,
                     const std::int16_t* x, std::int8_t* q, int LSFInterpFactor_Q2,
                     const std::int16_t PredCoef_Q12[][SBL_MAX_ORDER], const std::int16_t* LTPCoef_Q14,
                     const std::int16_t* AR2_Q13, const int* HarmShapeGain_Q14, const int* Tilt_Q14,
                     const std::int32_t* LF_shp_Q14, const std::int32_t* Gains_Q16, int Lambda_Q10,
                     int LTP_scale_Q14) {
    const int fl = psEnc->frame_length;
    const int sl = psEnc->subfr_length;
    const int order = psEnc->predictLPCOrder;
    const int shapeOrder = psEnc->shapingLPCOrder;
    const int nStates = LIMIT(psEnc->nStatesDelayedDecision, 1, SBL_MAX_DEL_DEC_STATES);
    const int offset_Q10 = SBL_Quantization_Offsets_Q10[ctrl->sigtype][ctrl->QuantOffsetType];
    const int flag = LSFInterpFactor_Q2 == 4 ? 0 : 1;
    int lag = NSQ->lagPrev;

    Candidate dd[SBL_MAX_DEL_DEC_STATES];
    // All candidates start at zero, including unused slots.
    std::memset(dd, 0, sizeof(dd));
    for (int k = 0; k < nStates; k++) {
        // Different start seeds give each candidate its own dither sequence.
        dd[k].Seed = (k + ctrl->Seed) & 3;
        dd[k].SeedInit = dd[k].Seed;
        dd[k].RD_Q10 = 0;
        dd[k].LF_AR_Q12 = NSQ->sLF_AR_shp_Q12;
        // The first sample's LF shaping reads ring slot 0, so it needs the last shaping sample of
        // the previous frame.
        dd[k].Shape_Q10[0] = NSQ->sLTP_shp_Q10[fl - 1];
        std::memcpy(dd[k].sLPC_Q14, NSQ->sLPC_Q14, SBL_NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
        std::memcpy(dd[k].sAR2_Q14, NSQ->sAR2_Q14, sizeof(NSQ->sAR2_Q14));
    }

    // For voiced frames, delay stays below lag minus SBL_LTP_ORDER/2, so the shared LTP history
    // the taps read is already committed. Example: lag 20 with 5 taps caps it at 17. It is never
    // below 1.
    int delay = MIN(kDelay, sl);
    if (ctrl->sigtype == SBL_SIG_TYPE_VOICED)
        for (int k = 0; k < 4; k++) delay = MIN(delay, ctrl->pitchL[k] - SBL_LTP_ORDER / 2 - 1);
    delay = MAX(delay, 1);

    std::int16_t sLTP[2 * SBL_MAX_FRAME_LENGTH];
    std::int32_t sLTP_Q16[2 * SBL_MAX_FRAME_LENGTH] = {};
    std::int32_t x_sc_Q10[SBL_MAX_SUBFR_LENGTH];
    NSQ->sLTP_shp_buf_idx = fl;
    NSQ->sLTP_buf_idx = fl;
    Frame f{q, &NSQ->xq[fl], sLTP_Q16, 0};
    int ringIx = 0;
    int done = 0;  // samples of the frame quantised so far

    for (int k = 0; k < 4; k++) {
        const std::int16_t* A_Q12 = PredCoef_Q12[(k >> 1) | (1 - flag)];
        const std::int16_t* B_Q14 = &LTPCoef_Q14[k * SBL_LTP_ORDER];
        const std::int16_t* AR_shp = &AR2_Q13[k * SBL_MAX_ORDER];
        const std::int32_t harmFIR = SBL_NSQ_harmonic_fir(HarmShapeGain_Q14[k]);
        NSQ->rewhite_flag = 0;
        if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
            lag = ctrl->pitchL[k];
            if ((k & (3 - 2 * flag)) == 0) {
                // Re-whitening at subframe 2 reads this frame's output, so every candidate but the
                // cheapest is penalised and the winner's pending samples are written first.
                if (k == 2) {
                    // Re-whitening needs the output so far: settle on one candidate.
                    const int w = bestCandidate(dd, nStates);
                    for (int i = 0; i < nStates; i++)
                        if (i != w) dd[i].RD_Q10 += kPenalty;
                    // Starts one past the oldest pending slot. The first step reaches sample
                    // done-delay and the last reaches ringIx, sample done-1.
                    int last = (ringIx + delay) & kMask;
                    for (int i = 0; i < delay; i++) {
                        last = (last - 1) & kMask;
                        commit(NSQ, f, dd[w], last, done - delay + i, delay - i);
                    }
                }
                SBL_NSQ_rewhiten(NSQ, sLTP, A_Q12, lag, k, fl, sl, order);
            }
        }

        // Scale the states to this subframe's gain.
        const std::int32_t inv_gain_Q16 = SBL_NSQ_inverse_gain(Gains_Q16[k]);
        const std::int32_t adj = SBL_NSQ_scale_histories(NSQ, sLTP, sLTP_Q16, k, lag, LTP_scale_Q14, inv_gain_Q16, sl,
                                                         ctrl->sigtype == SBL_SIG_TYPE_VOICED);
        // Pending ring values of Pred and Shape get the same ratio as the other candidate states.
        if (adj != SBL_NSQ_UNITY_GAIN_Q16) {
            for (int c = 0; c < nStates; c++) {
                Candidate& d = dd[c];
                d.LF_AR_Q12 = SMULWW(adj, d.LF_AR_Q12);
                for (int i = 0; i < SBL_NSQ_LPC_BUF_LENGTH; i++) d.sLPC_Q14[i] = SMULWW(adj, d.sLPC_Q14[i]);
                for (int i = 0; i < SBL_MAX_ORDER; i++) d.sAR2_Q14[i] = SMULWW(adj, d.sAR2_Q14[i]);
                for (int i = 0; i < kDelay; i++) {
                    d.Pred_Q16[i] = SMULWW(adj, d.Pred_Q16[i]);
                    d.Shape_Q10[i] = SMULWW(adj, d.Shape_Q10[i]);
                }
            }
        }
        for (int i = 0; i < sl; i++) x_sc_Q10[i] = wrap32((static_cast<std::int64_t>(x[i]) * inv_gain_Q16) >> 6);

        const std::int32_t thrHi = SBL_NSQ_HALF_Q10;
        for (int i = 0; i < sl; i++) {
            // The LTP prediction and harmonic shaping read only committed shared history, so they
            // are computed once for all candidates.
            std::int32_t LTP_pred_Q14 = 0;
            if (ctrl->sigtype == SBL_SIG_TYPE_VOICED) {
                const std::int32_t* p = &sLTP_Q16[NSQ->sLTP_buf_idx - lag + SBL_LTP_ORDER / 2];
                for (int j = 0; j < SBL_LTP_ORDER; j++) LTP_pred_Q14 = SMLAWB(LTP_pred_Q14, p[-j], B_Q14[j]);
            }
            std::int32_t n_LTP_Q14 = 0;
            if (lag > 0) {
                const std::int32_t* s = &NSQ->sLTP_shp_Q10[NSQ->sLTP_shp_buf_idx - lag + SBL_HARM_SHAPE_FIR_TAPS / 2];
                n_LTP_Q14 = SMULWB(ADD32(s[0], s[-2]), harmFIR);
                n_LTP_Q14 = SMLAWT(n_LTP_Q14, s[-1], harmFIR);
                n_LTP_Q14 = LSHIFT32(n_LTP_Q14, 6);
            }
            Option opt[SBL_MAX_DEL_DEC_STATES][2];
            for (int c = 0; c < nStates; c++) {
                Candidate& d = dd[c];
                d.Seed = RAND(d.Seed);
                // Indexed by i, because the candidate buffer grows through the subframe until the
                // move at its end.
                const std::int32_t* ps = &d.sLPC_Q14[SBL_NSQ_LPC_BUF_LENGTH - 1 + i];
                std::int32_t LPC_pred_Q10 = 0;
                for (int j = 0; j < order; j++) LPC_pred_Q10 = SMLAWB(LPC_pred_Q10, ps[-j], A_Q12[j]);
                std::int32_t n_AR_Q10 = SBL_NSQ_shaping_feedback(d.sAR2_Q14, ps[0], AR_shp, shapeOrder);
                n_AR_Q10 = SMLAWB(n_AR_Q10, d.LF_AR_Q12, Tilt_Q14[k]);
                // ringIx still names the previous sample's slot here, since it steps back only
                // after all candidates are processed.
                std::int32_t n_LF_Q10 = LSHIFT32(SMULWB(d.Shape_Q10[ringIx], LF_shp_Q14[k]), 2);
                n_LF_Q10 = SMLAWT(n_LF_Q10, d.LF_AR_Q12, LF_shp_Q14[k]);

                std::int32_t r_Q10 = SUB32(x_sc_Q10[i], ADD32(RSHIFT_ROUND(SUB32(LTP_pred_Q14, n_LTP_Q14), 4),
                                                              SUB32(SUB32(LPC_pred_Q10, n_AR_Q10), n_LF_Q10)));
                const bool dither = d.Seed < 0;
                if (dither) r_Q10 = -r_Q10;
                r_Q10 = LIMIT<std::int32_t>(SUB32(r_Q10, offset_Q10), -(SBL_NSQ_MAX_PULSE << SBL_NSQ_PULSE_Q),
                                            SBL_NSQ_MAX_PULSE << SBL_NSQ_PULSE_Q);

                std::int32_t q1, q2;
                // q1 is the nearest level and q2 is one step toward zero; from -1.5 to 0.5 the
                // pair is -1 and 0. Example: r=1300 gives q1=1024 and q2=0.
                if (r_Q10 < -SBL_NSQ_ONE_AND_HALF_Q10) {
                    q1 = RSHIFT_ROUND(r_Q10, SBL_NSQ_PULSE_Q) << SBL_NSQ_PULSE_Q;
                    q2 = q1 + SBL_NSQ_ONE_Q10;
                } else if (r_Q10 > thrHi) {
                    q1 = RSHIFT_ROUND(r_Q10, SBL_NSQ_PULSE_Q) << SBL_NSQ_PULSE_Q;
                    q2 = q1 - SBL_NSQ_ONE_Q10;
                } else {
                    q1 = -SBL_NSQ_ONE_Q10;
                    q2 = 0;
                }
                // The cost adds the squared error and Lambda times the level plus offset, both in
                // Q20, brought back to Q10. Example: r=1300, offset 100, Lambda 200. Level 1024
                // costs (76176+224800)>>10 = 293. Level 0 costs (1690000+20000)>>10 = 1669.
                auto rdOf = [&](std::int32_t lvl) {
                    const std::int64_t err = r_Q10 - lvl;
                    const std::int64_t rate = std::int64_t(Lambda_Q10) * ABS(lvl + offset_Q10);
                    return SAT32(std::int64_t(d.RD_Q10) + ((err * err + rate) >> 10));
                };
                const std::int32_t rd1 = rdOf(q1), rd2 = rdOf(q2);
                // Sorted so option 0 is always the cheaper one.
                const std::int32_t lv[2] = {rd1 <= rd2 ? q1 : q2, rd1 <= rd2 ? q2 : q1};
                const std::int32_t rd[2] = {MIN(rd1, rd2), MAX(rd1, rd2)};
                for (int o = 0; o < 2; o++) {
                    Option& op = opt[c][o];
                    op.Q_Q10 = lv[o];
                    op.RD_Q10 = rd[o];
                    std::int32_t exc_Q10 = ADD32(lv[o], offset_Q10);
                    if (dither) exc_Q10 = -exc_Q10;
                    const std::int32_t LPC_exc_Q10 = ADD32(exc_Q10, RSHIFT_ROUND(LTP_pred_Q14, 4));
                    const std::int32_t xq_Q10 = ADD32(LPC_exc_Q10, LPC_pred_Q10);
                    const std::int32_t sLF_AR_shp_Q10 = SUB32(xq_Q10, n_AR_Q10);
                    op.sLTP_shp_Q10 = SUB32(sLF_AR_shp_Q10, n_LF_Q10);
                    op.LF_AR_Q12 = LSHIFT32(sLF_AR_shp_Q10, 2);
                    op.xq_Q14 = LSHIFT32(xq_Q10, 4);
                    op.LPC_exc_Q16 = LSHIFT32(LPC_exc_Q10, 6);
                }
            }

            // Steps back to the slot for this sample; last is then the slot written delay samples
            // ago, which is about to be committed.
            ringIx = (ringIx - 1) & kMask;
            const int last = (ringIx + delay) & kMask;
            int winner = 0;
            for (int c = 1; c < nStates; c++)
                if (opt[c][0].RD_Q10 < opt[winner][0].RD_Q10) winner = c;
            // The seed stored with each decision fingerprints the path. Candidates whose past
            // sample at the commit slot differs from the winner's cannot follow the committed
            // output, so they are penalised.
            const std::int32_t winRand = dd[winner].RandState[last];
            for (int c = 0; c < nStates; c++) {
                if (dd[c].RandState[last] != winRand) {
                    opt[c][0].RD_Q10 = ADD_SAT32(opt[c][0].RD_Q10, kPenalty);
                    opt[c][1].RD_Q10 = ADD_SAT32(opt[c][1].RD_Q10, kPenalty);
                }
            }
            int worst = 0, best2 = 0;
            for (int c = 1; c < nStates; c++) {
                if (opt[c][0].RD_Q10 > opt[worst][0].RD_Q10) worst = c;
                if (opt[c][1].RD_Q10 < opt[best2][1].RD_Q10) best2 = c;
            }
            // The worst candidate is replaced by a copy of the one with the cheapest second
            // option, taking that option. The two then share history but differ at this sample.
            if (nStates > 1 && opt[best2][1].RD_Q10 < opt[worst][0].RD_Q10) {
                dd[worst] = dd[best2];
                opt[worst][0] = opt[best2][1];
            }
            // Commits only once delay decisions are pending.
            if (done >= delay) commit(NSQ, f, dd[winner], last, done - delay, delay);
            NSQ->sLTP_shp_buf_idx++;
            NSQ->sLTP_buf_idx++;
            for (int c = 0; c < nStates; c++) {
                Candidate& d = dd[c];
                const Option& op = opt[c][0];
                d.LF_AR_Q12 = op.LF_AR_Q12;
                d.sLPC_Q14[SBL_NSQ_LPC_BUF_LENGTH + i] = op.xq_Q14;
                d.Xq_Q10[ringIx] = op.xq_Q14 >> 4;
                d.Q_Q10[ringIx] = op.Q_Q10;
                d.Pred_Q16[ringIx] = op.LPC_exc_Q16;
                d.Shape_Q10[ringIx] = op.sLTP_shp_Q10;
                // The seed takes the pulse as in the single-state coder and is kept per slot as
                // the path fingerprint.
                d.Seed = ADD32(d.Seed, RSHIFT_ROUND(op.Q_Q10, SBL_NSQ_PULSE_Q));
                d.RandState[ringIx] = d.Seed;
                d.RD_Q10 = op.RD_Q10;
                d.Gain_Q16[ringIx] = Gains_Q16[k];
            }
            done++;
        }
        // Moves the newest LPC history to the front for the next subframe.
        for (int c = 0; c < nStates; c++)
            std::memmove(dd[c].sLPC_Q14, &dd[c].sLPC_Q14[sl], SBL_NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
        x += sl;
    }

    // Flush the samples still pending in the winner's ring.
    const int w = bestCandidate(dd, nStates);
    // Reports the start seed of the winning path, whose dither matches the committed pulses.
    ctrl->Seed = dd[w].SeedInit;
    // Same walk as at subframe 2: from the oldest pending sample done-delay to the newest, done-1.
    int last = (ringIx + delay) & kMask;
    for (int i = 0; i < delay; i++) {
        last = (last - 1) & kMask;
        commit(NSQ, f, dd[w], last, done - delay + i, delay - i);
    }
    // The winner's filter states carry into the next frame.
    std::memcpy(NSQ->sLPC_Q14, dd[w].sLPC_Q14, SBL_NSQ_LPC_BUF_LENGTH * sizeof(std::int32_t));
    std::memcpy(NSQ->sAR2_Q14, dd[w].sAR2_Q14, sizeof(NSQ->sAR2_Q14));
    NSQ->sLF_AR_shp_Q12 = dd[w].LF_AR_Q12;
    NSQ->lagPrev = ctrl->pitchL[3];
    // Shifts the output and shaping histories back by one frame for the next call.
    std::memmove(NSQ->xq, &NSQ->xq[fl], fl * sizeof(std::int16_t));
    std::memmove(NSQ->sLTP_shp_Q10, &NSQ->sLTP_shp_Q10[fl], fl * sizeof(std::int32_t));
}
