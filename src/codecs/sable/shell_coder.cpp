/*
 * Codes the pulse counts of a block of 16 as a binary tree of sums. The encoder forms the sums of
 * pairs, fours, eights and the total, then walks the tree depth-first, left before right, and
 * sends each node's left-child count from a CDF chosen by that node's sum. The decoder gets the
 * total from elsewhere, walks the same order and takes each right child as parent minus left, so
 * both sides must visit the nodes identically. A node whose sum is 0 costs no symbol.
 */
#include "codecs/sable/shell_coder.h"

#include <cassert>

#include "codecs/sable/shell_coder_tables.h"

namespace {

// Sums of neighbouring pairs: out[k] = in[2k] + in[2k + 1].
void combinePairs(int32_t* out, const int32_t* in, int32_t outCount) {
    for (int32_t k = 0; k < outCount; ++k) out[k] = in[2 * k] + in[2 * k + 1];
}

// The offset for parent selects the CDF of splits of that sum, so parent 3 codes a first child of
// 0 to 3; a zero parent sends nothing because both children must be 0.
void encodeSplit(SBL_range_coder_state* state, int32_t firstChild, int32_t parent,
                 const uint16_t* levelTable) {
    // The excitation coder halves blocks until every sum is within the tables.
    assert(parent <= SBL_SHELL_CODE_MAX_SUM);
    if (parent > 0) {
        SBL_range_encoder(state, firstChild, &levelTable[SBL_shell_code_table_offsets[parent]]);
    }
}

void decodeSplit(int32_t* firstChild, int32_t* secondChild, SBL_range_coder_state* state,
                 int32_t parent, const uint16_t* levelTable) {
    if (parent > 0) {
        // A corrupt stream can hand in a sum the tables do not cover; the
        // coder's own error then makes every later symbol 0.
        if (parent > SBL_SHELL_CODE_MAX_SUM) {
            state->error = SBL_RANGE_DEC_CDF_OUT_OF_RANGE;
            *firstChild = 0;
            *secondChild = 0;
            return;
        }
        // Only the left child is read from the stream; the right child needs no symbol because it
        // is whatever remains of the parent.
        SBL_range_decoder(firstChild, state, &levelTable[SBL_shell_code_table_offsets[parent]],
                          parent >> 1);
        *secondChild = parent - *firstChild;
    } else {
        *firstChild = 0;
        *secondChild = 0;
    }
}

}  // namespace

void SBL_shell_encoder(SBL_range_coder_state* state, const int32_t pulses[16]) {
    int32_t pairs[8];
    int32_t fours[4];
    int32_t eights[2];
    int32_t total[1];
    combinePairs(pairs, pulses, 8);
    combinePairs(fours, pairs, 4);
    combinePairs(eights, fours, 2);
    combinePairs(total, eights, 1);

    encodeSplit(state, eights[0], total[0], SBL_shell_code_table3);
    for (int32_t e = 0; e < 2; ++e) {
        encodeSplit(state, fours[2 * e], eights[e], SBL_shell_code_table2);
        for (int32_t f = 2 * e; f < 2 * e + 2; ++f) {
            encodeSplit(state, pairs[2 * f], fours[f], SBL_shell_code_table1);
            for (int32_t p = 2 * f; p < 2 * f + 2; ++p) {
                encodeSplit(state, pulses[2 * p], pairs[p], SBL_shell_code_table0);
            }
        }
    }
}

void SBL_shell_decoder(int32_t pulses[16], SBL_range_coder_state* state, int32_t total) {
    int32_t pairs[8];
    int32_t fours[4];
    int32_t eights[2];
    decodeSplit(&eights[0], &eights[1], state, total, SBL_shell_code_table3);
    for (int32_t e = 0; e < 2; ++e) {
        decodeSplit(&fours[2 * e], &fours[2 * e + 1], state, eights[e], SBL_shell_code_table2);
        for (int32_t f = 2 * e; f < 2 * e + 2; ++f) {
            decodeSplit(&pairs[2 * f], &pairs[2 * f + 1], state, fours[f], SBL_shell_code_table1);
            for (int32_t p = 2 * f; p < 2 * f + 2; ++p) {
                decodeSplit(&pulses[2 * p], &pulses[2 * p + 1], state, pairs[p],
                            SBL_shell_code_table0);
            }
        }
    }
}
