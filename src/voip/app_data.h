// Call app data: the caller's account meta travels in a Message-Data header
// of the INVITE, escaped so that the header stays printable ASCII.
#pragma once

#include <pjsua-lib/pjsua.h>

#include <string>
#include <string_view>

// The longest app data a call may carry (unescaped bytes).
inline constexpr pj_ssize_t kMaxAppDataLength = 32;
inline constexpr char kMessageDataHeader[] = "Message-Data";

namespace pv::app_data {
// Bytes 33 to 126 stand for themselves; every other byte becomes "%" and two
// lower-case hexadecimal digits.
std::string escape(std::string_view raw);
// Every "%" followed by two hexadecimal digits becomes that byte.
std::string unescape(std::string_view escaped);
}  // namespace pv::app_data

// Writes the escaped app data into the Message-Data header of the header
// list (replacing the value of one already there, else appending the header);
// nothing for absent or empty app data. The header is allocated from pool.
void pjsua_set_app_data(pj_pool_t* pool, pjsip_hdr* hdr_list, const pj_str_t* app_data);
// The same for a request about to be sent.
void pjsua_set_app_data(pjsip_tx_data* tdata, const pj_str_t* app_data);

// The unescaped Message-Data value of a received message, allocated from the
// received data's pool; empty (null, 0) without such a header or message.
pj_str_t pjsua_get_app_data(pjsip_rx_data* rdata);

// pjsua_call_make_call with app data (may be null). App data longer than 32
// bytes is refused with PJ_EINVAL before anything is sent; an account id out
// of range is refused with PJ_EINVALIDOP, as for an invalid account.
pj_status_t pjsua_call_make_call2(pjsua_acc_id acc_id, const pj_str_t* dst_uri, const pjsua_call_setting* opt,
                                  void* user_data, const pjsua_msg_data* msg_data, const pj_str_t* app_data,
                                  pjsua_call_id* p_call_id);
