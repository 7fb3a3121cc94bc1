// The phone's count of the room the stack's sockets tables have for call
// media (their size: cmake/pjproject-config_site.h). The stack asserts
// when a table runs out, and hands a closed socket's place back only half a
// second later, so the phone counts each stream the stack opens until that
// time and a second's margin (1.5 s in all) have passed after it closed, and
// asks before a call opens any: a dial that finds no room is refused
// (PJ_ETOOMANY), and an incoming INVITE is answered 486 Busy Here before the
// stack makes any of its media.
#pragma once

#include <pjsua-lib/pjsua.h>

namespace pv::call_media_room {

// At start-up: the room empty, and incoming INVITEs asked for before the
// stack takes them in.
pj_status_t install(pjsip_endpoint* endpt);

// Before a dial (main thread): whether the call's stream has room, which
// is then held for it.
bool askForDial();

// The stack has opened a call's media transport: counted until a while
// after its group lock goes with its sockets.
void streamOpened(pjmedia_transport* tp);

// Streams counted now: open, or closed or asked for lately.
unsigned taken();

}  // namespace pv::call_media_room
