"""Pieces of the SIPp scenarios in which SIPp plays the call manager: the
Digest-challenged registration, the goodbyes of an account going away,
responses, SDP bodies, and the writer of a whole scenario. The tests'
make_scenarios.py scripts put them together."""

CALL_TAG = '[last_To:];tag=[pid]call[call_number]'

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

FIRST = '  <recv request="REGISTER" optional="true" next="register" />\n'

FIRST_WITH_GOODBYES = '''  <recv request="REGISTER" optional="true" next="register">
    <action>
      <ereg regexp="Expires: 0" search_in="msg" assign_to="unreg" />
    </action>
  </recv>
  <recv request="PUBLISH" optional="true" next="publish" />
'''


def sdp(events=True, direction=None):
    """The call manager's audio: PCMU, with telephone-event unless told not."""
    text = '''      v=0
      o=cm 1 1 IN IP4 127.0.0.1
      s=-
      c=IN IP4 127.0.0.1
      t=0 0
'''
    if events:
        text += '''      m=audio [$rtp_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=fmtp:101 0-15
'''
    else:
        text += '''      m=audio [$rtp_port] RTP/AVP 0
      a=rtpmap:0 PCMU/8000
'''
    if direction:
        text += '      a=%s\n' % direction
    return text


def response(code, reason, cseq='[last_CSeq:]', to=CALL_TAG, extra=''):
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


def response_sdp(code, reason, body, retrans=False, to=CALL_TAG):
    """With retrans, sent again until acknowledged. Each copy draws an ACK,
    and a loaded phone may send the last after its next request: a scenario
    that repeats an answer waits for that ACK too."""
    return '''  <send%s>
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
''' % (' retrans="500"' if retrans else '', code, reason, to, body)


def recv(request, extra=''):
    return '  <recv request="%s"%s />\n' % (request, extra)


def cancelled():
    """The phone cancelling its INVITE: 200 to the CANCEL, 487 to the INVITE,
    then its ACK. A phone that takes the 200 in late sends the CANCEL again,
    and SIPp aborts a call on a CANCEL it does not expect: each repeat before
    the ACK is answered 200 again."""
    # No step may stand between the 487 and the wait: SIPp runs a call's
    # steps one by one and a message arriving meanwhile aborts the call.
    return (recv('CANCEL') + response(200, 'OK') +
            response(487, 'Request Terminated', cseq='CSeq: [last_cseq_number] INVITE') +
            '  <label id="await_ack" />\n' + recv('CANCEL', ' optional="true" next="cancel_again"') +
            recv('ACK', ' next="done"') + '  <label id="cancel_again" />\n' +
            response(200, 'OK').replace('<send>', '<send next="await_ack">', 1))


def manager(name, title, comment, variables, flow, goodbyes=False, timewait=False):
    """Writes a scenario in which each call is the phone's registration, a
    call it places (the flow after its INVITE) and, with goodbyes, the
    unregistration and presence publication of an account going away."""
    first, register = FIRST, REGISTER
    calls = "Each call is the phone's registration or a call it places."
    if goodbyes:
        first = FIRST_WITH_GOODBYES
        register = GOODBYES + REGISTER.replace(
            '  <label id="register" />\n', '  <label id="register" />\n  <nop test="unreg" next="unregister" />\n')
        calls = ("Each call is the phone's registration, a call it places, or the\n"
                 "     unregistration and presence publication of an account going away.")
    if timewait:
        register += '  <timewait milliseconds="50" />\n'
    text = '''<?xml version="1.0" encoding="ISO-8859-1" ?>
<!-- %s
     %s
     Variables: %s. Written by make_scenarios.py. -->
<scenario name="%s">
  <Global variables="%s" />
%s  <recv request="INVITE" />
%s  <nop next="done" />
%s</scenario>
''' % (comment, calls, ', '.join(variables), title, ','.join(variables), first, flow, register)
    with open(name, 'w') as f:
        f.write(text)
