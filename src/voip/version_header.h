// Every REGISTER carries the softphone version in a Tessaro-Version header
// placed right after its User-Agent header (and only when it has one).
#pragma once

#include <pjsip.h>

// Registers the module that adds the header; call once per endpoint.
pj_status_t sip_version_header_register(pjsip_endpoint* endpt);
