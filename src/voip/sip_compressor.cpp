#include "voip/sip_compressor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>  // used only behind a check of the processor
#endif

namespace pv::sip_compressor {
namespace {

// Code 0x81 + i stands for kPhrases[i].
constexpr std::array<std::string_view, kLastCode - kFirstCode + 1> kPhrases = {
    "\r\n",                       // 0x81
    "UPDATE sip:",                // 0x82
    "INVITE sip:",                // 0x83
    "ACK sip:",                   // 0x84
    "\r\nReject-Contact: ",       // 0x85
    "\r\nError-Info: ",           // 0x86
    "\r\nTimestamp: ",            // 0x87
    "\r\nCall-Info: ",            // 0x88
    "\r\nReply-To: ",             // 0x89
    "\r\nWarning: ",              // 0x8A
    "\r\nSubject: ",              // 0x8B
    "\r\nVia: SIP/2.0/",          // 0x8C
    "\r\nMax-Forwards: ",         // 0x8D
    "\r\nMessage-ID: ",           // 0x8E
    "\r\nContact: ",              // 0x8F
    "\r\nTo: ",                   // 0x90
    "\r\nFrom: ",                 // 0x91
    "\r\nCall-ID: ",              // 0x92
    "\r\nCSeq: ",                 // 0x93
    "\r\nSession-Expires: ",      // 0x94
    "\r\nMin-SE: ",               // 0x95
    "\r\nAllow: ",                // 0x96
    "\r\nContent-Type: ",         // 0x97
    "\r\nSupported: ",            // 0x98
    "\r\nContent-Length: ",       // 0x99
    "\r\nUser-Agent: ",           // 0x9A
    "<sip:",                      // 0x9B
    ";refresher=uac",             // 0x9C
    "application/sdp",            // 0x9D
    "CallManager",                // 0x9E
    ";transport=UDP",             // 0x9F
    ";transport=TCP",             // 0xA0
    "\r\nv=0\r\n",                // 0xA1
    "\r\nm=audio ",               // 0xA2
    "\r\nm=video ",               // 0xA3
    "\r\na=rtpmap:",              // 0xA4
    "\r\na=ice-ufrag:",           // 0xA5
    "\r\na=ice-pwd:",             // 0xA6
    "\r\na=candidate:",           // 0xA7
    "\r\na=remote-candidates:",   // 0xA8
    "SIP/2.0",                    // 0xA9
    ";branch=",                   // 0xAA
    ";tag=",                      // 0xAB
    ";rport",                     // 0xAC
    "INVITE",                     // 0xAD
    "ACK",                        // 0xAE
    "CANCEL",                     // 0xAF
    "OPTIONS",                    // 0xB0
    "BYE",                        // 0xB1
    "UPDATE",                     // 0xB2
    "REFER",                      // 0xB3
    "NOTIFY",                     // 0xB4
    "SUBSCRIBE",                  // 0xB5
    "REGISTER",                   // 0xB6
    ", ",                         // 0xB7
    "UDP",                        // 0xB8
    "telephone-event/8000",       // 0xB9
    "typ host",                   // 0xBA
    "typ svrflx",                 // 0xBB
    "typ relay",                  // 0xBC
};

// The phrase lookup. A phrase can start only at a pair of bytes that begins
// some phrase; there the phrases sharing the next three bytes' bucket are
// tried longest first, each compared a word at a time against its padded
// copy. Two-byte phrases ("\r\n", ", ") are the fallback.
constexpr std::size_t kPadded = 24;
static_assert(kPadded >= kLongestPhrase && kPadded % 8 == 0);

// The distinct bytes that begin a phrase.
struct FirstBytes {
    std::array<std::uint8_t, kPhrases.size()> bytes{};
    std::size_t count = 0;
};
constexpr FirstBytes firstBytes() {
    FirstBytes f;
    for (const std::string_view text : kPhrases) {
        const auto b = static_cast<std::uint8_t>(text[0]);
        bool seen = false;
        for (std::size_t k = 0; k < f.count; ++k) seen = seen || f.bytes[k] == b;
        if (!seen) f.bytes[f.count++] = b;
    }
    return f;
}
constexpr FirstBytes kFirstBytes = firstBytes();

#if defined(__SSE2__)
// Bit k set when p[k] (k < 16) begins some phrase.
inline unsigned firstByteHits(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_setzero_si128();
    for (std::size_t k = 0; k < kFirstBytes.count; ++k)
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kFirstBytes.bytes[k]))));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

