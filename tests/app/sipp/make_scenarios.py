#!/usr/bin/env python3
"""Writes the SIPp scenarios of the application tests. The call manager's
scenarios take either the phone's REGISTER (challenged with Digest) or its
INVITE; the caller's scenarios deliver a call to the phone through the relay.
Run in this folder."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'peers', 'sip_relay'))
from sipp_scenario import cancelled, manager as write_manager, recv, response, response_sdp, sdp as call_manager_sdp  # noqa: E402


def sdp(direction='sendrecv'):
    return call_manager_sdp(direction=direction)


def manager(name, title, comment, variables, flow):
    write_manager(name, title, comment, variables, flow, goodbyes=True)


def caller(name, title, comment, flow):
    variables = ['caller', 'callee', 'meta_header', 'meta', 'relay_port', 'rtp_port']
    text = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<!-- %s
     Variables: %s. Written by make_scenarios.py. -->
<scenario name="%s">
  <Global variables="%s" />
  <send retrans="500">
    <![CDATA[
      INVITE sip:[$callee]@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];rport;branch=[branch]
      From: "[$caller]" <sip:[$caller]@127.0.0.1>;tag=[pid]in[call_number]
      To: <sip:[$callee]@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 INVITE
      Contact: <sip:[$caller]@127.0.0.1:[$relay_port]>
      Max-Forwards: 70
      [$meta_header]: [$meta]
      Content-Type: application/sdp
      Content-Length: [len]

%s
    ]]>
  </send>
  <recv response="100" optional="true" />
  <recv response="180" />
%s</scenario>
''' % (comment, ', '.join(variables), title, ','.join(variables), sdp(), flow)
    with open(name, 'w') as f:
        f.write(text)


ANSWERING = ['user', 'password', 'expires', 'relay_port', 'rtp_port']
REFUSING = ['user', 'password', 'expires']

manager('register.xml', 'registrar',
        'The registrar alone: it challenges REGISTER with Digest and accepts\n     the line\'s credentials.',
        REFUSING, '')

RINGING = response(100, 'Trying') + response(180, 'Ringing')
# The phone acknowledges each copy of an answer sent again, and such an ACK
# may come after its next request: the wait after an ACK takes one more.
ACKED = recv('ACK') + recv('ACK', ' optional="true"')
ANSWERED = RINGING + '  <pause milliseconds="300" />\n' + response_sdp(200, 'OK', sdp(), retrans=True) + ACKED
HANGUP = recv('BYE') + response(200, 'OK', to='[last_To:]')
CANCELLED = cancelled()

manager('ring.xml', 'ringing call',
        'The call manager ringing the callee until the phone gives up: 100,\n     180, then the phone cancels (200, 487, ACK).',
        REFUSING, RINGING + CANCELLED)

manager('no_line.xml', 'callee without a line',
        'The call manager answering 189 for a callee without a line, naming\n     the callee in its Contact; the phone cancels the call.',
        REFUSING, response(100, 'Trying') +
        response(189, 'No Line', extra='      Contact: <sip:13912345678@cm.parlavox.test:6000>\n') + CANCELLED)

manager('talk.xml', 'answered call',
        'The call manager answering a call (100, 180, 200 with PCMU and\n     telephone-event, ACK); the phone hangs up.',
        ANSWERING, ANSWERED + HANGUP)


manager('talk_hold.xml', 'answered call held and resumed',
        'As talk.xml, and while talking the phone holds the call (re-INVITE,\n     answered recvonly) and resumes it (re-INVITE, answered sendrecv).',
        ANSWERING, ANSWERED +
        recv('INVITE') + response_sdp(200, 'OK', sdp('recvonly'), retrans=True, to='[last_To:]') + ACKED +
        recv('INVITE') + response_sdp(200, 'OK', sdp('sendrecv'), retrans=True, to='[last_To:]') + ACKED + HANGUP)

manager('talk_hold_refused.xml', 'answered call whose hold is refused',
        'As talk.xml, and while talking the call manager refuses the phone\'s\n     hold (re-INVITE answered 488, ACK); the phone then hangs up.',
        ANSWERING, ANSWERED +
        recv('INVITE') + response(488, 'Not Acceptable Here', to='[last_To:]') + ACKED + HANGUP)

ACK_FINAL = '''  <send>
    <![CDATA[
      ACK sip:[$callee]@127.0.0.1:[remote_port] SIP/2.0
      [last_Via:]
      From: "[$caller]" <sip:[$caller]@127.0.0.1>;tag=[pid]in[call_number]
      [last_To:]
      Call-ID: [call_id]
      CSeq: 1 ACK
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
'''

caller('incoming_declined.xml', 'incoming call declined',
       'A call delivered to the phone whose user declines it while it rings:\n     INVITE, 180, 603, ACK.',
       '  <recv response="603" />\n' + ACK_FINAL)

caller('incoming_cancelled.xml', 'incoming call cancelled',
       'A call delivered to the phone and given up by the caller while it\n     rings: INVITE, 180, CANCEL, 200, 487, ACK.',
       '''  <pause milliseconds="200" />
  <send>
    <![CDATA[
      CANCEL sip:[$callee]@127.0.0.1:[remote_port] SIP/2.0
      [last_Via:]
      From: "[$caller]" <sip:[$caller]@127.0.0.1>;tag=[pid]in[call_number]
      To: <sip:[$callee]@127.0.0.1>
      Call-ID: [call_id]
      CSeq: 1 CANCEL
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200" />
  <recv response="487" />
''' + ACK_FINAL)

# In-dialog requests go to the callee's address of record: the phone's
# Contact carries a display name, which SIPp cannot turn into a target.
caller('incoming_talk.xml', 'incoming call answered and ended by the caller',
       'A call delivered to the phone, answered by its user, and hung up by\n     the caller after more than a second of talk.',
       '''  <recv response="200" />
  <send>
    <![CDATA[
      ACK sip:[$callee]@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];rport;branch=[branch]
      From: "[$caller]" <sip:[$caller]@127.0.0.1>;tag=[pid]in[call_number]
      [last_To:]
      Call-ID: [call_id]
      CSeq: 1 ACK
      Contact: <sip:[$caller]@127.0.0.1:[$relay_port]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <pause milliseconds="2200" />
  <send retrans="500">
    <![CDATA[
      BYE sip:[$callee]@127.0.0.1:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];rport;branch=[branch]
      From: "[$caller]" <sip:[$caller]@127.0.0.1>;tag=[pid]in[call_number]
      [last_To:]
      Call-ID: [call_id]
      CSeq: 2 BYE
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200" />
''')
