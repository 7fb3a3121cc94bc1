// The frame encoder: 80 pre-processed samples to the 11 parameters.
#pragma once

#include "codecs/g729a/g729a_state.h"

namespace pv::g729a {

void Init_Coder_ld8a(g729a_enc_state* st);
// Encodes the 80 samples at new_speech (with the history around them) and
// advances every history by one frame.
void Coder_ld8a(g729a_enc_state* st, Word16 ana[]);

}  // namespace pv::g729a
