// Response framing as the connection feeds it: whatever pieces the bytes
// arrive in, the unconsumed rest handed back with the next ones.
#include "platform/network/response_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pv {
namespace {

// A response head that announces a chunked body; the tests append the chunk framing after it.
constexpr char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// status stays NeedMore unless put or putEof returned something else.
struct Parsed {
    ResponseParser::Status status = ResponseParser::Status::NeedMore;
    std::string body;
    std::string left;  // bytes after the message, not consumed
    bool header = false;
};

// Feeds the bytes in pieces of the given sizes (the last size repeats), as
// the connection does: what the parser leaves goes back in front of the
// next piece.
Parsed feed(const std::string& bytes, const std::vector<std::size_t>& pieces, bool endOfStream = true) {
    ResponseParser parser(false, 16 * 1024);
    Parsed out;
    std::string pending;
    std::size_t at = 0;
    // Stops when the input runs out or when the parser reports Done or Error.
    for (std::size_t i = 0; at < bytes.size() && out.status == ResponseParser::Status::NeedMore; ++i) {
        // The last size repeats, so {cut, response.size()} feeds cut bytes and then everything
        // else in one piece.
        const std::size_t n = pieces[std::min(i, pieces.size() - 1)];
        // Near the end the append can take fewer than n bytes while at still grows by n, which is
        // why at is clamped when left is built.
        pending.append(bytes, at, n);
        at += n;
        std::size_t used = 0;
        out.status = parser.put(pending.data(), pending.size(), used);
        // The parser consumes used bytes from the front; the rest stays and goes in front of the
        // next piece.
        pending.erase(0, used);
        out.body += parser.takeBody();
        // Once any takeHeader call has returned a header, the flag stays true.
        out.header = out.header || parser.takeHeader().has_value();
    }
    // End of stream is given only if the parser still needs more bytes.
    if (out.status == ResponseParser::Status::NeedMore && endOfStream) {
        out.status = parser.putEof();
        out.body += parser.takeBody();
    }
    // left holds the bytes the parser never consumed plus any bytes that were never fed.
    out.left = pending + bytes.substr(std::min(at, bytes.size()));
    return out;
}

struct Body {
    const char* name;
    std::string framing;
    std::string carried;
};

// carried is the payload of all the chunks joined together; the sizes are hex, so A means ten
// bytes.
const Body kBodies[] = {
    {"last chunk only", "0\r\n\r\n", ""},
    {"last chunk with leading zeros", "000\r\n\r\n", ""},
    {"last chunk with one leading zero", "00\r\n\r\n", ""},
    {"last chunk after a chunk, with a leading zero", "1\r\nq\r\n00\r\n\r\n", "q"},
    {"one chunk", "3\r\nabc\r\n0\r\n\r\n", "abc"},
    {"extension on the last chunk", "2\r\nhi\r\n0;x=1\r\n\r\n", "hi"},
    {"trailer", "1\r\nz\r\n0\r\nX-Trailer: done\r\n\r\n", "z"},
    {"chunks of every size", "1\r\na\r\n2\r\nbc\r\n4\r\ndefg\r\nA\r\n0123456789\r\n0\r\n\r\n", "abcdefg0123456789"},
};

TEST(ResponseParser, ChunkedBodyEndsInAnyPieces) {
    for (const Body& b : kBodies) {
        const std::string response = kChunkedHead + b.framing;
        // Covers the whole response at once, fixed piece sizes, the head and then one byte at a
        // time, and every cut into two pieces.
        std::vector<std::vector<std::size_t>> splits = {{response.size()}, {1}, {2}, {3}, {4}, {5}, {7}};
        // The whole header first, then the body a byte at a time.
        splits.push_back({sizeof kChunkedHead - 1, 1});
        // Every cut into two pieces.
        for (std::size_t cut = 1; cut < response.size(); ++cut) splits.push_back({cut, response.size()});
        for (const auto& pieces : splits) {
            SCOPED_TRACE(std::string(b.name) + ", first piece " + std::to_string(pieces[0]) + " then " +
                         std::to_string(pieces.back()));
            // No end of stream is given, so the parser must reach Done from the bytes alone,
            // including the final empty line.
            const Parsed p = feed(response, pieces, false);
            EXPECT_EQ(p.status, ResponseParser::Status::Done);
            EXPECT_TRUE(p.header);
            EXPECT_EQ(p.body, b.carried);
            EXPECT_EQ(p.left, "");
        }
    }
}

TEST(ResponseParser, BytesAfterAChunkedAnswerAreLeftForTheNext) {
    const std::string next = "HTTP/1.1 204 No Content\r\n\r\n";
    for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{1000}}) {
        // A second response follows the first; at any piece size it must come back untouched in
        // left.
        const Parsed p = feed(std::string(kChunkedHead) + "2\r\nok\r\n0\r\n\r\n" + next, {piece}, false);
        EXPECT_EQ(p.status, ResponseParser::Status::Done) << piece;
        EXPECT_EQ(p.body, "ok") << piece;
        EXPECT_EQ(p.left, next) << piece;
    }
}

TEST(ResponseParser, ConnectionEndingInsideTheLastChunkIsAnError) {
    // Each input ends inside the last chunk or its trailer, so once the end of stream arrives the
    // result must be Error rather than Done.
    for (const char* cut : {"0", "0\r", "0\r\n", "0\r\n\r", "3\r\nabc\r\n0\r\n\r", "1\r\nz\r\n0\r\nX: y\r\n"}) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
            const Parsed p = feed(std::string(kChunkedHead) + cut, {piece});
            EXPECT_EQ(p.status, ResponseParser::Status::Error) << cut << " in pieces of " << piece;
        }
    }
}

TEST(ResponseParser, BadChunkSizeLineIsAnErrorBeforeTheConnectionEnds) {
    // Non-hex, negative, and garbage sizes after a complete chunk must each give Error without
    // waiting for the end of stream.
    for (const char* bad : {"zz\r\n", "g\r\n", "-1\r\n", "3\r\nabc\r\nx\r\n"}) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
            const Parsed p = feed(std::string(kChunkedHead) + bad, {piece}, false);
            EXPECT_EQ(p.status, ResponseParser::Status::Error) << bad << " in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace pv
