// Frame geometry and fixed constants of the codec.
#pragma once

namespace pv::g729a {

constexpr int L_TOTAL = 240;    // speech buffer: 120 past, 80 current, 40 look-ahead
constexpr int L_WINDOW = 240;   // LP analysis window
constexpr int L_NEXT = 40;      // look-ahead
constexpr int L_FRAME = 80;
constexpr int L_SUBFR = 40;
constexpr int M = 10;           // LP order
constexpr int MP1 = M + 1;
constexpr int PIT_MIN = 20;
constexpr int PIT_MAX = 143;
constexpr int L_INTERPOL = 11;  // interpolation reach + 1
constexpr int PRM_SIZE = 11;
constexpr int SERIAL_BYTES = 10;
constexpr int GRID_POINTS = 50;
constexpr int FIR_SIZE_SYN = 31;  // 1/3-resolution interpolation filter: 10 taps each side x 3 + 1
constexpr int UP_SAMP = 3;
constexpr int L_INTER10 = 10;
constexpr short ONE_Q12 = 4096;  // LP coefficient a[0], unit gains
// Fixed codebook pulses: +1 or -1 in Q13.
constexpr short PULSE_PLUS = 8191;
constexpr short PULSE_MINUS = -8192;

// LSPs (cosines, Q15) of the filter encoder and decoder start from.
inline constexpr short LSP_RESET[M] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};

// Pitch delay codes. First subframe: thirds of a sample from 19 1/3 to 84 2/3
// for codes below 197 (delay (code + 2) / 3 + 19, fraction code - 3 delay +
// 58), whole delays 85 to 143 above (code - 112). Second subframe: thirds
// within 10 whole delays from the first subframe's delay - 5.
constexpr short DELAY_FRAC_CODES = 197;
constexpr short DELAY_FRAC_MIN = 19;
constexpr short DELAY_FRAC_OFFSET = 58;
constexpr short DELAY_WHOLE_FROM = 85;
constexpr short DELAY_WHOLE_OFFSET = 112;
constexpr short DELAY_WINDOW_BELOW = 5;
constexpr short DELAY_WINDOW_SPAN = 9;

// LSP quantiser.
constexpr int NC0_B = 7;
constexpr int NC0 = 1 << NC0_B;  // first stage
constexpr int NC1_B = 5;
constexpr int NC1 = 1 << NC1_B;  // second stage
constexpr int NC = M / 2;
constexpr int MA_NP = 4;         // MA predictor order
constexpr int MODE = 2;          // switched predictors
constexpr short GAP1 = 10;
constexpr short GAP2 = 5;
constexpr short L_LIMIT = 40;
constexpr short M_LIMIT = 25681;
constexpr short GAP3 = 321;

// Gain quantiser.
constexpr int NCODE1_B = 3;
constexpr int NCODE1 = 1 << NCODE1_B;
constexpr int NCODE2_B = 4;
constexpr int NCODE2 = 1 << NCODE2_B;
constexpr int NCAN1 = 4;  // first-stage candidates kept by the preselection
constexpr int NCAN2 = 8;  // second-stage candidates
constexpr short PAST_QUA_EN_MIN = -14336;   // -14 dB in Q10: the gain predictor's memory at start and its floor
constexpr short ERASURE_ENERGY_DROP = 4096;  // 4 dB in Q10, taken off the predictor's mean per erased subframe

constexpr short SHARPMAX = 13017;  // 0.8 in Q14
constexpr short SHARPMIN = 3277;   // 0.2 in Q14
constexpr short GPCLIP = 15564;    // 0.95 in Q14, pitch gain limit when taming
constexpr short GPCLIP2 = 481;     // 0.94 in Q9, unquantised pitch gain limit when taming
constexpr short GP0999 = 16382;    // just below 1.0 in Q14: taming skips pairs above it
constexpr int L_THRESH_ERR = 983040000;  // 60000 in Q14

}  // namespace pv::g729a
