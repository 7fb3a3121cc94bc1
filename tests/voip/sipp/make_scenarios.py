#!/usr/bin/env python3
"""Writes the call manager's SIPp scenarios for calls the phone places. Each
scenario takes either the phone's REGISTER (challenged with Digest) or its
INVITE, so one SIPp plays the whole call manager. Run in this folder."""

REGISTER = '''  <label id="register" />
  <send>
    <![CDATA[
      SIP/2.0 401 Unauthorized
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]reg[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      WWW-Authenticate: Digest realm="parlavox.test", nonce="[pid]n[call_number]", algorithm=MD5
      Content-Length: 0

    ]]>
  </send>
  <recv request="REGISTER">
    <action>
      <verifyauth assign_to="authvalid" username="[$user]" password="[$password]" />
    </action>
  </recv>
  <nop test="authvalid" next="accepted" />
  <send next="done">
    <![CDATA[
      SIP/2.0 403 Forbidden
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]reg[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0

    ]]>
  </send>
  <label id="accepted" />
  <send>
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]reg[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=[$expires]
      Expires: [$expires]
      Content-Length: 0

    ]]>
  </send>
  <label id="done" />
  <timewait milliseconds="50" />
'''

SDP_WITH_EVENTS = '''      v=0
      o=cm 1 1 IN IP4 127.0.0.1
      s=-
      c=IN IP4 127.0.0.1
      t=0 0
      m=audio [$rtp_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
'''

SDP_PCMU_ONLY = '''      v=0
      o=cm 1 1 IN IP4 127.0.0.1
      s=-
      c=IN IP4 127.0.0.1
      t=0 0
      m=audio [$rtp_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000
'''


def response(code, reason, cseq='[last_CSeq:]'):
    return '''  <send>
    <![CDATA[
      SIP/2.0 %s %s
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]call[call_number]
      [last_Call-ID:]
      %s
      Content-Length: 0

    ]]>
  </send>
''' % (code, reason, cseq)


def response_sdp(code, reason, sdp, retrans=False):
    return '''  <send%s>
    <![CDATA[
      SIP/2.0 %s %s
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]call[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:cm@127.0.0.1:[$relay_port]>
      Content-Type: application/sdp
      Content-Length: [len]

%s
    ]]>
  </send>
''' % (' retrans="500"' if retrans else '', code, reason, sdp)


def recv(request):
    return '  <recv request="%s" />\n' % request


# The account's presence publication (sent when an account goes away).
PUBLISH = '''  <label id="publish" />
  <send next="done">
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]pub[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Expires: 0
      Content-Length: 0

    ]]>
  </send>
'''


# The unregistration of an account going away: 200 at once.
UNREGISTER = '''  <label id="unregister" />
  <send next="done">
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]reg[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0

    ]]>
  </send>
'''


def scenario(name, title, comment, variables, flow, goodbyes=False):
    first = '  <recv request="REGISTER" optional="true" next="register" />\n'
    register = REGISTER
    if goodbyes:
        first = '''  <recv request="REGISTER" optional="true" next="register">
    <action>
      <ereg regexp="Expires: 0" search_in="msg" assign_to="unreg" />
    </action>
  </recv>
  <recv request="PUBLISH" optional="true" next="publish" />
'''
        register = PUBLISH + UNREGISTER + register.replace(
            '  <label id="register" />\n', '  <label id="register" />\n  <nop test="unreg" next="unregister" />\n')
    text = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<!-- %s
     Each call is the phone's registration or a call it places.
     Variables: %s. Written by make_scenarios.py. -->
<scenario name="%s">
  <Global variables="%s" />
%s  <recv request="INVITE" />
%s  <nop next="done" />
%s</scenario>
''' % (comment, ', '.join(variables), title, ','.join(variables), first, flow, register)
    with open(name, 'w') as f:
        f.write(text)


ANSWERING = ['user', 'password', 'expires', 'relay_port', 'rtp_port']
REFUSING = ['user', 'password', 'expires']


def answered(sdp, ringing_sdp=None):
    ringing = response(180, 'Ringing') if ringing_sdp is None else response_sdp(180, 'Ringing', ringing_sdp)
    return (response(100, 'Trying') + ringing + '  <pause milliseconds="400" />\n' +
            response_sdp(200, 'OK', sdp, retrans=True) + recv('ACK'))


HANGUP = recv('BYE') + response(200, 'OK')

scenario('call_out.xml', 'outgoing call',
         'The call manager answering a call: 100, 180 without SDP, 200 with\n     PCMU and telephone-event, ACK; then the phone hangs up.',
         ANSWERING, answered(SDP_WITH_EVENTS) + HANGUP)

scenario('call_cycle.xml', 'register and call cycles',
         'For the soak run: registration, a call answered at once and hung up\n     by the phone, and the unregistration and presence publication of an\n     account going away (both answered 200 at once).',
         ANSWERING, response(100, 'Trying') + response_sdp(200, 'OK', SDP_WITH_EVENTS, retrans=True) + recv('ACK') +
         HANGUP, goodbyes=True)

scenario('call_out_no_telephone_event.xml', 'outgoing call without telephone-event',
         'As call_out.xml, but the answer offers PCMU only.',
         ANSWERING, answered(SDP_PCMU_ONLY) + HANGUP)

scenario('call_out_early_media.xml', 'outgoing call with early media',
         'As call_out.xml, but the 180 carries SDP.',
         ANSWERING, answered(SDP_WITH_EVENTS, ringing_sdp=SDP_WITH_EVENTS) + HANGUP)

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
         REFUSING, response(100, 'Trying') + response(189, 'No Line') + recv('CANCEL') + response(200, 'OK') +
         response(487, 'Request Terminated', cseq='CSeq: [last_cseq_number] INVITE') + recv('ACK'))
