// Chunked bodies. Framing built from the input (chunk sizes in any case and
// with leading zeros, extensions, trailers) must decode to exactly the bytes
// it carries, whatever pieces it arrives in; the input taken as raw framing
// must never give more body than it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/network/response_parser.h"

namespace {

constexpr char kHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Parsed {
    pv::ResponseParser::Status status = pv::ResponseParser::Status::NeedMore;
    std::string body;
};

Parsed parse(const std::string& bytes, std::size_t piece) {
    pv::ResponseParser parser(false, 16 * 1024);
    Parsed out;
    std::string pending;
    for (std::size_t at = 0; at < bytes.size() && out.status == pv::ResponseParser::Status::NeedMore; at += piece) {
        pending.append(bytes, at, piece);
        std::size_t used = 0;
        out.status = parser.put(pending.data(), pending.size(), used);
        pending.erase(0, used);
        out.body += parser.takeBody();
    }
    if (out.status == pv::ResponseParser::Status::NeedMore) {
        out.status = parser.putEof();
        out.body += parser.takeBody();
    }
    return out;
}

std::string sizeLine(std::size_t size, std::uint8_t flags) {
    char hex[32];
    std::snprintf(hex, sizeof hex, (flags & 2) ? "%zX" : "%zx", size);
    std::string line = (flags & 4) ? "000" : "";
    line += hex;
    if (flags & 1) line += ";ext=1";
    if (flags & 8) line += ";q=\"a;b\"";
    return line + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + (data[0] & 0x3f);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 0x80) {
        const Parsed raw = parse(kHead + input, piece);
        if (raw.body.size() > input.size()) std::abort();
        return 0;
    }
    // Records: length, flags, that many bytes; length 0 ends, its flags shape the last chunk.
    std::string framed = kHead, expected;
    std::size_t at = 0;
    for (;;) {
        if (at + 2 > input.size()) return 0;  // unfinished: not a well-formed body
        const std::size_t length = static_cast<std::uint8_t>(input[at]);
        const auto flags = static_cast<std::uint8_t>(input[at + 1]);
        at += 2;
        if (length == 0) {
            framed += sizeLine(0, flags);
            if (flags & 16) framed += "X-Trailer: done\r\n";
            framed += "\r\n";
            break;
        }
        if (at + length > input.size()) return 0;
        framed += sizeLine(length, flags) + input.substr(at, length) + "\r\n";
        expected += input.substr(at, length);
        at += length;
    }
    const Parsed parsed = parse(framed, piece);
    if (parsed.status != pv::ResponseParser::Status::Done || parsed.body != expected) std::abort();
    return 0;
}
