// Line registration and calls.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include "voip/app_data.h"
#include "voip/call_media_room.h"
#include "voip/call_snapshots.h"
#include "voip/bridge_internal.h"
#include "voip/outgoing_meta.h"
#include "voip/sip_address_check.h"
#include "voip/sip_bridge.h"
#include "voip/sip_settings.h"
#include "voip/sip_threads.h"
#include "voip/stack_defaults.h"

namespace settings = pv::sip_settings;

namespace {

constexpr const char* kThisFile = "sip_calls";
constexpr unsigned kMaxProxies = 8;

// The formatted text whole, in the pool.
char* poolFormat(pj_pool_t* pool, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* poolFormat(pj_pool_t* pool, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) + 1 : 1;
    auto* buf = static_cast<char*>(pj_pool_zalloc(pool, size));
    if (buf && length > 0) std::vsnprintf(buf, size, format, again);
    va_end(again);
    return buf;
}

// The account's strings live only until pjsua_acc_add has copied them into the
// account, so they come from a pool of their own that each connect releases;
// the softphone's pool would keep them until the stack goes down.
struct ScratchPool {
    pj_pool_t* pool = pjsua_pool_create("connect", 512, 512);
    ~ScratchPool() {
        if (pool) pj_pool_secure_release(&pool);  // it held the password
    }
};

// pjsua withdraws an account's publication (un-PUBLISH) on delete and leaves
// freeing it to the answer's callback, which frees only a refreshing one; ours
// never publishes a state, so every deleted account would keep its
// publication (pool and lock) for good. Withdraw it here instead, while the
// account still knows it, and have it freed once that request ends.
void releasePublication(pjsua_acc_id acc_id) {
    PJSUA_LOCK();
    pjsua_acc* acc = &pjsua_var.acc[acc_id];
    if (acc->cfg.publish_enabled && acc->publish_sess) {
        pjsua_pres_unpublish(acc, 0);  // sends the un-PUBLISH, turns publishing off
        // Still there unless sending failed (pjsua frees it then); with the
        // request pending, destroy waits for the request to end.
        if (acc->publish_sess) {
            pjsip_publishc_destroy(acc->publish_sess);
            acc->publish_sess = nullptr;
        }
    }
    PJSUA_UNLOCK();
}

bool validCallId(pjsua_call_id call_id) {
    return call_id >= 0 && call_id < static_cast<pjsua_call_id>(pjsua_call_get_max_count());
}

}  // namespace

