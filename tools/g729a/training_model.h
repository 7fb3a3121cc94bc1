// The trained part of the codec in double precision, and how it becomes the
// codec's fixed-point tables. The training tool links the codec built with
// PV_G729A_TRAINING, whose trained tables are writable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g729a_tools {

struct Model {
    double cb1[128][10];  // first-stage LSF vectors, Q13 units
    double cb2[32][10];   // second stage: lower five and upper five separately
    double fg[2][4][10];  // MA predictors (real)
    double gbk1[8][2];    // first gain stage: pitch gain, code gain factor
    double gbk2[16][2];
    double mean_ener;     // mean code energy, dB
};

// Sorts the gain codebooks along their principal direction (the order the
// preselection relies on).
void sort_gain_codebooks(Model& m);
// Writes the model into the codec's tables, with everything derived from it
// (fg_sum, fg_sum_inv, preselection directions and thresholds, maps).
void install(const Model& m);
// The trained-tables source file for the model as installed.
std::string trained_tables_file(const std::string& provenance);

// One training file: 16-bit PCM at 8 kHz.
using Pcm = std::vector<std::int16_t>;

}  // namespace g729a_tools
