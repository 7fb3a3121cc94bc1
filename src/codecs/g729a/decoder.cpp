/*
 * Turns one frame's parameters into 80 synthesis samples and keeps in decod_state what later
 * frames need: the past excitation, the synthesis memory, the LSP and gain histories, the last
 * delay and the random seed. Decod_ld8a runs D_lsp, then for each subframe Dec_lag3, Pred_lt_3,
 * Decod_ACELP and Dec_gain, and filters the excitation. Erased frames and a bad parity bit take
 * the same path on repeated or decayed values.
 */
#include "codecs/g729a/decoder.h"

#include <cstring>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/gain_predict.h"
#include "codecs/g729a/gain_quantiser.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quant_common.h"

namespace pv::g729a {

namespace {

// Past excitation kept in front of the frame: enough for the longest delay plus L_INTERPOL samples
// for the fractional interpolation.
constexpr int kExcHistory = PIT_MAX + L_INTERPOL;
constexpr Word16 kInitialPitchDelay = 60;
constexpr Word16 kInitialSeed = 21845;

// Erased frames: the gains decay each subframe.
constexpr Word16 kPitchGainDecay_Q15 = 29491;  // 0.9
constexpr Word16 kPitchGainMax_Q14 = 29491;    // 1.8: the decayed pitch gain is held below it
constexpr Word16 kCodeGainDecay_Q15 = 32111;   // 0.98
// An erased subframe's fixed codebook comes from the random generator: a
// 13-bit position index and a 4-bit sign index.
constexpr Word16 kPositionIndexMask = 0x1fff;
constexpr Word16 kSignIndexMask = 0x000f;

// Random: seed x 31821 + 13849, modulo 2^16.
constexpr std::uint16_t kRandomMultiplier = 31821;
constexpr std::uint16_t kRandomIncrement = 13849;


// Fixed codebook: four pulses of +1 or -1 (Q13) on tracks of positions 5k + t,
// each placed by a 3-bit field of the position index; the fourth track also
// takes 5k + 4 as chosen by one more bit.
constexpr int kPulses = 4;
constexpr int kTrackStep = 5;
constexpr int kPositionBits = 3;
constexpr int kPositionFieldMask = (1 << kPositionBits) - 1;

// The parity bit covers the six most significant bits of the 8-bit first
// delay code, odd parity.
constexpr int kParityCheckedBits = 6;
constexpr int kParityShift = 8 - kParityCheckedBits;

// A good frame saves its LSFs and predictor mode for concealment. An erased frame repeats the
// saved LSFs and still passes freq_prev through Lsp_prev_extract and Lsp_prev_update, using the
// last good mode's tables.
void D_lsp(decod_state* st, const Word16 prm[], Word16 lsp_q[], bool erase) {
    Word16 lsf_q[M];
    if (!erase) {
        const int mode = (prm[0] >> NC0_B) & 1;
        const int code0 = prm[0] & (NC0 - 1);
        const int code1 = (prm[1] >> NC1_B) & (NC1 - 1);
        const int code2 = prm[1] & (NC1 - 1);
        Lsp_get_quant(lspcb1, lspcb2, code0, code1, code2, fg[mode], st->freq_prev, lsf_q, fg_sum[mode]);
        std::memcpy(st->prev_lsp, lsf_q, sizeof lsf_q);
        st->prev_ma = static_cast<Word16>(mode);
    } else {
        std::memcpy(lsf_q, st->prev_lsp, sizeof lsf_q);
        Word16 buf[M];
        Lsp_prev_extract(st->prev_lsp, buf, fg[st->prev_ma], st->freq_prev, fg_sum_inv[st->prev_ma]);
        Lsp_prev_update(buf, st->freq_prev);
    }
    Lsf_lsp2(lsf_q, lsp_q, M);
}

// Erased: the pitch gain is multiplied by 0.9 (capped) and the code gain by 0.98. Otherwise two
// index fields pick rows of gbk1 and gbk2. Their first entries sum to the pitch gain; their second
// entries (Q13) scale the gain predicted from the energy of code, so code must already be
// sharpened.
void Dec_gain(decod_state* st, Word16 index, const Word16 code[], bool bfi) {
    if (bfi) {
        Word16 gp = mult(st->gain_pitch, kPitchGainDecay_Q15);
        if (gp > kPitchGainMax_Q14) gp = kPitchGainMax_Q14;
        st->gain_pitch = gp;
        st->gain_code = mult(st->gain_code, kCodeGainDecay_Q15);
        Gain_update_erasure(st->past_qua_en);
        return;
    }
    const int index1 = imap1[(index >> NCODE2_B) & (NCODE1 - 1)];
    const int index2 = imap2[index & (NCODE2 - 1)];
    st->gain_pitch = add(gbk1[index1][0], gbk2[index2][0]);
    Word16 gcode0, exp_gcode0;
    Gain_predict(st->past_qua_en, code, L_SUBFR, &gcode0, &exp_gcode0);
    const Word32 L_gbk12 = Word32(gbk1[index1][1]) + gbk2[index2][1];  // Q13
    st->gain_code = code_gain(gcode0, exp_gcode0, L_gbk12);
    Gain_update(st->past_qua_en, L_gbk12);
}

}  // namespace

// Example: seed 21845 gives 21845 x 31821 + 13849 = 695143594, which is 3242 modulo 65536. Even
// for 65535 the product stays below 2^31.
Word16 Random(Word16* seed) {
    *seed = static_cast<Word16>(static_cast<std::uint16_t>(*seed) * kRandomMultiplier + kRandomIncrement);
    return *seed;
}

// Returns 1 when bits 2 to 7 hold an even count of ones. Example: 92 >> 2 is 0b010111, four ones,
// so the parity is 1.
Word16 Parity_Pitch(Word16 pitch_index) {
    const int checked = (pitch_index >> kParityShift) & ((1 << kParityCheckedBits) - 1);
    return static_cast<Word16>((1 + __builtin_popcount(checked)) & 1);
}

Word16 Check_Parity_Pitch(Word16 pitch_index, Word16 parity) {
    return Parity_Pitch(pitch_index) == (parity & 1) ? 0 : 1;
}

// The second subframe decodes relative to *T0, which must still hold the first delay. The window
// runs from T0_min to T0_min + DELAY_WINDOW_SPAN and is moved inside [pit_min, pit_max] without
// shrinking.
void Dec_lag3(Word16 index, Word16 pit_min, Word16 pit_max, int i_subfr, Word16* T0, Word16* T0_frac) {
    if (i_subfr == 0) {
        if (index < DELAY_FRAC_CODES) {
            *T0 = static_cast<Word16>((index + 2) / UP_SAMP + DELAY_FRAC_MIN);
            *T0_frac = static_cast<Word16>(index - *T0 * UP_SAMP + DELAY_FRAC_OFFSET);
        } else {
            *T0 = static_cast<Word16>(index - DELAY_WHOLE_OFFSET);
            *T0_frac = 0;
        }
        return;
    }
    Word16 T0_min = static_cast<Word16>(*T0 - DELAY_WINDOW_BELOW);
    if (T0_min < pit_min) T0_min = pit_min;
    Word16 T0_max = static_cast<Word16>(T0_min + DELAY_WINDOW_SPAN);
    if (T0_max > pit_max) {
        T0_max = pit_max;
        T0_min = static_cast<Word16>(T0_max - DELAY_WINDOW_SPAN);
    }
    // Code 3i + 1 is delay window start + i; its neighbours the thirds around it.
    const Word16 i = static_cast<Word16>((index + 2) / UP_SAMP - 1);
    *T0 = static_cast<Word16>(i + T0_min);
    *T0_frac = static_cast<Word16>(index - 2 - i * UP_SAMP);
}

// Fields are read from the low bits up: tracks 0 to 2, then a bit that moves the fourth pulse to
// 5k + 4, then its field. Example: 4034 (fields 2, 0, 7, bit 1, field 3) puts pulses at 10, 1, 37
// and 19. Their residues modulo 5 differ, so two pulses never share a sample.
void Decod_ACELP(Word16 sign, Word16 index, Word16 cod[]) {
    int pos[kPulses];
    for (int track = 0; track < kPulses - 1; ++track) {
        pos[track] = (index & kPositionFieldMask) * kTrackStep + track;
        index = static_cast<Word16>(index >> kPositionBits);
    }
    const int fifthTrack = index & 1;
    index = static_cast<Word16>(index >> 1);
    pos[kPulses - 1] = (index & kPositionFieldMask) * kTrackStep + kPulses - 1 + fifthTrack;
    std::memset(cod, 0, L_SUBFR * sizeof(Word16));
    for (int k = 0; k < kPulses; ++k) {
        cod[pos[k]] = (sign >> k) & 1 ? PULSE_PLUS : PULSE_MINUS;
    }
}

void Lsp_decw_reset(decod_state* st) {
    for (auto& row : st->freq_prev) std::memcpy(row, freq_prev_reset, sizeof row);
    st->prev_ma = 0;
    std::memcpy(st->prev_lsp, freq_prev_reset, sizeof st->prev_lsp);
}

void Init_Decod_ld8a(decod_state* st) {
    std::memset(st->old_exc, 0, sizeof st->old_exc);
    st->exc = kExcHistory;
    std::memcpy(st->lsp_old, LSP_RESET, sizeof LSP_RESET);
    std::memset(st->mem_syn, 0, sizeof st->mem_syn);
    st->sharp = SHARPMIN;
    st->old_T0 = kInitialPitchDelay;
    st->gain_code = 0;
    st->gain_pitch = 0;
    Lsp_decw_reset(st);
    for (auto& e : st->past_qua_en) e = PAST_QUA_EN_MIN;
    st->seed = kInitialSeed;
}

void Decod_ld8a(decod_state* st, Word16 parm[], Word16 synth[], Word16 A_t[], Word16 T2[]) {
    Word16* exc = st->old_exc + st->exc;
    const bool bfi = parm[0] != 0;
    ++parm;

    Word16 lsp_new[M];
    D_lsp(st, parm, lsp_new, bfi);
    // Interpolation needs last frame's LSPs, so lsp_old is replaced only afterwards.
    Int_qlpc(st->lsp_old, lsp_new, A_t);
    std::memcpy(st->lsp_old, lsp_new, sizeof lsp_new);
    parm += 2;

    Word16 T0 = 0, T0_frac = 0;
    const Word16* Az = A_t;
    for (int i_subfr = 0; i_subfr < L_FRAME; i_subfr += L_SUBFR, Az += MP1) {
        const Word16 index = *parm++;
        bool decoded;
        if (i_subfr == 0) {
            const bool bad_pitch = bfi || *parm++ != 0;
            decoded = !bad_pitch;
        } else {
            decoded = !bfi;
        }
        // On a bad frame or bad parity, old_T0 is reused without a fraction and the stored delay
        // rises by one, up to PIT_MAX. A good second subframe then decodes relative to the reused
        // delay.
        if (decoded) {
            Dec_lag3(index, PIT_MIN, PIT_MAX, i_subfr, &T0, &T0_frac);
            st->old_T0 = T0;
        } else {
            T0 = st->old_T0;
            T0_frac = 0;
            st->old_T0 = st->old_T0 < PIT_MAX ? static_cast<Word16>(st->old_T0 + 1) : PIT_MAX;
        }
        *T2++ = T0;

        Pred_lt_3(&exc[i_subfr], T0, T0_frac, L_SUBFR);

        if (bfi) {
            parm[0] = static_cast<Word16>(Random(&st->seed) & kPositionIndexMask);
            parm[1] = static_cast<Word16>(Random(&st->seed) & kSignIndexMask);
        }
        Word16 code[L_SUBFR];
        Decod_ACELP(parm[1], parm[0], code);
        parm += 2;
        // sharp is Q14 and is doubled to the Q15 that mult expects. Updated samples feed later
        // ones, so a pulse repeats at each multiple of T0 within the subframe.
        const Word16 sharp2 = shl(st->sharp, 1);
        for (int i = T0; i < L_SUBFR; ++i) code[i] = add(code[i], mult(code[i - T0], sharp2));

        Dec_gain(st, *parm++, code, bfi);

        Word16 sharp = st->gain_pitch;
        if (sharp > SHARPMAX) sharp = SHARPMAX;
        if (sharp < SHARPMIN) sharp = SHARPMIN;
        st->sharp = sharp;

        // Excitation: adaptive (Q0) x pitch gain (Q14) + code (Q13) x code gain (Q1), doubled twice
        // to Q16 of a 32-bit word whose high half is the sample.
        for (int i = 0; i < L_SUBFR; ++i) {
            const std::int64_t v = 4 * (std::int64_t(exc[i + i_subfr]) * st->gain_pitch +
                                        std::int64_t(code[i]) * st->gain_code);
            exc[i + i_subfr] = round16(sat32(v));
        }

        // On overflow the whole stored excitation, this subframe's included, is quartered and the
        // subframe is filtered again with saturation and a memory update. Otherwise mem_syn is
        // copied here, because the checking filter leaves it alone.
        if (Syn_filt_overflow(Az, &exc[i_subfr], &synth[i_subfr], L_SUBFR, st->mem_syn)) {
            for (auto& e : st->old_exc) e = static_cast<Word16>(e >> 2);  // / 4
            Syn_filt(Az, &exc[i_subfr], &synth[i_subfr], L_SUBFR, st->mem_syn, true);
        } else {
            std::memcpy(st->mem_syn, &synth[i_subfr + L_SUBFR - M], M * sizeof(Word16));
        }
    }
    // Keeps the kExcHistory samples that end at the frame's end, so exc again starts just after
    // the newest history.
    std::memmove(st->old_exc, st->old_exc + L_FRAME, kExcHistory * sizeof(Word16));
}

}  // namespace pv::g729a
