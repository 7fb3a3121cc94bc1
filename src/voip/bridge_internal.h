// What the bridge's own files share.
#pragma once

#include <string_view>

#include "voip/app_config.h"

// The RTP settings of the running stack; every account uses them.
const pjsua_transport_config& sip_rtp_config();

// Reports a bad setting to the application delegate (or the log without one).
void sip_report_parameter_error(std::string_view message);

// An account deleted while it had a registration leaves its unregistration
// on its way, and a registrar that challenges it needs a second round:
// destroying the stack then waits for the answers instead of dropping them.
// Main thread only, as start-up and clean-up are.
void sip_note_unregistration_sent();
