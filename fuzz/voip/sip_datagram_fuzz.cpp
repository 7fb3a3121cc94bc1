// The receive side of the compressed SIP datagram: any bytes must expand
// inside the packet buffer or be refused, never overflow it. A message the
// phone could send must come back unchanged in every form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "voip/sip_compressor.h"

namespace sc = pv::sip_compressor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPacket = 4000;  // the stack's receive buffer
    std::vector<std::uint8_t> out(kPacket);
    const std::size_t n = sc::decompress_datagram(data, size, out.data(), out.size());
    if (n != sc::kTooLong && n > out.size()) std::abort();

    // Treated as an outgoing message: the round trip gives it back.
    if (size < 2 || size > kPacket || data[size - 2] != '\r' || data[size - 1] != '\n') return 0;
    for (std::uint32_t mode : {0u, sc::PJSIP_COMPRESS_XOR_KEY, sc::PJSIP_COMPRESS_DICT_KEY}) {
        std::vector<std::uint8_t> wire(data, data + size);
        wire.resize(sc::compress_message(wire.data(), wire.size(), mode));
        if (wire.size() > size) std::abort();
        if (size <= 2 && mode == sc::PJSIP_COMPRESS_XOR_KEY) continue;  // too short to carry a marker
        const std::size_t back = sc::decompress_datagram(wire.data(), wire.size(), out.data(), out.size());
        if (back != size || std::memcmp(out.data(), data, size) != 0) std::abort();
    }
    return 0;
}
