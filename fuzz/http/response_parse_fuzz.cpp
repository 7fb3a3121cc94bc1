// Response parsing as the client meets it: framing (fed in pieces of varying
// size), then what the engine reads from the header (length, keep-alive,
// charset, cookies, challenges) and the inflating of a gzip body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/data_compressor.h"
#include "http/http_request.h"
#include "platform/network/http_authentication.h"
#include "platform/network/http_cookie.h"
#include "platform/network/response_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size, so splits land everywhere.
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    pv::ResponseParser parser(data[0] & 0x80, 16 * 1024);
    std::string body;
    std::optional<pv::HttpMessage> header;
    std::string pending;
    pv::ResponseParser::Status status = pv::ResponseParser::Status::NeedMore;
    for (std::size_t at = 0; at < length && status == pv::ResponseParser::Status::NeedMore;) {
        const std::size_t n = std::min(piece, length - at);
        pending.append(bytes + at, n);
        at += n;
        std::size_t used = 0;
        // Only the bytes the parser used are erased, so any unread tail stays in pending and is
        // fed again with the next piece; with piece 5 and used 3, two bytes carry over.
        status = parser.put(pending.data(), pending.size(), used);
        pending.erase(0, used);
        body += parser.takeBody();
        // The header is taken once, on the first put that yields one, so later calls cannot
        // overwrite it.
        if (!header) header = parser.takeHeader();
        // Collecting stops past 1 MiB of body, which bounds memory for long inputs.
        if (body.size() > (1u << 20)) break;
    }
    // Input ran out while the parser still wanted more, so end of input is signalled and any body
    // it releases is kept.
    if (status == pv::ResponseParser::Status::NeedMore) {
        status = parser.putEof();
        body += parser.takeBody();
    }
    // Without a header there are no fields for the checks below to read.
    if (!header) return 0;

    // Static, so the fixed base URL is parsed once per process.
    static const pv::Url url = *pv::Url::parse("http://fuzz.example/path/page");
    const auto& h = header->headers();
    (void)std::strtoull(h.get("Content-Length").c_str(), nullptr, 0);
    std::string mime;
    // This encoding stays in use when no Content-Type is present.
    pv::StringEncoding encoding = pv::NSISOLatin1StringEncoding;
    if (const std::string* ct = h.find("Content-Type")) pv::PVHTTPRequest::parseMimeType(&mime, &encoding, *ct);
    (void)pv::HttpCookie::fromSetCookieFields(header->setCookieFields(), url);
    if (const std::string* location = h.find("Location")) (void)pv::Url::resolve(url, *location);
    (void)pv::HttpAuthentication::fromResponse(*header);
    if (h.get("Content-Encoding").find("gzip") != std::string::npos) {
        // Inflation is capped at 4 MiB before the body is inflated.
        pv::PVDataDecompressor::setMaximumInflatedLength(4u << 20);
        std::optional<pv::Error> error;
        (void)pv::PVDataDecompressor::uncompressData(pv::Data(body.begin(), body.end()), error);
    }
    (void)pv::decodeString(body, encoding);
    return 0;
}
