// The app data of a call in its Message-Data header.
#include "voip/app_data.h"

#include <gtest/gtest.h>

namespace {

// escape keeps printable ASCII as it is, "%" included, and writes any other byte as "%" and two
// lowercase hex digits. unescape reads the digits in either case and copies a "%" that is not
// followed by two hex digits as it stands.
TEST(AppData, EscapesEverythingButPrintableAscii) {
    struct Case {
        std::string raw, escaped;
    };
    const Case cases[] = {
        {"sina:12345", "sina:12345"},
        {"a b", "a%20b"},
        {"100%", "100%"},  // "%" stands for itself
        {std::string("\x01\x7f\xff", 3), "%01%7f%ff"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::app_data::escape(c.raw), c.escaped);
        // Because escape passes "%" through unchanged, escape followed by unescape is not an
        // identity for every input, so the round trip is checked only for the other cases.
        if (c.raw != "100%") {
            EXPECT_EQ(pv::app_data::unescape(c.escaped), c.raw);
        }
    }
    EXPECT_EQ(pv::app_data::unescape("addr%3a42"), "addr:42");
    EXPECT_EQ(pv::app_data::unescape("addr%3A42"), "addr:42");
    EXPECT_EQ(pv::app_data::unescape("50%"), "50%");
    // Neither "%zz" (no hex digits) nor the trailing "%4" (only one digit) decodes, so the text
    // comes back unchanged.
    EXPECT_EQ(pv::app_data::unescape("%zz%4"), "%zz%4");
}

class AppDataHeaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&cp_, nullptr, 0);
        pool_ = pj_pool_create(&cp_.factory, "test", 1024, 1024, nullptr);
        // list_ is the sentinel of a circular header list. It is empty while its next points to
        // itself, and values() stops when it gets back to it.
        pj_list_init(&list_);
    }
    void TearDown() override {
        pj_pool_release(pool_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }
    // Renders each header on the list as "Name: value". The cast treats every header there as a
    // generic string header.
    std::vector<std::string> values() {
        std::vector<std::string> out;
        for (pjsip_hdr* h = list_.next; h != &list_; h = h->next) {
            auto* g = reinterpret_cast<pjsip_generic_string_hdr*>(h);
            out.emplace_back(std::string(h->name.ptr, h->name.slen) + ": " + std::string(g->hvalue.ptr, g->hvalue.slen));
        }
        return out;
    }
    pj_caching_pool cp_;
    pj_pool_t* pool_ = nullptr;
    pjsip_hdr list_;
};

TEST_F(AppDataHeaders, OneHeaderWithTheLatestValue) {
    pj_str_t first = pj_str(const_cast<char*>("sina:1"));
    pj_str_t second = pj_str(const_cast<char*>("addr:2 x"));
    pj_str_t empty = pj_str(const_cast<char*>(""));
    // Neither a null value nor an empty value adds a header.
    pjsua_set_app_data(pool_, &list_, nullptr);
    pjsua_set_app_data(pool_, &list_, &empty);
    EXPECT_TRUE(values().empty());
    pjsua_set_app_data(pool_, &list_, &first);
    // The second call replaces the first header instead of adding another, and its space goes out
    // escaped as %20.
    pjsua_set_app_data(pool_, &list_, &second);
    EXPECT_EQ(values(), std::vector<std::string>{"Message-Data: addr:2%20x"});
}

// The value read from a received request: every decoded byte, a NUL
// included, with the length that goes with them.
TEST_F(AppDataHeaders, AReceivedValueKeepsItsBytesAndLengthTogether) {
    struct Case {
        const char* header;
        std::string value;
    };
    const Case cases[] = {
        {"addr%3a42", "addr:42"},
        {"ab%00cd%41", std::string("ab\0cdA", 6)},
        {"%00", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        pjsip_msg* msg = pjsip_msg_create(pool_, PJSIP_REQUEST_MSG);
        pj_str_t name = pj_str(const_cast<char*>(kMessageDataHeader));
        pj_str_t value = pj_str(const_cast<char*>(c.header));
        pjsip_msg_add_hdr(msg, reinterpret_cast<pjsip_hdr*>(pjsip_generic_string_hdr_create(pool_, &name, &value)));
        // Pool bytes that a short copy would expose.
        pj_memset(pj_pool_alloc(pool_, 64), 'X', 64);
        // Only the parsed message and the pool are set, and the rest of the received data stays
        // zeroed.
        pjsip_rx_data rdata{};
        rdata.msg_info.msg = msg;
        rdata.tp_info.pool = pool_;
        const pj_str_t got = pjsua_get_app_data(&rdata);
        // The length is checked first because a NUL can sit inside the value. For example,
        // "ab%00cd%41" decodes to six bytes, but a scan for the first NUL would stop after two.
        ASSERT_EQ(got.slen, static_cast<pj_ssize_t>(c.value.size())) << c.header;
        EXPECT_EQ(std::string(got.ptr, got.slen), c.value) << c.header;
        // The decoded bytes are also NUL-terminated one past slen.
        EXPECT_EQ(got.ptr[got.slen], '\0') << c.header;
    }
}

}  // namespace
