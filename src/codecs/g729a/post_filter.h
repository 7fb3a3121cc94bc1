// Adaptive post-filter: long-term and short-term filtering, tilt
// compensation and gain control.
#pragma once

#include "codecs/g729a/g729a_state.h"

namespace pv::g729a {

void Init_Post_Filter(post_filter_state* st);
// syn: the 80 samples of the frame with 10 history samples before them; they
// are replaced by the post-filtered speech and the last 10 unfiltered samples
// become the next frame's history.
void Post_Filter(post_filter_state* st, Word16* syn, const Word16* Az_4, const Word16* T);

}  // namespace pv::g729a
