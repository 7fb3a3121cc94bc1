#include "voip/extended_codec.h"

#include <mutex>
#include <vector>

namespace {

// One entry per decoding stream: the stack runs one call at a time, so a
// short vector is all the table needs. The lock is taken once per recovered
// frame, never per sample.
std::mutex gMutex;
std::vector<pjmedia_codec_ext> gTable;

}  // namespace

pjmedia_codec_ext pjmedia_codec_ext_get(const pjmedia_codec* codec) {
    std::lock_guard lock(gMutex);
    for (const pjmedia_codec_ext& e : gTable)
        if (e.codec == codec) return e;
    return pjmedia_codec_ext{const_cast<pjmedia_codec*>(codec), nullptr, nullptr};
}

void pjmedia_codec_ext_set(pjmedia_codec* codec, pjmedia_codec_peek_frame_cb peek_frame, void* peek_user_data) {
    if (!peek_frame) {
        pjmedia_codec_ext_clear(codec);
        return;
    }
    std::lock_guard lock(gMutex);
    for (pjmedia_codec_ext& e : gTable)
        if (e.codec == codec) {
            e.peek_frame = peek_frame;
            e.peek_user_data = peek_user_data;
            return;
        }
    gTable.push_back(pjmedia_codec_ext{codec, peek_frame, peek_user_data});
}

void pjmedia_codec_ext_clear(pjmedia_codec* codec) {
    std::lock_guard lock(gMutex);
    std::erase_if(gTable, [codec](const pjmedia_codec_ext& e) { return e.codec == codec; });
}
