/*
 * Hands out sound ids for files that pass a RIFF/WAVE header check and keeps the live ids in a
 * mutex-guarded set. Playing only counts and logs an alert; it does not look the id up.
 */
#include "voip/ring_sound.h"

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/core/log.h"

namespace pv::ring_sound {

namespace {

std::mutex gMutex;
std::set<unsigned> gSounds;
unsigned gNextId = 1;
std::atomic<std::uint64_t> gAlerts{0};

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A RIFF/WAVE file whose format chunk is PCM.
bool isPcmWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 12> riff{};
    if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size())) return false;
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return false;
    // The loop walks at most 16 chunks looking for the format chunk, skipping each body plus a pad
    // byte when the size is odd; a chunk of size 5 skips 6 bytes.
    for (int chunks = 0; chunks < 16; ++chunks) {
        std::array<unsigned char, 8> head{};
        if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
        const std::uint32_t size = le32(head.data() + 4);
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 16> fmt{};
            if (size < fmt.size() || !in.read(reinterpret_cast<char*>(fmt.data()), fmt.size())) return false;
            // Format tag 1 is PCM, and the channel count that follows it must be at least one.
            return le16(fmt.data()) == 1 && le16(fmt.data() + 2) >= 1;
        }
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return false;
}

}  // namespace

std::optional<unsigned> createSystemSound(const std::filesystem::path& file) {
    if (!isPcmWav(file)) return std::nullopt;
    std::lock_guard lock(gMutex);
    // The vibrate id is skipped, so ids run from 4094 straight to 4096.
    if (gNextId == kVibrateSoundId) ++gNextId;
    const unsigned id = gNextId++;
    gSounds.insert(id);
    return id;
}

void playAlertSound(unsigned id) {
    ++gAlerts;
    pv::log::writef(pv::log::Level::Debug, "system sound %u: alert", id);
}

// Erasing an id that is not in the set does nothing.
void disposeSystemSound(unsigned id) {
    std::lock_guard lock(gMutex);
    gSounds.erase(id);
}

std::uint64_t alertsPlayed() { return gAlerts.load(); }

}  // namespace pv::ring_sound
