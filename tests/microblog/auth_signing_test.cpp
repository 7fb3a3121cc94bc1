// Request signing: the standard's published example, then a table of the
// request shapes the client sends, the header, and the Base64 it rests on.
#include <gtest/gtest.h>

#include "microblog/auth_mutable_url_request.h"
#include "microblog/auth_parameter_additions.h"
#include "microblog/base64_transcoder.h"

namespace pv {
namespace {

// Dereferences the parsed URL without a check, so each literal passed here must parse.
Url url(const std::string& text) { return *Url::parse(text); }

// Copies the string's chars one by one into body bytes.
Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

// A base string has the form method&URI&parameters, so the text after the second ampersand is the
// encoded parameter list; for "GET&u&a%3D1" it returns "a%3D1".
std::string afterSecondAmpersand(const std::string& base) {
    const auto first = base.find('&');
    return base.substr(base.find('&', first + 1) + 1);
}

// RFC 5849, section 3.4.1: the request and its signature base string.
constexpr const char* kRfcBaseString =
    "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26"
    "c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26"
    "oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5";

// Parameters come from both the query and the form body "c2&a3=2+q": c2 has no '=' and is signed
// with an empty value, and the plus in the body reads as a blank, giving a3 the value "2 q".
NSMutableURLRequest rfcRequest() {
    NSMutableURLRequest r(url("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"));
    r.setHTTPMethod("POST");
    r.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    r.setHTTPBody(bytes("c2&a3=2+q"));
    return r;
}

// The protocol pairs are given unsorted, and the request's own pairs are appended after them;
// oauthSignatureBaseString sorts and encodes the whole list, so the result must match the example
// string byte for byte.
TEST(AuthSigning, ReproducesTheStandardsBaseStringExample) {
    NSMutableURLRequest request = rfcRequest();
    std::vector<AuthRequestParameter> all{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                          {"oauth_token", "kkg2d1bg8f75shh5"},
                                          {"oauth_signature_method", "HMAC-SHA1"},
                                          {"oauth_timestamp", "137131201"},
                                          {"oauth_nonce", "7d8f3e4a"}};
    auto own = parameters(request);
    // parameters gives an empty optional when the request has neither query nor body, so the test
    // stops here rather than dereference it.
    ASSERT_TRUE(own);
    all.insert(all.end(), own->begin(), own->end());
    EXPECT_EQ(oauthSignatureBaseString("POST", request.URL(), all), kRfcBaseString);
}

// The signed request builds the same pairs itself from the consumer, token, nonce and timestamp,
// plus oauth_version=1.0, which sorts after oauth_token and so lands at the very end; the fourth
// constructor argument, "Example", leaves the base string unchanged.
TEST(AuthSigning, SignedRequestOfTheStandardsExampleAddsOnlyTheVersion) {
    AuthMutableURLRequest request(url("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b"),
                                  AuthConsumer{"9djdj82h48djs9d2", "j49sk3j29djd"},
                                  AuthToken(std::string("kkg2d1bg8f75shh5"), std::string("dh893hdasih9")), "Example",
                                  nullptr, "7d8f3e4a", "137131201");
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    request.setHTTPBody(bytes("c2&a3=2+q"));
    EXPECT_EQ(request.signatureBaseString(), std::string(kRfcBaseString) + "%26oauth_version%3D1.0");
}

// RFC 5849, section 1.2: the signed request for the photo, with its
// credentials and signature.
TEST(AuthSigning, ReproducesTheStandardsSignatureExample) {
    // A GET with no body: the parameters come from the query alone, and the URI part of the base
    // string drops the query.
    Url photo = url("http://photos.example.net/photos?file=vacation.jpg&size=original");
    NSMutableURLRequest request(photo);
    std::vector<AuthRequestParameter> all{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                          {"oauth_token", "nnpp935s01sl7vtp"},
                                          {"oauth_signature_method", "HMAC-SHA1"},
                                          {"oauth_timestamp", "137131202"},
                                          {"oauth_nonce", "chapoH"}};
    // Not checked here, since the query makes the optional non-empty.
    auto own = parameters(request);
    all.insert(all.end(), own->begin(), own->end());
    const std::string base = oauthSignatureBaseString("GET", photo, all);
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
              "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token"
              "%3Dnnpp935s01sl7vtp%26size%3Doriginal");
    // The HMAC-SHA1 key is the consumer secret and the token secret joined by '&'; the result is
    // the Base64 of the 20-byte digest, 28 characters ending in one '='.
    EXPECT_EQ(AuthHMAC_SHA1SignatureProvider().signClearText(base, "kd94hf93k423kf44&pfkkdhi9sl3r4s00"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

// One row of the table; an empty contentType or body means the test sets no header or no body.
struct SigningCase {
    const char* what;
    const char* method;
    const char* url;
    const char* contentType;
    const char* body;
    const char* expectedParameters;  // the normalised parameters, before the last encoding
    const char* urlAfter;            // the request's URL after signing
    const char* baseURI = "http://h/a";  // the URL as the base string names it, before encoding
};

constexpr const char* P =
    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&oauth_token=tk&"
    "oauth_version=1.0";

class SigningTable : public testing::TestWithParam<SigningCase> {};

// Checks all three parts of the base string and the URL the request keeps after signing; consumer,
// token, nonce N and timestamp 1 are fixed, so the protocol pairs are the same in every row.
TEST_P(SigningTable, BaseStringHoldsTheRequestsParametersInOrder) {
    const SigningCase& c = GetParam();
    AuthMutableURLRequest request(url(c.url), AuthConsumer{"ck", "cs"},
                                  AuthToken(std::string("tk"), std::string("ts")), std::nullopt, nullptr, "N", "1");
    request.setHTTPMethod(c.method);
    // An empty C string has '\0' first, so *c.contentType is false and no header is set.
    if (*c.contentType) request.setValueForHTTPHeaderField(c.contentType, "Content-Type");
    if (*c.body) request.setHTTPBody(bytes(c.body));
    const std::string base = request.signatureBaseString();
    // Decoding once undoes the encoding of the whole list, leaving each name and value in its own
    // percent-encoded form as expectedParameters holds them.
    EXPECT_EQ(URLDecodedString(afterSecondAmpersand(base)), c.expectedParameters) << c.what;
    EXPECT_EQ(base.substr(0, base.find('&')), c.method);
    // The URI part runs from just after the first ampersand up to the second; decoded, it must
    // equal baseURI.
    const std::size_t uriStart = base.find('&') + 1;
    EXPECT_EQ(URLDecodedString(base.substr(uriStart, base.find('&', uriStart) - uriStart)), c.baseURI) << c.what;
    // absoluteString shows whether signing took the query out of the URL, as the multipart row
    // expects.
    EXPECT_EQ(request.URL().absoluteString(), c.urlAfter) << c.what;
}


// Rows to note: a form body's pairs are signed and the URL left as is; for multipart the query
// pairs are signed, the binary body is not, and the query leaves the URL; "p=1+2" reads the plus
// as a blank, giving 1%202; repeated keys sort by value as text, so 10 comes before 2; a bare name
// f is signed as f=; host case and port 80 change only in the base string. Test names use the row
// index because the descriptions hold spaces, which gtest names cannot.
INSTANTIATE_TEST_SUITE_P(
    Requests, SigningTable,
    testing::Values(
        SigningCase{"query sorted by name, a before a1", "GET", "http://h/a?b=2&a1=3&a=1", "", "",
                    "a=1&a1=3&b=2&oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&"
                    "oauth_timestamp=1&oauth_token=tk&oauth_version=1.0",
                    "http://h/a?b=2&a1=3&a=1"},
        SigningCase{"no query: the protocol pairs alone", "GET", "http://h/a", "", "",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0",
                    "http://h/a"},
        SigningCase{"form body", "POST", "http://h/statuses/update.json", "application/x-www-form-urlencoded",
                    "status=hi%20there&source=ck",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0&source=ck&status=hi%20there",
                    "http://h/statuses/update.json", "http://h/statuses/update.json"},
        SigningCase{"multipart: the query is signed and leaves the URL", "POST",
                    "http://h/statuses/upload.json?status=x&source=ck", "multipart/form-data; boundary=0194784892923",
                    "--0194784892923\r\n\xff\xfe binary",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0&source=ck&status=x",
                    "http://h/statuses/upload.json", "http://h/statuses/upload.json"},
        SigningCase{"non-ASCII, blank, tilde and plus", "GET", "http://h/a?q=%E4%BD%A0&t=a~b&s=x%20y&p=1+2", "", "",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0&p=1%202&q=%E4%BD%A0&s=x%20y&t=a~b",
                    "http://h/a?q=%E4%BD%A0&t=a~b&s=x%20y&p=1+2"},
        SigningCase{"reserved characters", "POST", "http://h/a", "application/x-www-form-urlencoded",
                    "r=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0&r=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D",
                    "http://h/a"},
        SigningCase{"repeated keys sorted by value", "GET", "http://h/a?z=2&z=1&z=10", "", "",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0&z=1&z=10&z=2",
                    "http://h/a?z=2&z=1&z=10"},
        SigningCase{"empty values and a bare name", "DELETE", "http://h/a?e=&f", "", "",
                    "e=&f=&oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0",
                    "http://h/a?e=&f"},
        SigningCase{"upper-case host and default port normalised", "GET", "HTTP://Example.COM:80/a", "", "",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0",
                    "HTTP://Example.COM:80/a", "http://example.com/a"},
        SigningCase{"an IPv6 host keeps its brackets", "POST", "http://[::1]:8080/a", "", "",
                    "oauth_consumer_key=ck&oauth_nonce=N&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1&"
                    "oauth_token=tk&oauth_version=1.0",
                    "http://[::1]:8080/a", "http://[::1]:8080/a"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The base string URI lower-cases scheme and host, drops the query, and drops a port only when it
// is the scheme's default, 80 for http and 443 for https.
TEST(AuthSigning, BaseURLKeepsAnOtherPortAndDropsTheDefaultOne) {
    EXPECT_EQ(oauthBaseStringURI(url("HTTP://Example.COM:80/a?x=1")), "http://example.com/a");
    EXPECT_EQ(oauthBaseStringURI(url("https://h:443/")), "https://h/");
    EXPECT_EQ(oauthBaseStringURI(url("http://127.0.0.1:8080/oauth/request_token")),
              "http://127.0.0.1:8080/oauth/request_token");
}

// With no token the key is the percent-encoded consumer secret followed by '&' and nothing after
// it, so "c s" becomes "c%20s&".
TEST(AuthSigning, EmptyTokenSignsWithConsumerSecretAndAmpersandAndNamesNoToken) {
    AuthMutableURLRequest request(url("http://h/oauth/request_token"), AuthConsumer{"ck", "c s"}, std::nullopt,
                                  std::nullopt, nullptr, "N", "1");
    request.setHTTPMethod("POST");
    EXPECT_EQ(request.signingSecret(), "c%20s&");
    // prepare signs the request and writes the Authorization header, which is read back below.
    request.prepare();
    const std::string header = request.valueForHTTPHeaderField("Authorization");
    EXPECT_EQ(header.find("oauth_token"), std::string::npos);
    EXPECT_EQ(header.find("oauth_verifier"), std::string::npos);
    EXPECT_EQ(request.signatureBaseString().find("oauth_token"), std::string::npos);
    // 28 characters is the Base64 of a 20-byte HMAC-SHA1 digest, the method used when the provider
    // argument is nullptr.
    EXPECT_EQ(request.signature()->size(), 28u);
    // Field order is realm, consumer key, method, signature, timestamp, nonce, version; the
    // signature is percent-encoded since Base64 can hold '+', '/' and '='.
    EXPECT_EQ(header,
              "OAuth realm=\"\", oauth_consumer_key=\"ck\", oauth_signature_method=\"HMAC-SHA1\", oauth_signature=\"" +
                  URLEncodedString(*request.signature()) +
                  "\", oauth_timestamp=\"1\", oauth_nonce=\"N\", oauth_version=\"1.0\"");
}

TEST(AuthSigning, HeaderFieldsInOrderWithVerifierLastAndUnencoded) {
    // The blank in the token key shows the header's encoding: t k appears as t%20k.
    AuthToken token(std::string("t k"), std::string("ts"));
    token.setPin(std::string("123456"));
    AuthMutableURLRequest request(url("http://h/oauth/access_token"), AuthConsumer{"ck", "cs"}, token, std::nullopt,
                                  std::make_shared<AuthPlaintextSignatureProvider>(), "N", "1");
    request.setHTTPMethod("POST");
    request.prepare();
    // The PLAINTEXT provider returns the signing key itself, consumer secret '&' token secret,
    // which the header then encodes as cs%26ts.
    EXPECT_EQ(*request.signature(), "cs&ts");
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"),
              "OAuth realm=\"\", oauth_consumer_key=\"ck\", oauth_token=\"t%20k\", oauth_signature_method=\"PLAINTEXT\", "
              "oauth_signature=\"cs%26ts\", oauth_timestamp=\"1\", oauth_nonce=\"N\", oauth_version=\"1.0\", "
              "oauth_verifier=\"123456\"");
    // The pin set on the token is signed as oauth_verifier as well as being the last header field.
    EXPECT_NE(request.signatureBaseString().find("oauth_verifier%3D123456"), std::string::npos);
}

// Pairs set with setOAuthParameterName follow oauth_version in the header and stay out of the base
// string.
TEST(AuthSigning, ExtraParametersGoIntoTheHeaderOnlyAndMustBeComplete) {
    AuthMutableURLRequest request(url("http://h/a"), AuthConsumer{"ck", "cs"}, std::nullopt, std::nullopt, nullptr,
                                  "N", "1");
    request.setOAuthParameterName(std::string("z_b"), std::string("2"));
    request.setOAuthParameterName(std::string("oauth_callback"), std::string("oob"));
    // Setting z_b again replaces its value, so the header shows 3.
    request.setOAuthParameterName(std::string("z_b"), std::string("3"));
    request.prepare();
    const std::string header = request.valueForHTTPHeaderField("Authorization");
    EXPECT_NE(header.find("oauth_version=\"1.0\", oauth_callback=\"oob\", z_b=\"3\""), std::string::npos);
    EXPECT_EQ(request.signatureBaseString().find("callback"), std::string::npos);
    // A name of nullopt is refused with invalid_argument.
    EXPECT_THROW(request.setOAuthParameterName(std::nullopt, std::string("x")), std::invalid_argument);
}

// Without nonce and timestamp arguments the request makes its own: a 36-character nonce in UUID
// text form, different per request, and a timestamp that parses as a number above a recent bound;
// method GET and a timeout of 10 are the defaults.
TEST(AuthSigning, FreshRequestsGetDistinctUuidNoncesAndTheCurrentTime) {
    AuthMutableURLRequest a(url("http://h/a"), AuthConsumer{"ck", "cs"}, std::nullopt, std::nullopt, nullptr);
    AuthMutableURLRequest b(url("http://h/a"), AuthConsumer{"ck", "cs"}, std::nullopt, std::nullopt, nullptr);
    EXPECT_NE(a.nonce(), b.nonce());
    EXPECT_EQ(a.nonce().size(), 36u);
    EXPECT_EQ(a.timeoutInterval(), 10);
    EXPECT_EQ(a.HTTPMethod(), "GET");
    EXPECT_GT(std::stoll(a.timestamp()), 1600000000);
}

TEST(AuthParameters, WrittenIntoTheBodyForPostAndTheQueryForGet) {
    NSMutableURLRequest post(url("http://h/a"));
    post.setHTTPMethod("POST");
    // For POST, setParameters encodes the pairs into the body and sets Content-Length and the form
    // content type; 21 is the body's length: a%20b= is 6, %E4%BD%A0%2B is 12, &c= is 3.
    setParameters(post, {{"a b", "你+"}, {"c", ""}});
    const Data& body = *post.HTTPBody();
    EXPECT_EQ(std::string(body.begin(), body.end()), "a%20b=%E4%BD%A0%2B&c=");
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Length"), "21");
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    // parameters decodes the body back, so the '+' sent as %2B returns as a plus, not a blank.
    auto back = parameters(post);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<AuthRequestParameter>{{"a b", "你+"}, {"c", ""}}));

    NSMutableURLRequest get(url("http://h/a?old=1"));
    // For GET the pairs replace the whole query, so old=1 is gone and '/' is encoded as %2F.
    setParameters(get, {{"oauth_token", "k/1"}});
    EXPECT_EQ(get.URL().absoluteString(), "http://h/a?oauth_token=k%2F1");
    NSMutableURLRequest bare(url("http://h/a"));
    // No query and no body give an empty optional.
    EXPECT_FALSE(parameters(bare));
}

// Unreserved characters stay as they are and every other byte becomes an upper-case escape, so the
// three UTF-8 bytes of 你 become %E4%BD%A0; decoding leaves malformed escapes such as %zz and a
// trailing %4 in place, and URLStringWithoutQuery cuts at the first '?'.
TEST(AuthURLEncoding, UnreservedStayOthersBecomeUpperCaseEscapes) {
    EXPECT_EQ(URLEncodedString("Az09-._~ +/%你"), "Az09-._~%20%2B%2F%25%E4%BD%A0");
    EXPECT_EQ(URLDecodedString("a%2Fb%zz%4"), "a/b%zz%4");
    EXPECT_EQ(URLStringWithoutQuery(url("http://h/a?b=1?c")), "http://h/a");
}

// size is the buffer's capacity on entry and the written length on return.
TEST(Base64Transcoder, SizesLinesAndRefusesSmallBuffers) {
    Data twenty(20, 0xAB);
    char out[128];
    std::size_t size = 32;
    // 20 bytes make six full groups of three and one group of two, so 7 × 4 = 28 characters with a
    // single '=' at the end.
    EXPECT_TRUE(Base64EncodeData(twenty.data(), twenty.size(), out, &size));
    EXPECT_EQ(size, 28u);
    EXPECT_EQ(out[27], '=');
    EXPECT_NE(out[26], '=');

    Data fiftyFour(54, 0x00);
    size = sizeof out;
    // 54 bytes give exactly 72 characters, and a CRLF follows that 72-character line, so the
    // estimate and the output are both 74.
    EXPECT_EQ(EstimateBas64EncodedDataSize(54), 74u);
    EXPECT_TRUE(Base64EncodeData(fiftyFour.data(), fiftyFour.size(), out, &size));
    EXPECT_EQ(size, 74u);
    EXPECT_EQ(std::string(out + 72, 2), "\r\n");

    const char* man = "Ma";
    size = 4;
    // Two bytes end with one pad character and one byte with two.
    EXPECT_TRUE(Base64EncodeData(man, 2, out, &size));
    EXPECT_EQ(std::string(out, 4), "TWE=");
    size = 4;
    EXPECT_TRUE(Base64EncodeData(man, 1, out, &size));
    EXPECT_EQ(std::string(out, 4), "TQ==");

    // A capacity of 3 is below the 4 characters needed: the call fails, leaves size as it was and
    // writes nothing into the buffer.
    char untouched[8] = "xxxxxxx";
    size = 3;
    EXPECT_FALSE(Base64EncodeData(man, 2, untouched, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(untouched, "xxxxxxx");
}

}  // namespace
}  // namespace pv
