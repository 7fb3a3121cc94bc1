// The stack's configuration defaults as the softphone wants them, where they
// differ from pjsua's own.
#pragma once

#include "voip/app_config.h"

// The softphone version carried in the Tessaro-Version header.
inline constexpr char kSoftphoneVersion[] = "1.7.1.16";

// pjsua's defaults with the whole table of calls.
void sip_config_default(pjsua_config* cfg);
// pjsua's defaults with codec quality 4 at 8000 Hz.
void sip_media_config_default(pjsua_media_config* cfg);
// pjsua's defaults with sip_compress on.
void sip_transport_config_default(sip_transport_config_t* cfg);
// pjsua's defaults with Contact rewriting by method 2, the keep-alive data
// "\r\n\r\n" every 15 s and no random part in the registration retry.
void sip_acc_config_default(pjsua_acc_config* cfg);

// Copies the softphone version into the pool.
pj_status_t pjsua_get_version_str(pj_pool_t* pool, pj_str_t* out);
