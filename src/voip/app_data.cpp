/*
 * Carries a call's app data in a Message-Data header. escape percent-encodes the raw bytes to
 * printable ASCII. pjsua_set_app_data writes the escaped value into a header list or an outgoing
 * request, replacing a value already there. pjsua_get_app_data finds the header in a received
 * message and decodes it into that message's pool. pjsua_call_make_call2 checks the length and
 * account, copies the caller's message data into a temporary pool with the header added, then
 * places the call.
 */
#include "voip/app_data.h"

#include <cstdio>

#include "core/percent_coding.h"

namespace pv::app_data {

std::string escape(std::string_view raw) {
    // Bytes 33 to 126 are kept, and everything else is encoded, so "a b" becomes "a%20b" and byte
    // 0xAB becomes "%ab".
    static constexpr auto kPrintable = PercentKeptBytes::range(33, 126);
    return percentEncode(raw, kPrintable, {.lowerCaseDigits = true});
}

std::string unescape(std::string_view escaped) { return percentDecode(escaped, false); }

}  // namespace pv::app_data

namespace {

// The length leaves out the array's terminating NUL.
const pj_str_t kHeaderName = {const_cast<char*>(kMessageDataHeader), sizeof kMessageDataHeader - 1};

pjsip_generic_string_hdr* findHeader(pjsip_hdr* list) {
    // The list is circular with list as its head, so the walk stops on coming back to it; names
    // compare without case.
    for (pjsip_hdr* h = list->next; h != list; h = h->next)
        if (pj_stricmp(&h->name, &kHeaderName) == 0) return reinterpret_cast<pjsip_generic_string_hdr*>(h);
    return nullptr;
}

}  // namespace

void pjsua_set_app_data(pj_pool_t* pool, pjsip_hdr* hdr_list, const pj_str_t* app_data) {
    // Nothing is written for a null pool, list or value, or for empty app data.
    if (!pool || !hdr_list || !app_data || app_data->slen <= 0 || !app_data->ptr) return;
    const std::string escaped = pv::app_data::escape({app_data->ptr, static_cast<std::size_t>(app_data->slen)});
    pj_str_t value;
    // The escaped string is local, so its bytes are copied into pool, where the header that points
    // at them lives.
    pj_strdup2_with_null(pool, &value, escaped.c_str());
    if (auto* existing = findHeader(hdr_list)) {
        // An existing header gets the new value, so a list never gains a second Message-Data
        // header through this function.
        existing->hvalue = value;
        return;
    }
    auto* h = pjsip_generic_string_hdr_create(pool, &kHeaderName, &value);
    pj_list_push_back(hdr_list, h);
}

void pjsua_set_app_data(pjsip_tx_data* tdata, const pj_str_t* app_data) {
    if (!tdata || !tdata->msg) return;
    pjsua_set_app_data(tdata->pool, &tdata->msg->hdr, app_data);
}

pj_str_t pjsua_get_app_data(pjsip_rx_data* rdata) {
    pj_str_t none = {nullptr, 0};
    if (!rdata || !rdata->msg_info.msg) return none;
    auto* h = static_cast<pjsip_generic_string_hdr*>(
        pjsip_msg_find_hdr_by_name(rdata->msg_info.msg, &kHeaderName, nullptr));
    // A missing or empty header gives the same empty result as no message.
    if (!h || h->hvalue.slen <= 0) return none;
    const std::string raw =
        pv::app_data::unescape({h->hvalue.ptr, static_cast<std::size_t>(h->hvalue.slen)});
    // Every decoded byte is copied (a "%00" decodes to a NUL inside the value),
    // then one NUL after them for callers that read a C string.
    auto* bytes = static_cast<char*>(pj_pool_alloc(rdata->tp_info.pool, raw.size() + 1));
    if (!bytes) return none;
    pj_memcpy(bytes, raw.data(), raw.size());
    bytes[raw.size()] = '\0';
    return pj_str_t{bytes, static_cast<pj_ssize_t>(raw.size())};
}

pj_status_t pjsua_call_make_call2(pjsua_acc_id acc_id, const pj_str_t* dst_uri, const pjsua_call_setting* opt,
                                  void* user_data, const pjsua_msg_data* msg_data, const pj_str_t* app_data,
                                  pjsua_call_id* p_call_id) {
    // The limit counts unescaped bytes, so up to 32 raw bytes pass even though escaping may triple
    // them.
    if (app_data && app_data->ptr && app_data->slen > kMaxAppDataLength) {
        PJ_LOG(1, ("app_data.cpp", "Unable to make call with big app data"));
        return PJ_EINVAL;
    }
    // The stack asserts on an account id outside its table.
    if (acc_id < 0 || acc_id >= static_cast<pjsua_acc_id>(PJSUA_MAX_ACC)) {
        pjsua_perror("app_data.cpp", "Unable to make call because account is not valid", PJ_EINVALIDOP);
        return PJ_EINVALIDOP;
    }
    if (!dst_uri) return PJ_EINVAL;

    // Holds the cloned headers, parts and the app data header for the length of
    // pjsua_call_make_call; it is released right after, whatever the status.
    pj_pool_t* pool = pjsua_pool_create("appdata%p", 512, 512);
    if (!pool) return PJ_ENOMEM;
    pjsua_msg_data data;
    pjsua_msg_data_init(&data);
    if (msg_data) {
        // The list heads cannot be copied; clone the headers and parts.
        for (auto* h = msg_data->hdr_list.next; h != &msg_data->hdr_list; h = h->next)
            pj_list_push_back(&data.hdr_list, static_cast<pjsip_hdr*>(pjsip_hdr_clone(pool, h)));
        // These are struct copies of pj_str_t and pointers, so they share the caller's bytes
        // rather than the pool's.
        data.target_uri = msg_data->target_uri;
        data.content_type = msg_data->content_type;
        data.msg_body = msg_data->msg_body;
        data.multipart_ctype = msg_data->multipart_ctype;
        for (auto* p = msg_data->multipart_parts.next; p != &msg_data->multipart_parts; p = p->next)
            pj_list_push_back(&data.multipart_parts, pjsip_multipart_clone_part(pool, p));
    }
    // Added after the caller's headers are cloned, so a Message-Data header among them has its
    // value replaced.
    pjsua_set_app_data(pool, &data.hdr_list, app_data);
    const pj_status_t status = pjsua_call_make_call(acc_id, dst_uri, opt, user_data, &data, p_call_id);
    pj_pool_release(pool);
    return status;
}
