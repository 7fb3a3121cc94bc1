#include "voip/stack_defaults.h"

void sip_config_default(pjsua_config* cfg) {
    pjsua_config_default(cfg);
    // Room for the ended calls the stack still winds up (a cancelled INVITE
    // keeps its slot until its last answer, up to a minute) besides the live one;
    // one live call at a time is kept by call_snapshots. The table's size is
    // set where the stack is built (cmake/pjproject-config_site.h).
    cfg->max_calls = PJSUA_MAX_CALLS;
}

void sip_media_config_default(pjsua_media_config* cfg) {
    pjsua_media_config_default(cfg);
    cfg->clock_rate = 8000;
    cfg->snd_clock_rate = 8000;
    cfg->quality = 4;
}

void sip_transport_config_default(sip_transport_config_t* cfg) {
    pjsua_transport_config_default(cfg);
    cfg->sip_compress = 1;
}

void sip_acc_config_default(pjsua_acc_config* cfg) {
    pjsua_acc_config_default(cfg);
    cfg->reg_timeout = 300;
    cfg->unreg_timeout = 4000;
    cfg->unpublish_max_wait_time_msec = 2000;
    cfg->transport_id = PJSUA_INVALID_ID;
    cfg->allow_contact_rewrite = PJ_TRUE;
    cfg->contact_rewrite_method = PJSUA_CONTACT_REWRITE_NO_UNREG;
    cfg->ka_interval = 15;
    cfg->ka_data = pj_str(const_cast<char*>("\r\n\r\n"));
    cfg->reg_retry_interval = 300;
    cfg->reg_retry_random_interval = 0;
}

pj_status_t pjsua_get_version_str(pj_pool_t* pool, pj_str_t* out) {
    if (!pool || !out) return PJ_EINVAL;
    pj_strdup2_with_null(pool, out, kSoftphoneVersion);
    return PJ_SUCCESS;
}
