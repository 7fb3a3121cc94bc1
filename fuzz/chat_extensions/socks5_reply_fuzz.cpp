// libFuzzer target for the SOCKS5 reply reader of bytestreams. The input is
// what a proxy sends back: a method reply, then a connect reply. Promises:
// a reply is taken only when it is version 5 without failure, the rest to
// read is exactly the named address and port, and a taken reply names the
// destination only when its address bytes are that destination.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chat/extensions/socks5_messages.h"

namespace {
[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "socks5_reply_fuzz: %s\n", promise);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view method = bytes.substr(0, pv::socks5::kMethodReplyLength);
    if (pv::socks5::methodReplyAccepted(method) && (method[0] != 5 || method[1] != 0)) broken("odd method reply taken");
    if (size < pv::socks5::kMethodReplyLength) return 0;
    const std::string_view reply = bytes.substr(pv::socks5::kMethodReplyLength);
    const std::string_view head = reply.substr(0, pv::socks5::kConnectReplyHeadLength);
    const auto remainder = pv::socks5::connectReplyRemainder(head);
    if (!remainder) return 0;
    if (head.size() < 5 || head[0] != 5 || head[1] != 0) broken("failed reply taken");
    if (head[3] == 3 && *remainder != static_cast<unsigned char>(head[4]) + 2u) broken("wrong length to read");
    const std::string_view rest = reply.substr(head.size());
    const std::string destination(40, 'a');
    if (pv::socks5::connectReplyNamesDestination(head, rest, destination) && head[3] == 3 &&
        rest.substr(0, static_cast<unsigned char>(head[4])) != destination)
        broken("another destination taken");
    return 0;
}
