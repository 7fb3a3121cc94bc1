#include "voip/sip_address_check.h"

#include <cstring>

namespace {

// Where the stack prints an address into a buffer of PJSIP_MAX_URL_SIZE
// bytes; each context prints a different part of it (a port not in From
// and To, "lr" not in Contact...).
constexpr pjsip_uri_context_e kPrintedIn[] = {PJSIP_URI_IN_REQ_URI, PJSIP_URI_IN_FROMTO_HDR,
                                              PJSIP_URI_IN_CONTACT_HDR, PJSIP_URI_IN_ROUTING_HDR};

struct CheckPool {
    pj_pool_t* pool = pjsua_pool_create("addrcheck", 1024, 1024);
    ~CheckPool() {
        if (pool) pj_pool_release(pool);
    }
};

bool printsWhole(const pjsip_uri* uri) {
    for (const pjsip_uri_context_e context : kPrintedIn) {
        char buf[PJSIP_MAX_URL_SIZE];
        const pj_ssize_t printed = pjsip_uri_print(context, uri, buf, sizeof buf);
        if (printed < 1 || printed >= static_cast<pj_ssize_t>(sizeof buf)) return false;
    }
    return true;
}

}  // namespace

namespace pv::sip_address {

pj_status_t verify(const char* text) {
    if (!text) return PJSIP_EINVALIDURI;
    const std::size_t length = std::strlen(text);
    if (length >= PJSIP_MAX_URL_SIZE) return PJSIP_EURITOOLONG;
    if (const pj_status_t status = pjsua_verify_sip_url(text); status != PJ_SUCCESS) return status;

    const CheckPool scratch;
    if (!scratch.pool) return PJ_ENOMEM;
    // The parser keeps pointers into the text it reads.
    auto* copy = static_cast<char*>(pj_pool_alloc(scratch.pool, length + 1));
    if (!copy) return PJ_ENOMEM;
    std::memcpy(copy, text, length + 1);
    const pjsip_uri* uri = pjsip_parse_uri(scratch.pool, copy, length, 0);
    if (!uri) return PJSIP_EINVALIDURI;
    return printsWhole(uri) ? PJ_SUCCESS : PJSIP_EURITOOLONG;
}

}  // namespace pv::sip_address
