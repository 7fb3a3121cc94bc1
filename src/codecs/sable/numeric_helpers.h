// Scalar functions, reflection-coefficient recursions, the least-squares
// solver, residual energies, sorts and scaled energies shared by the SABLE
// encoder and decoder stages.
#pragma once

#include <cstdint>

#include "fixed_point.h"
#include "codecs/sable/scalar_functions.h"

// 2^(in / 128) (Q7 log to linear); negative input gives 0
std::int32_t SBL_log2lin(std::int32_t inLog_Q7);

// Returns the residual energy; reflection coefficients in Q16.
std::int32_t SBL_schur64(std::int32_t* rc_Q16, const std::int32_t* c, std::int32_t order);
// Returns the residual energy; reflection coefficients in Q15.
std::int32_t SBL_schur(std::int16_t* rc_Q15, const std::int32_t* c, std::int32_t order);

// Solves A x = b for a symmetric M x M matrix (M <= 16); A is modified.
void SBL_solve_LDL_FIX(std::int32_t* A, int M, const std::int32_t* b, std::int32_t* x_Q16);
void SBL_regularize_correlations_FIX(std::int32_t* XX, std::int32_t* xx, std::int32_t noise, int D);

// Residual energy of each subframe after LPC filtering, scaled by the squared gains.
void SBL_residual_energy_FIX(std::int32_t nrgs[4], int nrgsQ[4], const std::int16_t* x,
                             const std::int16_t a_Q12[2][16], const std::int32_t gains[4],
                             int subfr_length, int LPC_order);
// we - 2 wv'c + c' Wm c
std::int32_t SBL_residual_energy16_covar_FIX(const std::int16_t* c, const std::int32_t* wXX,
                                             const std::int32_t* wXx, std::int32_t wxx, int D, int cQ);

void SBL_insertion_sort_increasing(std::int32_t* a, int* index, int L, int K);
void SBL_insertion_sort_decreasing_int16(std::int16_t* a, int* index, int L, int K);
void SBL_insertion_sort_increasing_all_values(std::int32_t* a, int L);

// Sum of squares scaled to fit 30 bits; reports the right shift applied.
void SBL_sum_sqr_shift(std::int32_t* energy, int* shift, const std::int16_t* x, int len);
void SBL_scale_copy_vector16(std::int16_t* out, const std::int16_t* in, std::int32_t gain_Q16, int len);
void SBL_scale_vector32_Q26_lshift_18(std::int32_t* data, std::int32_t gain_Q26, int len);
