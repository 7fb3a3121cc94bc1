// The namespaces of the XMPP extensions the modules speak, named after the
// number of the standard that defines each.
#pragma once

namespace pv {

// Namespace strings for the XMPP extensions the modules speak, each an inline constexpr pointer to
// a string literal, so every file that includes this header sees the same constant. Code passes
// them as the xmlns of elements it builds, looks child elements up by them, and advertises some of
// them as feature var values. The MUC names follow a different naming style from the kXEP ones but
// are the same kind of constant.
inline constexpr const char* kXEP0004DataFormsNamespace = "jabber:x:data";
inline constexpr const char* kXEP0009RPCNamespace = "jabber:iq:rpc";
inline constexpr const char* kXEP0030InfoNamespace = "http://jabber.org/protocol/disco#info";
inline constexpr const char* kXEP0030ItemsNamespace = "http://jabber.org/protocol/disco#items";
inline constexpr const char* XMPPMUCNamespaceName = "http://jabber.org/protocol/muc";
inline constexpr const char* XMPPMUCUserNamespaceName = "http://jabber.org/protocol/muc#user";
inline constexpr const char* XMPPMUCOwnerNamespaceName = "http://jabber.org/protocol/muc#owner";
inline constexpr const char* kXEP0060PubSubNamespace = "http://jabber.org/protocol/pubsub";
inline constexpr const char* kXEP0060OwnerNamespace = "http://jabber.org/protocol/pubsub#owner";
inline constexpr const char* kXEP0060EventNamespace = "http://jabber.org/protocol/pubsub#event";
inline constexpr const char* kXEP0060NodeConfigFormType = "http://jabber.org/protocol/pubsub#node_config";
inline constexpr const char* kXEP0065BytestreamsNamespace = "http://jabber.org/protocol/bytestreams";
inline constexpr const char* kXEP0077RegisterNamespace = "jabber:iq:register";
inline constexpr const char* kXEP0094AgentsNamespace = "jabber:iq:agents";
inline constexpr const char* kXEP0115CapsNamespace = "http://jabber.org/protocol/caps";
inline constexpr const char* kXEP0199PingNamespace = "urn:xmpp:ping";
// This one is not an extension: it is the core XMPP namespace for stanza error conditions.
inline constexpr const char* kXMPPStanzasNamespace = "urn:ietf:params:xml:ns:xmpp-stanzas";

}  // namespace pv
