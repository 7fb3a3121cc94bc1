#!/usr/bin/env python3
"""Writes the SIPp scenarios of the application tests. The call manager's
scenarios take either the phone's REGISTER (challenged with Digest) or its
INVITE; the caller's scenarios deliver a call to the phone through the relay.
Run in this folder."""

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
'''


# An account going away unregisters and ends its presence publication:
# both are answered 200 at once.
GOODBYES = '''  <label id="publish" />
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
  <label id="unregister" />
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

FIRST = '''  <recv request="REGISTER" optional="true" next="register">
    <action>
      <ereg regexp="Expires: 0" search_in="msg" assign_to="unreg" />
    </action>
  </recv>
  <recv request="PUBLISH" optional="true" next="publish" />
'''


def sdp(direction='sendrecv'):
    return '''      v=0
      o=cm 1 1 IN IP4 127.0.0.1
      s=-
      c=IN IP4 127.0.0.1
      t=0 0
      m=audio [$rtp_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
      a=%s
''' % direction


def response(code, reason, cseq='[last_CSeq:]', to='[last_To:];tag=[pid]call[call_number]', extra=''):
    return '''  <send>
    <![CDATA[
      SIP/2.0 %s %s
      [last_Via:]
      [last_From:]
      %s
      [last_Call-ID:]
      %s
%s      Content-Length: 0

    ]]>
  </send>
''' % (code, reason, to, cseq, extra)


def response_sdp(code, reason, body, to='[last_To:];tag=[pid]call[call_number]'):
    return '''  <send retrans="500">
    <![CDATA[
      SIP/2.0 %s %s
      [last_Via:]
      [last_From:]
      %s
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:cm@127.0.0.1:[$relay_port]>
      Content-Type: application/sdp
      Content-Length: [len]

%s
    ]]>
  </send>
''' % (code, reason, to, body)


def recv(request, extra=''):
    return '  <recv request="%s"%s />\n' % (request, extra)


def manager(name, title, comment, variables, flow):
    text = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<!-- %s
     Each call is the phone's registration, a call it places, or the
     unregistration and presence publication of an account going away.
     Variables: %s. Written by make_scenarios.py. -->
<scenario name="%s">
  <Global variables="%s" />
%s  <recv request="INVITE" />
%s  <nop next="done" />
%s%s</scenario>
''' % (comment, ', '.join(variables), title, ','.join(variables), FIRST, flow, GOODBYES,
       REGISTER.replace('  <label id="register" />\n', '  <label id="register" />\n  <nop test="unreg" next="unregister" />\n'))
    with open(name, 'w') as f:
        f.write(text)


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
ANSWERED = RINGING + '  <pause milliseconds="300" />\n' + response_sdp(200, 'OK', sdp()) + recv('ACK')
HANGUP = recv('BYE') + response(200, 'OK', to='[last_To:]')
CANCELLED = (recv('CANCEL') + response(200, 'OK') +
             response(487, 'Request Terminated', cseq='CSeq: [last_cseq_number] INVITE') + recv('ACK'))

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
        recv('INVITE') + response_sdp(200, 'OK', sdp('recvonly'), to='[last_To:]') + recv('ACK') +
        recv('INVITE') + response_sdp(200, 'OK', sdp('sendrecv'), to='[last_To:]') + recv('ACK') + HANGUP)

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
