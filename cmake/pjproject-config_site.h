/* The phone's settings of the SIP stack's compile-time limits, copied into
 * the unpacked stack as pjlib/include/pj/config_site.h before it is built.
 * Everything not named here keeps the stack's default. */
#ifndef PV_PJPROJECT_CONFIG_SITE_H
#define PV_PJPROJECT_CONFIG_SITE_H

/* The table of calls holds the live call (one at a time is the phone's own
 * rule) and every call the user has ended whose last transaction the stack
 * still runs. Such a call keeps its slot at most 64*T1 = 32 s after its
 * CANCEL or BYE goes out (no answer from a callee that has gone: the stack
 * then ends the transaction, as RFC 3261 allows, never sooner); a CANCEL
 * first waits for the call manager's provisional answer, which comes at
 * once. The user places at most one call a second, since the call screen
 * covers every place to dial from and stays a second after each call: 33
 * slots would do, and 64 leave room for twice that. The stack keeps no
 * media for an ended call, so a slot costs only its record. */
#define PJSUA_MAX_CALLS 64

#endif
