/* The phone's settings of the SIP stack's compile-time limits, copied into
 * the unpacked stack as pjlib/include/pj/config_site.h before it is built.
 * Everything not named here keeps the stack's default. */
#ifndef PV_PJPROJECT_CONFIG_SITE_H
#define PV_PJPROJECT_CONFIG_SITE_H

/* The table of calls holds the live call (one at a time is the phone's own
 * rule) and every call the user has ended whose INVITE the stack still
 * winds up. After the CANCEL such a call keeps its slot until the callee's
 * final answer, or 64*T1 = 32 s without one; a hang-up before any
 * provisional answer has come first waits up to 32 s for one (the INVITE's
 * own time-out), so a slot can stay taken about a minute when the call
 * manager was out of reach as the call was placed. The call manager answers
 * at once otherwise, and the user places at most one call a second (the
 * call screen covers every place to dial from and stays a second after each
 * call): 64 slots hold a minute of such dials. A dial that finds every slot
 * taken is refused, and says why. The stack keeps no media for an ended
 * call, so a slot costs only its record. */
#define PJSUA_MAX_CALLS 64

/* No real-time text: calls offer and answer audio only (a text offer is
 * answered with the stream refused). */
#define PJSUA_DEFAULT_TXT_CNT 0

/* Sockets. A call's media stream takes two sockets (RTP and RTCP; with ICE,
 * which has no RTCP component here, one per address family) from the
 * sockets table of one of the stack's two event queues (plain media, or
 * ICE with SIP), and gives them back half a second (PJ_IOQUEUE_KEY_FREE_DELAY)
 * after the stream ends. A call has one stream, audio; an offer with more
 * audio lines takes a stream for each. The tables have room for
 * PV_MAX_MEDIA_STREAMS streams, twice the table of calls: every slot's
 * call, and the call each slot held before, whose sockets may still be
 * coming back. The phone counts the streams it opens and those just given
 * back, and refuses a dial or an incoming call that would need more (the
 * stack asserts when the table runs out). PV_STACK_SOCKETS is the rest of
 * each table: the SIP transport, the name servers' and STUN sockets, the
 * threads' wake-up sockets, with room to spare. The stack's select()
 * backend allows at most FD_SETSIZE (1024) handles. */
#define PV_MAX_MEDIA_STREAMS (2 * PJSUA_MAX_CALLS)
#define PV_SOCKETS_PER_MEDIA_STREAM 2
#define PV_STACK_SOCKETS 32
#define PJ_IOQUEUE_MAX_HANDLES (PV_STACK_SOCKETS + PV_SOCKETS_PER_MEDIA_STREAM * PV_MAX_MEDIA_STREAMS)

/* The stack's other tables for calls need no size here. Transactions and
 * dialogs live in hash tables that chain (PJSIP_MAX_TSX_COUNT and
 * PJSIP_MAX_DIALOG_COUNT only set their buckets), the timer heap doubles
 * when it fills up, and the conference bridge (254 ports) refuses a port
 * when full, without aborting; a call takes at most two ports (its stream
 * and its DTMF tones), so the bridge holds every slot's. */

#endif
