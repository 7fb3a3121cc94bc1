// Models of the shell coder's splits. For a parent with sum p (1 ≤ p ≤ 18),
// the CDF of its first child's sum (0..p, p + 2 entries) starts at
// SBL_shell_code_table_offsets[p] inside the table of the tree level:
// table 3 splits the block total into eights, table 2 eights into fours,
// table 1 fours into pairs, table 0 pairs into single pulses.
#pragma once

#include <cstdint>

inline constexpr int32_t SBL_SHELL_CODE_MAX_SUM = 18;
inline constexpr int32_t SBL_SHELL_CODE_TABLE_SIZE = 209;  // offsets[19]

extern const uint16_t SBL_shell_code_table0[SBL_SHELL_CODE_TABLE_SIZE];
extern const uint16_t SBL_shell_code_table1[SBL_SHELL_CODE_TABLE_SIZE];
extern const uint16_t SBL_shell_code_table2[SBL_SHELL_CODE_TABLE_SIZE];
extern const uint16_t SBL_shell_code_table3[SBL_SHELL_CODE_TABLE_SIZE];
extern const uint16_t SBL_shell_code_table_offsets[SBL_SHELL_CODE_MAX_SUM + 1];
