/*
 * Encodes and decodes a frame of quantized excitation pulses with the range coder, in one fixed
 * order that both sides must follow: a rate level, a pulse count per block of 16, the shell-coded
 * magnitudes of non-empty blocks, the low bits of blocks that were scaled down, then the signs. A
 * block whose pairwise pulse sums exceed the shell coder's limits is halved until they fit, and
 * each halving is signalled by an escape count. The encoder picks the rate level whose tables code
 * the block counts in the fewest bits, and both sides reuse it for the sign model.
 */
#include "pulse_coding.h"

#include "fixed_point.h"
#include "sable_tables.h"
#include "shell_coder.h"

namespace {

constexpr int kBlock = SBL_SHELL_CODEC_FRAME_LENGTH;
constexpr int kEscape = SBL_MAX_PULSES + 1;
constexpr int kEscapeLevel = SBL_N_RATE_LEVELS - 1;

// Sums of pairs into 'out'; false when any sum exceeds the limit.
bool combineAndCheck(int* out, const int* in, int maxPulses, int len) {
    // ok stays false once set, but the loop still fills every output, since the next level sums
    // these outputs.
    bool ok = true;
    for (int k = 0; k < len; k++) {
        out[k] = in[2 * k] + in[2 * k + 1];
        if (out[k] > maxPulses) ok = false;
    }
    return ok;
}

}  // namespace

void SBL_encode_signs(SBL_range_coder_state* psRC, const std::int8_t* q, int length, int sigtype,
                      int QuantOffsetType, int RateLevelIndex) {
    std::uint16_t cdf[3] = {0, 0, 65535};
    // Two-symbol CDF whose middle boundary comes from the row for this signal type and offset
    // type, indexed by rate level (nine entries per pair, as the stride shows). Symbol 1 means
    // positive and 0 negative; zero pulses send no sign.
    cdf[1] = SBL_sign_CDF[(2 * sigtype + QuantOffsetType) * 9 + RateLevelIndex];
    for (int i = 0; i < length; i++)
        if (q[i] != 0) SBL_range_encoder(psRC, q[i] > 0 ? 1 : 0, cdf);
}

void SBL_decode_signs(SBL_range_coder_state* psRC, int* q, int length, int sigtype, int QuantOffsetType,
                      int RateLevelIndex) {
    std::uint16_t cdf[3] = {0, 0, 65535};
    cdf[1] = SBL_sign_CDF[(2 * sigtype + QuantOffsetType) * 9 + RateLevelIndex];
    for (int i = 0; i < length; i++) {
        // Only nonzero magnitudes carry a sign, matching the encoder's skip of zeros; data 1 keeps
        // the value and 0 negates it (2*0 - 1 = -1).
        if (q[i] > 0) {
            int data;
            SBL_range_decoder(&data, psRC, cdf, 1);
            q[i] *= 2 * data - 1;
        }
    }
}