pj_status_t sip_connect(pj_pool_t* pool, pjsua_acc_id* acc_id) {
    if (!pool || !acc_id) return PJ_EINVAL;
    const std::string username = settings::string(settings::kLineNumberKey);
    const std::string authname = settings::string("authname");
    const std::string mobile = settings::string("kv_reg_mobile_number");
    const std::string password = settings::string(settings::kLinePasswordKey);
    const std::string server = settings::string("cmServer");

    pjsua_acc_config cfg;
    sip_acc_config_default(&cfg);
    const ScratchPool scratch;
    if (!scratch.pool) return PJ_ENOMEM;

    char* id = mobile.empty()
                   ? poolFormat(scratch.pool, "sip:%s@%s", username.c_str(), server.c_str())
                   : poolFormat(scratch.pool, "\"%s\"<sip:%s@%s>", mobile.c_str(), username.c_str(), server.c_str());
    if (!id) return PJ_ENOMEM;
    pj_status_t status = pv::sip_address::verify(id);
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kThisFile, "Error: invalid SIP URL '%s' in local id argument", id));
        sip_report_parameter_error("Invalid value for username or server.");
        return status;
    }
    cfg.id = pj_str(id);

    char* reg = poolFormat(scratch.pool, "sip:%s", server.c_str());
    if (!reg) return PJ_ENOMEM;
    status = pv::sip_address::verify(reg);
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kThisFile, "Error: invalid SIP URL '%s' in registrar argument", reg));
        sip_report_parameter_error("Invalid value for server parameter.");
        return status;
    }
    cfg.reg_uri = pj_str(reg);

    cfg.cred_count = 1;
    pjsip_cred_info& cred = cfg.cred_info[0];
    cred.realm = pj_str(const_cast<char*>("*"));
    cred.scheme = pj_str(const_cast<char*>("Digest"));
    pj_strdup2_with_null(scratch.pool, &cred.username, (authname.empty() ? username : authname).c_str());
    // With enableMJ the setting holds a ready-made digest, not the password.
    cred.data_type = settings::flag("enableMJ") ? PJSIP_CRED_DATA_DIGEST : PJSIP_CRED_DATA_PLAIN_PASSWD;
    pj_strdup2_with_null(scratch.pool, &cred.data, password.c_str());

    cfg.publish_enabled = PJ_TRUE;
    cfg.allow_contact_rewrite = settings::flag("enableNat");

    const std::int64_t regTimeout = settings::integer("regTimeout");
    if (regTimeout <= 0 || regTimeout > 3600) {
        PJ_LOG(1, (kThisFile, "Error: invalid value for timeout (expecting 1-3600)"));
        sip_report_parameter_error("Invalid value for timeout (expecting 1-3600).");
        return PJ_EINVAL;
    }
    cfg.reg_timeout = static_cast<unsigned>(regTimeout);
    // The stack draws each keep-alive delay from [0.8 k, k) in whole seconds,
    // which is 0 for k = 1: a flood. 2 gives the one second asked for.
    const std::int64_t ka = settings::integer("kaInterval");
    cfg.ka_interval = ka == 1 ? 2 : static_cast<unsigned>(ka);

    cfg.proxy_cnt = 0;
    for (const std::string& piece : settings::splitList(settings::string("proxyServer"))) {
        if (cfg.proxy_cnt == kMaxProxies) {
            PJ_LOG(1, (kThisFile, "Error: too many proxy servers"));
            break;
        }
        char* proxy = poolFormat(scratch.pool, "sip:%s;lr", piece.c_str());
        if (!proxy) return PJ_ENOMEM;
        const pj_status_t check = pv::sip_address::verify(proxy);
        if (check != PJ_SUCCESS) {
            PJ_LOG(1, (kThisFile, "Error: invalid SIP URL '%s' in proxy argument (%d)", proxy, check));
            sip_report_parameter_error("Invalid value for proxy parameter.");
            continue;
        }
        cfg.proxy[cfg.proxy_cnt++] = pj_str(proxy);
    }

    cfg.rtp_cfg = sip_rtp_config();

    // The registration's requests, retransmissions and timers all happen on
    // the worker, from the first REGISTER on.
    status = pv::sip_threads::runOnWorker([&] { return pjsua_acc_add(&cfg, PJ_TRUE, acc_id); });
    if (status != PJ_SUCCESS) {
        pjsua_perror(kThisFile, "Error adding new account", status);
        sip_report_parameter_error("Error adding new account.");
    }
    return status;
}

pj_status_t sip_disconnect(pjsua_acc_id* acc_id) {
    if (!acc_id) return PJ_EINVAL;
    if (!pjsua_acc_is_valid(*acc_id)) return PJ_SUCCESS;
    bool registered = false;
    // The withdrawals go out from the worker, as the registration did.
    const pj_status_t status = pv::sip_threads::runOnWorker([&] {
        releasePublication(*acc_id);
        PJSUA_LOCK();
        registered = pjsua_var.acc[*acc_id].regc != nullptr;  // deleting sends the unregistration
        PJSUA_UNLOCK();
        return pjsua_acc_del(*acc_id);
    });
    if (registered) sip_note_unregistration_sent();
    if (status == PJ_SUCCESS) *acc_id = PJSUA_INVALID_ID;
    return status;
}