// Byte sets as nibble tables: bit h of lo[b & 15] is set when the byte
// (h << 4 | (b & 15)) is in the set; hi[h] = 1 << h. Every byte in the sets
// is below 0x80.
struct NibbleSet {
    std::array<std::uint8_t, 16> lo{};
    std::array<std::uint8_t, 16> hi{};
};
constexpr NibbleSet nibbleSet(std::size_t index) {
    NibbleSet n;
    for (std::size_t h = 0; h < 8; ++h) n.hi[h] = static_cast<std::uint8_t>(1u << h);
    for (const std::string_view text : kPhrases) {
        const auto b = static_cast<std::uint8_t>(text[index]);
        n.lo[b & 15] |= static_cast<std::uint8_t>(1u << (b >> 4));
    }
    return n;
}
constexpr NibbleSet kFirstSet = nibbleSet(0), kSecondSet = nibbleSet(1);
static_assert([] {
    for (const std::string_view text : kPhrases)
        if (static_cast<std::uint8_t>(text[0]) >= 0x80 || static_cast<std::uint8_t>(text[1]) >= 0x80) return false;
    return true;
}());

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define PV_HAVE_SSSE3_PATH 1
// 0xFF in each lane whose byte is not in the set.
__attribute__((target("ssse3"))) inline __m128i outside(__m128i v, const NibbleSet& set) {
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.lo.data()));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.hi.data()));
    const __m128i bits = _mm_and_si128(_mm_shuffle_epi8(lo, _mm_and_si128(v, low)),
                                       _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(v, 4), low)));
    return _mm_cmpeq_epi8(bits, _mm_setzero_si128());
}

// Bit k set when p[k] may begin a phrase and p[k + 1] may be a phrase's
// second byte (k < 16; p[16] must be readable). A superset of the pairs that
// begin a phrase, for a fraction of the bytes that merely begin one.
__attribute__((target("ssse3"))) unsigned pairHitsSsse3(const std::uint8_t* p) {
    const __m128i first = outside(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), kFirstSet);
    const __m128i second = outside(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), kSecondSet);
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(first, second))) & 0xFFFF;
}
#endif

struct Lookup {
    struct Phrase {
        std::array<std::uint8_t, kPadded> bytes{};
        std::array<std::uint8_t, kPadded> mask{};  // 0xFF over the phrase's bytes
        std::uint8_t length = 0;
        std::uint8_t code = 0;
    };
    static constexpr std::size_t kBucketSize = 8;
    std::array<Phrase, kPhrases.size()> phrases{};
    // Bit (b0 << 8 | b1) is set when some phrase starts with the bytes b0 b1.
    std::array<std::uint64_t, 1024> starts{};
    // Phrases of four bytes or more by the bucket of their first four bytes,
    // longest first; all that can match at a position share its bucket.
    std::array<std::array<std::uint8_t, kBucketSize>, 256> buckets{};
    std::array<std::uint8_t, 256> bucketLength{};
    std::array<std::uint8_t, 256> threeByte{};  // code of a three-byte phrase by first byte
    std::array<std::uint8_t, 256> twoByte{};    // code of a two-byte phrase by first byte

    bool startsAt(const std::uint8_t* p) const {
        const unsigned pair = p[0] << 8 | p[1];
        return starts[pair >> 6] >> (pair & 63) & 1;
    }

