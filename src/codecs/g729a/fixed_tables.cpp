// Values fixed by the frame format and the codec's definition rather than
// computed or trained.
#include "codecs/g729a/g729a_tables.h"

namespace pv::g729a {

const Word16 bitsno[PRM_SIZE] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

// Equally spaced LSFs: the predictor history of a fresh encoder or decoder.
const Word16 freq_prev_reset[M] = {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396};

// MA prediction of the code gain's energy, Q13: 0.68, 0.58, 0.34, 0.19.
const Word16 pred[4] = {5571, 4751, 2785, 1556};

}  // namespace pv::g729a