pj_status_t sip_renew_registration(pjsua_acc_id acc_id) {
    if (!pjsua_acc_is_valid(acc_id)) return PJ_EINVAL;
    return pv::sip_threads::runOnWorker([acc_id] { return pjsua_acc_set_registration(acc_id, PJ_TRUE); });
}

pj_status_t sip_dial(pjsua_acc_id acc_id, const char* number, const char* meta, pjsua_call_id* call_id) {
    if (!number) return PJ_EINVAL;
    const std::string uri = std::string("sip:") + number + "@" + settings::string("cmServer");
    return sip_dial_with_uri(acc_id, uri.c_str(), meta, call_id);
}

pj_status_t sip_dial_with_uri(pjsua_acc_id acc_id, const char* uri, const char* meta, pjsua_call_id* call_id) {
    if (!uri) return PJ_EINVAL;
    PJ_LOG(5, (kThisFile, "Calling URI \"%s\".", uri));
    PJ_LOG(5, (kThisFile, "Calling Account Meta \"%s\".", meta ? meta : ""));
    // Before anything is sent: an address the stack cannot print whole
    // would end the call only when the call manager asks for credentials.
    pj_status_t status = pv::sip_address::verify(uri);
    if (status != PJ_SUCCESS) {
        PJ_LOG(1, (kThisFile, "Invalid URL \"%s\".", uri));
        pjsua_perror(kThisFile, "Invalid URL", status);
        return status;
    }
    // One call at a time, refused as the stack refuses a full table, and
    // before the meta the live call's reports carry is touched.
    if (!pv::call_snapshots::beginDial()) {
        pjsua_perror(kThisFile, "Error making call", PJ_ETOOMANY);
        return PJ_ETOOMANY;
    }
    // The sockets of calls just ended come back only a while later.
    if (!pv::call_media_room::askForDial()) {
        pv::call_snapshots::dialFinished(PJSUA_INVALID_ID);
        pjsua_perror(kThisFile, "Error making call", PJ_ETOOMANY);
        return PJ_ETOOMANY;
    }
    pv::outgoing_meta::set(meta ? meta : "");
    pj_str_t dst = pj_str(const_cast<char*>(uri));
    pj_str_t appData = pj_str(const_cast<char*>(meta ? meta : ""));
    pjsua_call_id made = PJSUA_INVALID_ID;
    status = pjsua_call_make_call2(acc_id, &dst, nullptr, nullptr, nullptr, meta ? &appData : nullptr, &made);
    pv::call_snapshots::dialFinished(status == PJ_SUCCESS ? made : PJSUA_INVALID_ID);
    if (status == PJ_SUCCESS) {
        // With ICE the stack sends the INVITE once the media transport is
        // ready, from a timer the worker's current wait does not know of.
        pv::sip_threads::wakeWorker();
    } else {
        pjsua_perror(kThisFile, "Error making call", status);
    }
    if (call_id && status == PJ_SUCCESS) *call_id = made;
    return status;
}

pj_status_t sip_answer(pjsua_call_id* call_id) {
    if (!call_id) return PJ_EINVAL;
    const pj_status_t status = validCallId(*call_id) ? pjsua_call_answer(*call_id, 200, nullptr, nullptr) : PJ_EINVAL;
    if (status != PJ_SUCCESS) *call_id = PJSUA_INVALID_ID;
    return status;
}

pj_status_t sip_hangup(pjsua_call_id* call_id) {
    if (!call_id) return PJ_EINVAL;
    if (*call_id == PJSUA_INVALID_ID) return PJ_SUCCESS;
    if (validCallId(*call_id)) pv::call_snapshots::hangingUp(*call_id);
    const pj_status_t status = validCallId(*call_id) ? pjsua_call_hangup(*call_id, 0, nullptr, nullptr) : PJ_EINVAL;
    *call_id = PJSUA_INVALID_ID;
    return status;
}
