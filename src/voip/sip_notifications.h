// The stack's four callbacks: they drive the ring and the audio routing and
// tell the application what happens through notifications posted on the
// main loop without waiting, each with no object:
//
// "CallState": CallID, Role (0 placed here, 1 received), AccountID,
//   RemoteInfo, RemoteContact, AccountMeta, State (0 null .. 6 disconnected),
//   MsgLineStatusCode, LastStatus, MediaStatus (0 none, 1 active, 2 held
//   here, 3 held by the remote side, 4 error), ConfSlot, ConnectDuration,
//   TotalDuration.
// "CallMediaState": CallID, MediaStatus (as above), each time the call's
//   media are agreed anew: a hold or resume the peer accepted, not one it
//   refused.
// "RegState": AccountID, IsDefault, AccountUri, HasRegistration, Expires,
//   Status, StatusText, OnlineStatus.
#pragma once

#include <cstddef>

#include <pjsua-lib/pjsua.h>

#include "voip/sip_notification_names.h"

void on_call_state(pjsua_call_id call_id, pjsip_event* e);
void on_incoming_call(pjsua_acc_id acc_id, pjsua_call_id call_id, pjsip_rx_data* rdata);
void on_call_media_state(pjsua_call_id call_id);
void on_reg_state(pjsua_acc_id acc_id);

// Builds and posts one "CallState".
void postCallStateNotification(pjsua_call_id call_id, const pjsua_call_info* ci, int status_code, const char* meta,
                               std::size_t meta_len);