void SBL_encode_pulses(SBL_range_coder_state* psRC, int sigtype, int QuantOffsetType, const std::int8_t* q,
                       int frame_length) {
    const int iter = frame_length / kBlock;
    // The arrays are sized for SBL_MAX_FRAME_LENGTH, so frame_length must not exceed it, and any
    // samples past the last whole block are not coded.
    int absQ[SBL_MAX_FRAME_LENGTH];
    int sumPulses[SBL_MAX_FRAME_LENGTH / kBlock];
    int nRshifts[SBL_MAX_FRAME_LENGTH / kBlock];
    for (int i = 0; i < frame_length; i++) absQ[i] = q[i] < 0 ? -q[i] : q[i];

    // Halve a block until its sums fit what the shell coder can take.
    for (int b = 0; b < iter; b++) {
        int* blk = absQ + b * kBlock;
        nRshifts[b] = 0;
        for (;;) {
            int p1[8], p2[4], p3[2], p4[1];
            // All four levels are evaluated even after a failure, so that p4 ends up holding the
            // block total.
            bool ok = combineAndCheck(p1, blk, SBL_max_pulses_table[0], 8);
            ok = combineAndCheck(p2, p1, SBL_max_pulses_table[1], 4) && ok;
            ok = combineAndCheck(p3, p2, SBL_max_pulses_table[2], 2) && ok;
            ok = combineAndCheck(p4, p3, SBL_max_pulses_table[3], 1) && ok;
            if (ok) {
                sumPulses[b] = p4[0];
                break;
            }
            // Halving drops each sample's lowest bit; those bits are sent later from the unshifted
            // q.
            nRshifts[b]++;
            for (int k = 0; k < kBlock; k++) blk[k] >>= 1;
        }
    }

    // Rate level: the model set that codes these counts in the fewest bits.
    int best = 0;
    std::int32_t minBits = INT32_MAX;
    // The escape level is left out of the search. Only each block's first count symbol depends on
    // k, so repeated escapes are not costed. Costs are in Q6 (1/64 bit), and ties keep the lower
    // level.
    for (int k = 0; k < SBL_N_RATE_LEVELS - 1; k++) {
        std::int32_t bits = SBL_rate_levels_BITS_Q6[sigtype][k];
        for (int b = 0; b < iter; b++)
            bits += nRshifts[b] > 0 ? SBL_pulses_per_block_BITS_Q6[k][kEscape]
                                    : SBL_pulses_per_block_BITS_Q6[k][sumPulses[b]];
        if (bits < minBits) {
            minBits = bits;
            best = k;
        }
    }
    SBL_range_encoder(psRC, best, SBL_rate_levels_CDF[sigtype]);

    for (int b = 0; b < iter; b++) {
        if (nRshifts[b] == 0) {
            SBL_range_encoder(psRC, sumPulses[b], SBL_pulses_per_block_CDF[best]);
        } else {
            SBL_range_encoder(psRC, kEscape, SBL_pulses_per_block_CDF[best]);
            // A block gets nRshifts - 1 further escapes and then its shifted count, all at the
            // escape level; for example, two shifts send escape, escape, count.
            for (int k = 0; k < nRshifts[b] - 1; k++)
                SBL_range_encoder(psRC, kEscape, SBL_pulses_per_block_CDF[kEscapeLevel]);
            SBL_range_encoder(psRC, sumPulses[b], SBL_pulses_per_block_CDF[kEscapeLevel]);
        }
    }
    // Empty blocks send no shell data; the decoder zeroes them instead.
    for (int b = 0; b < iter; b++)
        if (sumPulses[b] > 0) SBL_shell_encoder(psRC, absQ + b * kBlock);

    for (int b = 0; b < iter; b++) {
        if (nRshifts[b] == 0) continue;
        const std::int8_t* src = q + b * kBlock;
        for (int k = 0; k < kBlock; k++) {
            const int mag = src[k] < 0 ? -src[k] : src[k];
            // The most significant dropped bit comes first: magnitude 13 with two shifts was
            // shell-coded as 3 and sends 0 then 1.
            for (int j = nRshifts[b] - 1; j >= 0; j--) SBL_range_encoder(psRC, (mag >> j) & 1, SBL_lsb_CDF);
        }
    }
    SBL_encode_signs(psRC, q, frame_length, sigtype, QuantOffsetType, best);
}

void SBL_decode_pulses(SBL_range_coder_state* psRC, int* q, int* RateLevelIndex, int sigtype, int QuantOffsetType,
                       int frame_length) {
    const int iter = frame_length / kBlock;
    int sumPulses[SBL_MAX_FRAME_LENGTH / kBlock];
    int nLshifts[SBL_MAX_FRAME_LENGTH / kBlock];
    SBL_range_decoder(RateLevelIndex, psRC, SBL_rate_levels_CDF[sigtype], SBL_rate_levels_CDF_offset);
    for (int b = 0; b < iter; b++) {
        nLshifts[b] = 0;
        SBL_range_decoder(&sumPulses[b], psRC, SBL_pulses_per_block_CDF[*RateLevelIndex],
                          SBL_pulses_per_block_CDF_offset);
        // A corrupt stream could escape forever; the range decoder's error stops it.
        while (sumPulses[b] == kEscape && nLshifts[b] < 10) {
            nLshifts[b]++;
            SBL_range_decoder(&sumPulses[b], psRC, SBL_pulses_per_block_CDF[kEscapeLevel],
                              SBL_pulses_per_block_CDF_offset);
        }
        // A count still at the escape value after ten levels is taken as zero pulses.
        if (sumPulses[b] == kEscape) sumPulses[b] = 0;
    }
    for (int b = 0; b < iter; b++) {
        int* blk = q + b * kBlock;
        if (sumPulses[b] > 0)
            SBL_shell_decoder(blk, psRC, sumPulses[b]);
        else
            for (int k = 0; k < kBlock; k++) blk[k] = 0;
    }
    for (int b = 0; b < iter; b++) {
        if (nLshifts[b] == 0) continue;
        int* blk = q + b * kBlock;
        for (int k = 0; k < kBlock; k++) {
            int mag = blk[k];
            for (int j = 0; j < nLshifts[b]; j++) {
                int bit;
                SBL_range_decoder(&bit, psRC, SBL_lsb_CDF, 1);
                // Appends each bit below the shell-decoded value: 3, then bits 0 and 1, gives 6
                // and then 13.
                mag = (mag << 1) + bit;
            }
            blk[k] = mag;
        }
    }
    // Signs come last because they apply only to the rebuilt nonzero magnitudes.
    SBL_decode_signs(psRC, q, frame_length, sigtype, QuantOffsetType, *RateLevelIndex);
}
