#include "codecs/g729a/gain_predict.h"

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/lpc_math.h"

namespace pv::g729a {

namespace {

// 10 log10(2^27 * 40) in Q10: the code vector is Q13 and its energy is the
// mean square over the subframe, so its level in dB is
// 3.0103 log2(2 sum c^2) minus this.
constexpr Word32 kCodeEnergyOffset = 99634;
constexpr Word16 k10Log2Q12 = 12330;   // 10 log10(2) in Q12
constexpr Word16 k20Log2Q12 = 24660;   // 20 log10(2) in Q12
constexpr Word16 kInv20Log2Q15 = 5443; // 1 / (20 log10(2)) in Q15
constexpr int kPredictorOrder = 4;      // past quantised energies the gain is predicted from

void push(Word16 past_qua_en[], Word16 value) {
    for (int i = kPredictorOrder - 1; i > 0; --i) past_qua_en[i] = past_qua_en[i - 1];
    past_qua_en[0] = value;
}

}  // namespace

void Gain_predict(const Word16 past_qua_en[], const Word16 code[], int L, Word16* gcode0, Word16* exp_gcode0) {
    Word16 exp, frac;
    Log2(Dot_Product(code, code, L), &exp, &frac);
    // Level of the code vector in dB, Q10.
    const Word32 L_code_db = ((Word32(exp) * k10Log2Q12) >> 2) + ((Word32(frac) * k10Log2Q12) >> 17);
    Word32 L_pred = 0;
    for (int i = 0; i < kPredictorOrder; ++i) L_pred += Word32(pred[i]) * past_qua_en[i];
    L_pred >>= 13;  // Q13 x Q10 -> Q10
    // Predicted gain in dB, then as a power of two: log2 in Q10.
    const Word32 L_gain_db = mean_ener + kCodeEnergyOffset + L_pred - L_code_db;
    const Word32 L_log2 = Word32((std::int64_t(L_gain_db) * kInv20Log2Q15) >> 15);
    const Word32 int_part = L_log2 >> 10;
    const Word16 fraction = static_cast<Word16>((L_log2 - (int_part << 10)) << 5);
    *gcode0 = extract_l(Pow2(14, fraction));
    *exp_gcode0 = sat16(14 - int_part);
}

void Gain_update(Word16 past_qua_en[], Word32 L_gbk12) {
    Word16 exp, frac;
    Log2(L_gbk12, &exp, &frac);
    const Word32 L_db = ((Word32(exp) - 13) * k20Log2Q12 >> 2) + ((Word32(frac) * k20Log2Q12) >> 17);
    push(past_qua_en, sat16(L_db));
}

void Gain_update_erasure(Word16 past_qua_en[]) {
    Word32 L_sum = 0;
    for (int i = 0; i < kPredictorOrder; ++i) L_sum += past_qua_en[i];
    Word32 av = (L_sum >> 2) - ERASURE_ENERGY_DROP;  // the mean of the four
    if (av < PAST_QUA_EN_MIN) av = PAST_QUA_EN_MIN;
    push(past_qua_en, static_cast<Word16>(av));
}

}  // namespace pv::g729a