    static std::size_t bucketOf(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 0x9E3779B1u) >> 24;
    }

    Lookup() {
        for (std::size_t i = 0; i < kPhrases.size(); ++i) {
            const std::string_view text = kPhrases[i];
            Phrase& ph = phrases[i];
            std::memcpy(ph.bytes.data(), text.data(), text.size());
            std::memset(ph.mask.data(), 0xFF, text.size());
            ph.length = static_cast<std::uint8_t>(text.size());
            ph.code = static_cast<std::uint8_t>(kFirstCode + i);
            const unsigned pair = ph.bytes[0] << 8 | ph.bytes[1];
            starts[pair >> 6] |= std::uint64_t{1} << (pair & 63);
            // A phrase entered twice keeps its first code.
            if (text.size() == 2) {
                if (!twoByte[ph.bytes[0]]) twoByte[ph.bytes[0]] = ph.code;
                continue;
            }
            if (text.size() == 3) {
                if (threeByte[ph.bytes[0]]) std::abort();  // the table has one per first byte
                threeByte[ph.bytes[0]] = ph.code;
                continue;
            }
            const std::size_t b = bucketOf(ph.bytes.data());
            if (bucketLength[b] == kBucketSize) std::abort();  // the hash spreads the table; cannot happen
            buckets[b][bucketLength[b]++] = static_cast<std::uint8_t>(i);
        }
        for (std::size_t b = 0; b < buckets.size(); ++b)
            std::stable_sort(buckets[b].begin(), buckets[b].begin() + bucketLength[b],
                             [this](std::uint8_t x, std::uint8_t y) { return phrases[x].length > phrases[y].length; });
    }

    static std::uint64_t word(const std::uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }

    bool matches(const Phrase& ph, const std::uint8_t* at, std::size_t left) const {
        if (ph.length > left) return false;
        if (left < kPadded) return std::memcmp(at, ph.bytes.data(), ph.length) == 0;
        std::uint64_t diff = 0;
        for (std::size_t w = 0; w < kPadded; w += 8)
            diff |= (word(at + w) ^ word(ph.bytes.data() + w)) & word(ph.mask.data() + w);
        return diff == 0;
    }

    // The longest phrase starting at `at`: its code and length, or length 0.
    std::pair<std::uint8_t, std::size_t> longest(const std::uint8_t* at, std::size_t left) const {
        if (left >= 4) {
            const std::size_t b = bucketOf(at);
            for (std::size_t k = 0; k < bucketLength[b]; ++k) {
                const Phrase& ph = phrases[buckets[b][k]];
                if (matches(ph, at, left)) return {ph.code, ph.length};
            }
        }
        if (left >= 3 && threeByte[at[0]]) {
            const Phrase& ph = phrases[threeByte[at[0]] - kFirstCode];
            if (at[1] == ph.bytes[1] && at[2] == ph.bytes[2]) return {ph.code, 3};
        }
        if (left >= 2 && twoByte[at[0]]) {
            const Phrase& ph = phrases[twoByte[at[0]] - kFirstCode];
            if (at[1] == ph.bytes[1]) return {ph.code, 2};
        }
        return {0, 0};
    }
};

const Lookup& lookup() {
    static const Lookup l;
    return l;
}

bool isCode(std::uint8_t b) { return b >= kFirstCode && b <= kLastCode; }

// The first code byte in [from, len), or len. Sixteen bytes at a time where
// the machine allows: a byte is a code when, with its top bit flipped, it
// lies in 1..60 as a signed number.
std::size_t nextCode(const std::uint8_t* p, std::size_t from, std::size_t len) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi8(kLastCode - kFirstCode + 2);
    for (; i + 16 <= len; i += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
        const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, limit)));
        if (hits) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (i < len && !isCode(p[i])) ++i;
    return i;
}

constexpr std::size_t kSlack = 16;

// Expands len unscrambled bytes into out (room bytes); the expanded length or kTooLong.
std::size_t expand(const std::uint8_t* src, std::size_t len, std::uint8_t* out, std::size_t room) {
    const Lookup& l = lookup();
    std::size_t i = 0, n = 0;
    while (i < len) {
        const std::size_t j = nextCode(src, i, len);
        if (j != i) {
            if (j - i > room - n) return kTooLong;
            std::memcpy(out + n, src + i, j - i);
            n += j - i;
            i = j;
            if (i == len) break;
        }
        // A phrase is copied with one fixed-size move when the output has room.
        const Lookup::Phrase& ph = l.phrases[src[i++] - kFirstCode];
        if (ph.length > room - n) return kTooLong;
        std::memcpy(out + n, ph.bytes.data(), room - n >= kPadded ? kPadded : ph.length);
        n += ph.length;
    }
    return n;
}

#if defined(__SSE2__)
// Expands like expand() from a source that may be read kSlack bytes past
// len: sixteen source bytes are classified at once, and literal runs and
// phrases are copied with fixed-size moves while the output has room.
std::size_t expandPadded(const std::uint8_t* src, std::size_t len, std::uint8_t* out, std::size_t room) {
    static_assert(kSlack >= 16);
    const Lookup& l = lookup();
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi8(kLastCode - kFirstCode + 2);
    std::size_t i = 0, n = 0;
    while (i < len) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), flip);
        const unsigned hits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, limit))));
        const std::size_t run = std::min<std::size_t>(hits ? static_cast<std::size_t>(__builtin_ctz(hits)) : 16, len - i);
        if (run) {
            if (run > room - n) return kTooLong;
            if (room - n >= 16)
                std::memcpy(out + n, src + i, 16);
            else
                std::memcpy(out + n, src + i, run);
            n += run;
            i += run;
            if (i == len || run == 16) continue;
        }
        const Lookup::Phrase& ph = l.phrases[src[i++] - kFirstCode];
        if (ph.length > room - n) return kTooLong;
        if (room - n >= kPadded)
            std::memcpy(out + n, ph.bytes.data(), kPadded);
        else
            std::memcpy(out + n, ph.bytes.data(), ph.length);
        n += ph.length;
    }
    return n;
}
#endif

