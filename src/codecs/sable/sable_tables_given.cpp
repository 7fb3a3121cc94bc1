// Tables fixed by the bitstream format: rate targets, SNR steps, quantiser
// offsets, pulse limits and the sampling rates the bitstream can signal.
#include "sable_tables.h"

const std::int32_t TargetRate_table_NB[8] = {0, 8000, 9000, 11000, 13000, 16000, 22000, 100000};
const std::int32_t TargetRate_table_MB[8] = {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000};
const std::int32_t TargetRate_table_WB[8] = {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000};
const std::int32_t TargetRate_table_SWB[8] = {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000};
const std::int32_t SNR_table_Q1[8] = {19, 31, 35, 39, 43, 47, 54, 59};

const std::int16_t SBL_Quantization_Offsets_Q10[2][2] = {{32, 100}, {100, 256}};
// Largest sums of 2, 4, 8 and 16 neighbouring pulses the shell coder takes.
const std::int32_t SBL_max_pulses_table[4] = {6, 8, 12, 18};
const std::int32_t SBL_SamplingRates_table[4] = {8, 12, 16, 24};
