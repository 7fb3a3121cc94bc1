// Provisional split models until trained ones replace them: every level uses
// the binomial split of a parent sum p, P(first child = k) = C(p, k) / 2^p
// (pulses placed independently and evenly), scaled to 0..0xFFFF with at
// least one step per symbol so that every split stays decodable.
#include "codecs/sable/shell_coder_tables.h"

const uint16_t SBL_shell_code_table_offsets[SBL_SHELL_CODE_MAX_SUM + 1] = {
    0, 2, 5, 9, 14, 20, 27, 35, 44, 54, 65, 77, 90, 104, 119, 135, 152, 170, 189,
};

namespace {

constexpr SBL_shell_code_table kBinomialSplits = {
    0, 65535, 0, 32767, 65535, 0, 16384, 49151, 65535, 0, 8192, 32767, 57343, 65535, 0, 4096,
    20480, 45055, 61439, 65535, 0, 2048, 12288, 32767, 53247, 63487, 65535, 0, 1024, 7168, 22528,
    43007, 58367, 64511, 65535, 0, 512, 4096, 14848, 32767, 50687, 61439, 65023, 65535, 0, 256,
    2304, 9472, 23808, 41727, 56063, 63231, 65279, 65535, 0, 128, 1280, 5888, 16640, 32767, 48895,
    59647, 64255, 65407, 65535, 0, 64, 704, 3584, 11264, 24704, 40831, 54271, 61951, 64831, 65471,
    65535, 0, 32, 384, 2144, 7424, 17984, 32767, 47551, 58111, 63391, 65151, 65503, 65535, 0, 16,
    208, 1264, 4784, 12704, 25376, 40159, 52831, 60751, 64271, 65327, 65519, 65535, 0, 8, 112,
    736, 3024, 8744, 19040, 32767, 46495, 56791, 62511, 64799, 65423, 65527, 65535, 0, 4, 60, 424,
    1880, 5884, 13892, 25904, 39631, 51643, 59651, 63655, 65111, 65475, 65531, 65535, 0, 2, 32,
    242, 1152, 3882, 9888, 19898, 32767, 45637, 55647, 61653, 64383, 65293, 65503, 65533, 65535,
    0, 1, 17, 137, 697, 2517, 6885, 14893, 26333, 39202, 50642, 58650, 63018, 64838, 65398, 65518,
    65534, 65535, 0, 1, 9, 77, 417, 1607, 4701, 10889, 20613, 32767, 44922, 54646, 60834, 63928,
    65118, 65458, 65526, 65534, 65535, 0, 1, 5, 43, 247, 1012, 3154, 7795, 15751, 26690, 38845,
    49784, 57740, 62381, 64523, 65288, 65492, 65530, 65534, 65535,
};

}  // namespace

const SBL_shell_code_table SBL_shell_code_table0 = kBinomialSplits;
const SBL_shell_code_table SBL_shell_code_table1 = kBinomialSplits;
const SBL_shell_code_table SBL_shell_code_table2 = kBinomialSplits;
const SBL_shell_code_table SBL_shell_code_table3 = kBinomialSplits;
