// The codec's tables that follow from a formula. Each function documents its
// formula and rounding; make_g729a_tables writes them out, the training tool
// uses the ones derived from trained tables.
#pragma once

#include <vector>

namespace g729a_tools {

// Rounds half away from zero and clips to [lo, hi].
long quantise(double v, long lo = -32768, long hi = 32767);

std::vector<long> lp_window();           // 240
void lag_window(std::vector<long>* hi, std::vector<long>* lo);  // 10 + 10
std::vector<long> cosine_table();        // table2, 65
std::vector<long> cosine_slopes();       // slope_cos, 64
std::vector<long> arccosine_slopes();    // slope_acos, 64
std::vector<long> root_grid();           // grid, 51
std::vector<long> power_table();         // tabpow, 33
std::vector<long> log_table();           // tablog, 33
std::vector<long> inverse_sqrt_table();  // tabsqr, 49
std::vector<long> interpolation_filter();  // inter_3l, 31
std::vector<long> zone_table();          // tab_zone, 153

// fg_sum[i] = 1 - sum_k fg[k][i] (Q15) of one MA predictor given as 4 rows
// of 10 (Q15), and its inverse in Q12.
std::vector<long> predictor_sum(const std::vector<std::vector<long>>& fg_rows);
std::vector<long> predictor_sum_inverse(const std::vector<long>& sum);

}  // namespace g729a_tools
