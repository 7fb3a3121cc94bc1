// The softphone as the application drives it: plain functions over the
// shared app_config_t, called on the main thread. They return the stack's
// status codes (0 success, 70004 bad argument, 70010 no free call slot,
// 70013 invalid account, 171042 invalid URI, 220107 no RFC 2833 at the
// remote side); ids are integers with -1 for none. What happens later is
// reported through the "CallState" and "RegState" notifications.
#pragma once

#include "voip/app_config.h"

// Creates, configures and starts the stack into the record from the
// softphone settings. On failure the stack is gone and the record zero.
pj_status_t sip_startup(app_config_t* config);
// Stops ringing, releases the pool, destroys the stack and zeroes the record.
pj_status_t sip_cleanup(app_config_t* config);
// Applies the codec switches to the running stack: SABLE, PCMA, G.729, GSM,
// PCMU in that order, each while its setting is on.
pj_status_t sip_manage_codec();

// Adds the line's account (the stack then registers it) with strings from
// pool; stores the new id on success.
pj_status_t sip_connect(pj_pool_t* pool, pjsua_acc_id* acc_id);
// Deletes the account when the id names one (the stack unregisters it).
pj_status_t sip_disconnect(pjsua_acc_id* acc_id);
// Sends a fresh registration of the account now.
pj_status_t sip_renew_registration(pjsua_acc_id acc_id);

// Dials the number at the call manager with the caller's account meta.
pj_status_t sip_dial(pjsua_acc_id acc_id, const char* number, const char* meta, pjsua_call_id* call_id);
// Dials a SIP URI; meta may be null (no app data).
pj_status_t sip_dial_with_uri(pjsua_acc_id acc_id, const char* uri, const char* meta, pjsua_call_id* call_id);
// Answers with 200; on failure the id becomes -1.
pj_status_t sip_answer(pjsua_call_id* call_id);
// Hangs up (nothing for -1); the id becomes -1 whatever the result.
pj_status_t sip_hangup(pjsua_call_id* call_id);

// DTMF during a call: RFC 2833 events, or in-band tones when the remote side
// has no telephone-event; or SIP INFO requests ("application/dtmf-relay").
pj_status_t sip_call_play_digits(pjsua_call_id call_id, const pj_str_t* digits);
pj_status_t sip_call_play_digit(pjsua_call_id call_id, char digit);
pj_status_t sip_call_play_info_digits(pjsua_call_id call_id, const pj_str_t* digits);
pj_status_t sip_call_play_info_digit(pjsua_call_id call_id, char digit);
// Releases the call's in-band tone generator, when it has one.
void sip_call_deinit_tonegen(pjsua_call_id call_id);
