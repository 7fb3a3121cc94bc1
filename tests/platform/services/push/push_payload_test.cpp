// Which notification payloads the program accepts.
#include <gtest/gtest.h>

#include "platform/services/push/push_payload.h"

namespace pv::push {
namespace {

// Each case pairs a payload text with nullptr when it must be accepted, or with a fragment the
// refusal reason must contain.
TEST(PushPayload, AcceptsNotificationsAndRefusesMalformedOnesWithTheReason) {
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: accepted
    };
    // badge 2.0 counts as whole while 1.5 and the text "3" do not; aps must be an object; the last
    // text is kMaxPayloadSize letters plus its JSON wrapper, so it is over the limit.
    const std::vector<Case> cases = {
        {R"({"aps":{"badge":3,"alert":"Missed call","sound":"default"},"pn_type":"PN_TYPE_MISSED"})", nullptr},
        {R"({"aps":{}})", nullptr},
        {R"({"aps":{"alert":{"body":"x"}},"extra":[1,2]})", nullptr},
        {R"({"aps":{"badge":2.0}})", nullptr},
        {"", "not JSON"},
        {"{\"aps\":", "not JSON"},
        {"[1]", "not a JSON object"},
        {R"({"pn_type":"PN_TYPE_MISSED"})", "no \"aps\""},
        {R"({"aps":"x"})", "no \"aps\""},
        {R"({"aps":{"badge":"3"}})", "\"badge\" is not a whole number"},
        {R"({"aps":{"badge":1.5}})", "\"badge\" is not a whole number"},
        {R"({"aps":{"alert":7}})", "\"alert\""},
        {R"({"aps":{},"pn_type":1})", "\"pn_type\" is not a text"},
        {"{\"aps\":{\"alert\":\"" + std::string(kMaxPayloadSize, 'x') + "\"}}", "larger than 4096"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto payload = parsePayload(c.text, &why);
        if (!c.refusal) {
            EXPECT_TRUE(payload) << c.text << ": " << why;
        } else {
            EXPECT_FALSE(payload) << c.text;
            // A substring match, so reasons may carry more words around the fragment.
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.text << ": " << why;
        }
    }
}

}  // namespace
}  // namespace pv::push
