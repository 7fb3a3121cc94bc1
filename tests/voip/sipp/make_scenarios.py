#!/usr/bin/env python3
"""Writes the call manager's SIPp scenarios for calls the phone places. Each
scenario takes either the phone's REGISTER (challenged with Digest) or its
INVITE, so one SIPp plays the whole call manager. Run in this folder."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'peers', 'sip_relay'))
from sipp_scenario import CALL_TAG, cancelled, manager, recv, response, response_sdp, sdp  # noqa: E402

SDP_WITH_EVENTS = sdp()
SDP_PCMU_ONLY = sdp(events=False)


def scenario(name, title, comment, variables, flow, goodbyes=False):
    manager(name, title, comment, variables, flow, goodbyes=goodbyes, timewait=True)


ANSWERING = ['user', 'password', 'expires', 'relay_port', 'rtp_port']
REFUSING = ['user', 'password', 'expires']


# Answers go once: nothing is lost on loopback, and a copy sent again while
# a loaded phone's ACK is late draws a second ACK that can come after the
# phone's BYE, where the call expects nothing more.
def answered(sdp, ringing_sdp=None):
    ringing = response(180, 'Ringing') if ringing_sdp is None else response_sdp(180, 'Ringing', ringing_sdp)
    return (response(100, 'Trying') + ringing + '  <pause milliseconds="400" />\n' +
            response_sdp(200, 'OK', sdp) + recv('ACK'))


HANGUP = recv('BYE') + response(200, 'OK')

scenario('call_out.xml', 'outgoing call',
         'The call manager answering a call: 100, 180 without SDP, 200 with\n     PCMU and telephone-event, ACK; then the phone hangs up.',
         ANSWERING, answered(SDP_WITH_EVENTS) + HANGUP)

scenario('call_cycle.xml', 'register and call cycles',
         'For the soak run: registration, a call answered at once and hung up\n     by the phone, and the unregistration and presence publication of an\n     account going away (both answered 200 at once).',
         ANSWERING, response(100, 'Trying') + response_sdp(200, 'OK', SDP_WITH_EVENTS) + recv('ACK') +
         HANGUP, goodbyes=True)

scenario('call_out_no_telephone_event.xml', 'outgoing call without telephone-event',
         'As call_out.xml, but the answer offers PCMU only.',
         ANSWERING, answered(SDP_PCMU_ONLY) + HANGUP)

scenario('call_out_early_media.xml', 'outgoing call with early media',
         'As call_out.xml, but the 180 carries SDP.',
         ANSWERING, answered(SDP_WITH_EVENTS, ringing_sdp=SDP_WITH_EVENTS) + HANGUP)

# An answer naming two codecs, from a call manager that takes UPDATE: the
# phone then settles the call on one codec with an UPDATE of its own.
TWO_CODECS = SDP_WITH_EVENTS.replace('RTP/AVP 0 101', 'RTP/AVP 0 8 101').replace(
    '      a=rtpmap:0 PCMU/8000\n', '      a=rtpmap:0 PCMU/8000\n      a=rtpmap:8 PCMA/8000\n')
scenario('call_out_update_ended.xml', 'outgoing call ended while its codec update is answered',
         'As call_out.xml with two codecs in the answer (and UPDATE allowed): the\n'
         '     phone settles the call on one with an UPDATE, answered "200 Updated"\n'
         '     (which a test may hold on its way), and hangs up.',
         ANSWERING, response(100, 'Trying') + response(180, 'Ringing') + '  <pause milliseconds="400" />\n' +
         response_sdp(200, 'OK', TWO_CODECS, to=CALL_TAG + '\n      Allow: INVITE, ACK, BYE, CANCEL, UPDATE') +
         recv('ACK') + recv('UPDATE') + response_sdp(200, 'Updated', SDP_WITH_EVENTS, to='[last_To:]') + HANGUP)

INFO = ''
for digit in '123':
    INFO += '''  <recv request="INFO">
    <action>
      <ereg regexp="^Signal=%s[[:space:]]+Duration=160" search_in="body" check_it="true" assign_to="digit%s" />
    </action>
  </recv>
''' % (digit, digit) + response(200, 'OK')
scenario('call_out_info.xml', 'outgoing call with INFO digits',
         'As call_out.xml, and between the ACK and the hang-up the digits 1, 2\n     and 3 arrive as SIP INFO requests.',
         ANSWERING, answered(SDP_WITH_EVENTS) + INFO + HANGUP + '  <Reference variables="digit1,digit2,digit3" />\n')

scenario('call_out_410.xml', 'call refused 410',
         'The call manager refusing a call to a callee without a line: 100, 410.',
         REFUSING, response(100, 'Trying') + response(410, 'Gone') + recv('ACK'))

scenario('call_out_189.xml', 'call answered 189',
         'The call manager answering 189 for a callee without a line; the phone\n     cancels the call.',
         REFUSING, response(100, 'Trying') + response(189, 'No Line') + cancelled())

# The callee's program died while it rang: the call manager answers the
# phone's CANCEL but the INVITE's last answer never comes.
scenario('call_out_callee_gone.xml', 'call to a callee that is gone',
         'The call manager ringing a callee whose program then dies: 100, 180;\n'
         '     the phone cancels, the CANCEL is answered 200, and the INVITE never\n'
         '     gets its final answer.',
         REFUSING, response(100, 'Trying') + response(180, 'Ringing') + recv('CANCEL') + response(200, 'OK'))

# The callee's line is not registered: the call ends before the phone has
# shown it (the application test holds its main loop back meanwhile).
scenario('call_out_480.xml', 'call refused 480',
         'The call manager refusing a call to a line that is not registered:\n     100, 480.',
         REFUSING, response(100, 'Trying') + response(480, 'Temporarily Unavailable') + recv('ACK'))

# The call manager asks for the caller's credentials before it takes a call,
# as the local service's does: the phone's INVITE again, with its answer to
# the challenge, rings; the phone cancels it. SIPp checks only an
# Authorization header: the tests check the Proxy-Authorization themselves.
CHALLENGE = '      Proxy-Authenticate: Digest realm="parlavox.test", nonce="[pid]i[call_number]", algorithm=MD5\n'
CREDENTIALS = '''  <recv request="INVITE">
    <action>
      <ereg regexp="Proxy-Authorization: Digest " search_in="msg" check_it="true" assign_to="credentials" />
    </action>
  </recv>
'''
scenario('call_out_challenged.xml', 'outgoing call challenged',
         'The call manager asking for the caller\'s credentials: 407, ACK; the\n'
         '     INVITE again with them, 100, 180; the phone cancels.',
         REFUSING, response(407, 'Proxy Authentication Required', extra=CHALLENGE) + recv('ACK') + CREDENTIALS +
         response(100, 'Trying') + response(180, 'Ringing') + cancelled() +
         '  <Reference variables="credentials" />\n')

# The same call manager refusing the credentials it gets: it asks again with
# the same nonce, and the phone, whose answer was refused, gives up the call.
scenario('call_out_credentials_refused.xml', 'outgoing call whose credentials are refused',
         'The call manager asking for the caller\'s credentials and refusing\n'
         '     them: 407, ACK; the INVITE again with them, 407 again, ACK.',
         REFUSING, response(407, 'Proxy Authentication Required', extra=CHALLENGE) + recv('ACK') + CREDENTIALS +
         response(407, 'Proxy Authentication Required', extra=CHALLENGE) + recv('ACK') +
         '  <Reference variables="credentials" />\n')