std::uint16_t marker(std::uint32_t key) { return static_cast<std::uint16_t>(0x0A0D ^ (key & 0xFFFF)); }

// Moves n bytes from src down to dst (dst <= src; the ranges may overlap).
// Eight bytes at a time: each store ends at or before the next load's start,
// and the last eight bytes are loaded before anything is stored.
inline void moveDown(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    if (n < 8) {
        for (std::size_t k = 0; k < n; ++k) dst[k] = src[k];
        return;
    }
    std::uint64_t last;
    std::memcpy(&last, src + n - 8, 8);
    for (std::size_t k = 0; k + 8 < n; k += 8) {
        std::uint64_t v;
        std::memcpy(&v, src + k, 8);
        std::memcpy(dst + k, &v, 8);
    }
    std::memcpy(dst + n - 8, &last, 8);
}

}  // namespace

std::string_view phrase(std::uint8_t code) { return isCode(code) ? kPhrases[code - kFirstCode] : std::string_view{}; }

namespace {

// dst = src scrambled with key (dst may be src); len >= 2, key != 0.
void xorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t len, std::uint32_t key) {
    const std::uint8_t k[4] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                               static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 24)};
    const std::size_t m = len - 2;
    const std::size_t r = m % 4;
    const std::size_t words = (m - r) / 4;
    // Whole words first: the key as a little-endian 32-bit word, two words
    // at a time.
    const std::uint32_t le = static_cast<std::uint32_t>(k[0]) | static_cast<std::uint32_t>(k[1]) << 8 |
                             static_cast<std::uint32_t>(k[2]) << 16 | static_cast<std::uint32_t>(k[3]) << 24;
    const std::uint32_t native = std::endian::native == std::endian::little ? le : __builtin_bswap32(le);
    const std::uint64_t wide = static_cast<std::uint64_t>(native) << 32 | native;
    std::size_t w = 0;
    for (; w + 2 <= words; w += 2) {
        std::uint64_t v;
        std::memcpy(&v, src + 4 * w, 8);
        v ^= wide;
        std::memcpy(dst + 4 * w, &v, 8);
    }
    if (w < words) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * w, 4);
        v ^= native;
        std::memcpy(dst + 4 * w, &v, 4);
    }
    // The R bytes left over take the last R of k0, k1, k2.
    for (std::size_t i = 4 * words; i < m; ++i) dst[i] = src[i] ^ k[3 - r + (i - 4 * words)];
    dst[len - 2] = src[len - 2] ^ k[0];
    dst[len - 1] = src[len - 1] ^ k[1];
}

}  // namespace

void xor_buffer(std::uint8_t* buf, std::size_t len, std::uint32_t key) {
    if (!buf || len < 2 || key == 0) return;
    xorInto(buf, buf, len, key);
}

std::uint32_t detect_magic_code(const std::uint8_t* buf, std::size_t len) {
    if (!buf || len <= 2) return 0;
    const auto last = static_cast<std::uint16_t>(buf[len - 2] | buf[len - 1] << 8);
    if (last == marker(PJSIP_COMPRESS_XOR_KEY)) return PJSIP_COMPRESS_XOR_KEY;
    if (last == marker(PJSIP_COMPRESS_DICT_KEY)) return PJSIP_COMPRESS_DICT_KEY;
    return 0;
}

namespace {

// Hits(p): bit k set when a phrase may start at p[k], k < 16 (p[16] readable);
// every position where one starts must be set.
template <unsigned (*Hits)(const std::uint8_t*)>
[[gnu::always_inline]] inline std::size_t compressWith(const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
    const Lookup& l = lookup();
    // Greedy, left to right: at each position that starts a phrase the
    // longest one is taken; every other byte is a literal. Literals between
    // phrases are copied as one run. Writing never overtakes reading (every
    // phrase is at least two bytes), so dst may be src, and a run that has
    // not moved yet needs no copy.
    std::size_t in = 0, out = 0;
    const auto emit = [&](std::size_t at, std::uint8_t code, std::size_t length) {
        if (at != in) {
            if (dst + out != src + in) moveDown(dst + out, src + in, at - in);
            out += at - in;
        }
        dst[out++] = code;
        in = at + length;
    };
    // A phrase may start at [0, len - 1). Candidates (bytes that begin some
    // phrase) are found sixteen at a time and checked in order; a phrase
    // found moves `in` past its end, and candidates before it are skipped.
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 17 <= len; i += 16) {
        if (in >= i + 16) continue;
        unsigned hits = Hits(src + i);
        if (in > i) hits &= ~0u << (in - i);  // inside the phrase just taken
        while (hits) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
            hits &= hits - 1;
            if (!l.startsAt(src + at)) continue;
            const auto [code, length] = l.longest(src + at, len - at);
            if (!length) continue;
            emit(at, code, length);
            if (in >= i + 16) break;
            hits &= ~0u << (in - i);
        }
    }
#endif
    for (i = std::max(i, in); i + 1 < len; ++i) {
        if (i < in || !l.startsAt(src + i)) continue;
        const auto [code, length] = l.longest(src + i, len - i);
        if (length) {
            emit(i, code, length);
            i = in - 1;
        }
    }
    if (in < len) {
        if (dst + out != src + in) std::memmove(dst + out, src + in, len - in);
        out += len - in;
    }
    return out;
}

#if defined(__SSE2__)
std::size_t compressSse2(const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
    return compressWith<firstByteHits>(src, len, dst);
}
#endif
#if defined(PV_HAVE_SSSE3_PATH)
__attribute__((target("ssse3"))) std::size_t compressSsse3(const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
    return compressWith<pairHitsSsse3>(src, len, dst);
}
#endif

}  // namespace

std::size_t compress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst) {
    if (!src || !dst || len == 0) return 0;
#if defined(PV_HAVE_SSSE3_PATH)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return compressSsse3(src, len, dst);
#endif
#if defined(__SSE2__)
    return compressSse2(src, len, dst);
#else
    return compressWith<nullptr>(src, len, dst);
#endif
}

std::size_t decompress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst, std::size_t cap) {
    if (!src || len == 0) return 0;
    return expand(src, len, dst, cap);
}

std::size_t compress_message(std::uint8_t* buf, std::size_t len, std::uint32_t mode) {
    if (!buf || len < 2 || buf[len - 2] != '\r' || buf[len - 1] != '\n') return len;
    if (mode == PJSIP_COMPRESS_XOR_KEY) {
        xor_buffer(buf, len, mode);
        return len;
    }
    if (mode != PJSIP_COMPRESS_DICT_KEY) return len;
    const std::size_t body = len - 2;
    // Bytes that are codes cannot travel literally in the dictionary form;
    // such a message goes out plain, which every receiver understands.
    if (nextCode(buf, 0, body) != body) return len;
    const std::size_t n = compress_data(buf, body, buf);
    if (n == 0) return len;
    buf[n] = '\r';
    buf[n + 1] = '\n';
    xor_buffer(buf, n + 2, PJSIP_COMPRESS_DICT_KEY);
    return n + 2;
}

std::size_t decompress_datagram(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t cap) {
    if (!in || !out) return kTooLong;
    const std::uint32_t key = detect_magic_code(in, len);
    if (key != PJSIP_COMPRESS_DICT_KEY) {
        if (len > cap) return kTooLong;
        if (key)
            xorInto(out, in, len, key);
        else
            std::memcpy(out, in, len);
        return len;
    }
    // Dictionary form: unscramble a copy, then expand its body. Expansion
    // never shrinks, so a body longer than the room cannot fit.
    if (cap < 2 || len - 2 > cap - 2) return kTooLong;
    // The unscrambled copy keeps kSlack readable bytes past its end so that
    // short runs can be copied with one fixed-size move.
    std::array<std::uint8_t, 4096 + kSlack> local;
    std::vector<std::uint8_t> large;
    std::uint8_t* plain = local.data();
    if (len > local.size() - kSlack) {
        large.resize(len + kSlack);
        plain = large.data();
    }
    xorInto(plain, in, len, key);
#if defined(__SSE2__)
    std::memset(plain + len, 0, kSlack);
    const std::size_t n = expandPadded(plain, len - 2, out, cap - 2);
#else
    const std::size_t n = expand(plain, len - 2, out, cap - 2);
#endif
    if (n == kTooLong) return kTooLong;
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
}

}  // namespace pv::sip_compressor
