/*
 * Runs one XMPP client session: initWithAcount builds a fresh stream, roster and roster store, and
 * the stream then calls back into this object. The callbacks run in order: connect, then
 * authenticate with the stored password, then send the presence-push switch. Every outcome
 * (success, refused login, failed connect or disconnect) updates isOpen_ and isConnecting_ and
 * posts the server-connect notification. Presence stanzas and data-update messages from the system
 * account are turned into dictionaries and posted as notifications on the main thread.
 */
#include "chat/client/chtclt.h"

#include "chat/core/element_xmpp_additions.h"
#include "foundation/extensions/notification_center_additions.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "core/percent_coding.h"
#include "core/text.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {
// The user part that marks a message as the service's data-update push. It is compared byte for
// byte, so the same name in another case does not match.
constexpr const char* kSystemAccount = "parlavox";

// Percent escapes replaced as UTF-8; nothing for a malformed escape or
// bytes that are not UTF-8.
std::optional<std::string> replacingPercentEscapes(const std::string& s) {
    // percentDecode reports a bad escape through this flag rather than failing. For example, "%7B"
    // decodes to "{", while a lone "%Z1" sets the flag and the whole text is refused.
    bool malformed = false;
    std::string out = percentDecode(s, false, &malformed);
    if (malformed || !text::isValidUtf8(out)) return std::nullopt;
    return out;
}

// A missing or non-string field reads as empty text, which matches no data_type or friend_type
// tested below.
std::string stringOrEmpty(const Value& v) { return v.isString() ? v.string() : std::string(); }
}  // namespace

Chtclt::Chtclt(ChtcltConfiguration configuration) : configuration_(std::move(configuration)) {}

Chtclt::~Chtclt() { tearDown(); }

void Chtclt::tearDown() {
    // Delegates are removed before the disconnect, so this object stops listening before its
    // stream goes away. This matters most in the destructor.
    if (xmppRoster_) xmppRoster_->removeDelegate(static_cast<XMPPRosterDelegate*>(this));
    if (xmppStream_) {
        xmppStream_->removeDelegate(static_cast<XMPPStreamDelegate*>(this));
        xmppStream_->disconnect();
    }
    // The roster was built over the stream (see initWithAcount), so it is released first and the
    // stream last.
    xmppRoster_.reset();
    xmppRosterStorage_.reset();
    xmppStream_.reset();
}

void Chtclt::initWithAcount(const std::string& account, const std::string& pwdToken) {
    // Set before tearDown and kept true through the restart. The old stream's delegates are gone,
    // so its end cannot clear the flag.
    isConnecting_ = true;
    tearDown();
    xmppStream_ = std::make_unique<XMPPStream>();
    xmppRosterStorage_ = std::make_shared<XMPPRosterCoreDataStorage>();
    // The roster is built over this stream and shares the store, so tearDown must release it
    // before the stream.
    xmppRoster_ = std::make_unique<XMPPRoster>(*xmppStream_, xmppRosterStorage_);
    xmppStream_->addDelegate(static_cast<XMPPStreamDelegate*>(this));
    xmppRoster_->addDelegate(static_cast<XMPPRosterDelegate*>(this));
    // Auto roster is off, so no roster is fetched on login. xmppRosterDidReceiveBuddyRosterList
    // only logs what arrives.
    xmppRoster_->setAutoRoster(false);
    xmppStream_->setHostName(configuration_.chatServerHost);
    xmppStream_->setHostPort(configuration_.chatServerPort);
    xmppStream_->setMyJID(XMPPJID::jidWithString(account));
    xmppStream_->setAllowsPlainTextPasswordWithoutTLS(
        UserDefaults::standard().boolForKey(kChtcltAllowPlainTextPasswordWithoutTLS));
    // Kept for xmppStreamDidConnect, which authenticates with it once the stream is up. It is
    // stored before connect so it is in place whenever that callback comes.
    password_ = pwdToken;
    Error error;
    // A connect that fails at once gets no disconnect callback here. The flags are cleared and a
    // false server-connect notification is posted directly, as xmppStreamDidDisconnect would do.
    if (!xmppStream_->connect(&error)) {
        log::writef(log::Level::Error, "chtsvr 连接错误: %s", error.localizedDescription().c_str());
        isOpen_ = false;
        isConnecting_ = false;
        postServerConnect();
    }
}

void Chtclt::postServerConnect() {
    Dictionary info;
    // Listeners tell success from failure only by this flag, because every outcome posts the same
    // notification name.
    info.set(PN_SERVER_CONNECT_CHATSVR, Value(isOpen_));
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_SERVER_CONNECT, nullptr,
                                         Value(std::move(info)));
}

PVXMLElementPtr Chtclt::pushPresenceSwitch(bool enable) const {
    auto presence = PVXMLNode::elementWithName("presence");
    // The presence carries one child, "enable" or "disable", in the configured push namespace.
    presence->addChild(elementWithNameXmlns(enable ? "enable" : "disable", configuration_.pushNamespace()));
    return presence;
}

void Chtclt::goOnline(bool push) {
    // Does nothing before initWithAcount. The presence has no type, so it also announces this
    // client as available.
    if (xmppStream_) xmppStream_->sendElement(pushPresenceSwitch(push));
}

void Chtclt::goOffline() {
    if (!xmppStream_) return;
    auto presence = PVXMLNode::elementWithName("presence");
    // Only a stream that exists gets this. Without one, nothing is sent and no error is reported.
    addAttributeWithName(*presence, "type", "unavailable");
    xmppStream_->sendElement(presence);
}

void Chtclt::sendMessage() {
    if (!xmppStream_) return;
    auto message = PVXMLNode::elementWithName("message");
    addAttributeWithName(*message, "type", "chat");
    // A fixed diagnostic chat message between two test addresses under the service domain.
    addAttributeWithName(*message, "from", "14@" + configuration_.serviceDomain + "/hschtclt");
    addAttributeWithName(*message, "to", "34@" + configuration_.serviceDomain + "/hschtclt");
    message->addChild(PVXMLNode::elementWithName("body", "hi,i'm iphone!"));
    xmppStream_->sendElement(message);
}

// ---- stream callbacks ----

void Chtclt::xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) {
    const UserDefaults& defaults = UserDefaults::standard();
    // The TLS peer name comes from the first non-empty of three sources: the configuration, the
    // saved setting, then the chat server host.
    std::string peerName = configuration_.tlsPeerName;
    if (peerName.empty()) peerName = defaults.stringForKey(kChtcltTLSPeerNameSetting).value_or("");
    if (peerName.empty()) peerName = configuration_.chatServerHost;
    settings.set(kCFStreamSSLPeerName, peerName);
    std::string trusted = configuration_.trustedCertificatesFile;
    if (trusted.empty()) trusted = defaults.stringForKey(kChtcltTrustedCertificatesSetting).value_or("");
    // The trust file comes from the configuration, then the setting. When both are empty the key
    // is left unset.
    if (!trusted.empty()) settings.set(kPVSocketSSLTrustedCertificatesFile, trusted);
}

void Chtclt::xmppStreamDidConnect(XMPPStream& stream) {
    log::write(log::Level::Info, "---------- 登陆 - xmppStreamDidConnect: ----------");
    Error error;
    // Without a stored password an empty one is sent, and the server refuses it through
    // xmppStreamDidNotAuthenticate.
    if (!stream.authenticateWithPassword(password_.value_or(""), &error)) {
        // Not logged in, and no answer will come: the stream ends, and the
        // end tells the application.
        log::writef(log::Level::Error, "Error authenticating: %s", error.localizedDescription().c_str());
        stream.disconnect();
    }
}

void Chtclt::xmppStreamDidAuthenticate(XMPPStream&) {
    log::write(log::Level::Info, "----------chtsvr校验 -  XmppStreamDidAuthenticate: ----------");
    // The push switch goes out before the session is marked open, with the user's saved choice. An
    // absent setting counts as off.
    goOnline(UserDefaults::standard().boolForKey("isPushFriendPresence"));
    isOpen_ = true;
    isConnecting_ = false;
    postServerConnect();
}

void Chtclt::xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) {
    log::write(log::Level::Info, "----------chtsvr校验失败 -   XmppStream:didNotAuthenticate: ----------");
    isOpen_ = false;
    isConnecting_ = false;
    postServerConnect();
}

void Chtclt::xmppStreamDidDisconnect(XMPPStream&) {
    // wasOpen tells a dropped session apart from a connection that never reached authentication;
    // only the latter gets the host-name hint.
    const bool wasOpen = isOpen_;
    isOpen_ = false;
    isConnecting_ = false;
    log::write(log::Level::Info, "---------- chtsvr断开连接 xmppStreamDidDisconnect: ----------");
    if (!wasOpen) log::write(log::Level::Info, "Unable to connect to server. Check xmppStream.hostName");
    postServerConnect();
}

Dictionary Chtclt::presenceUserInfo(const XMPPPresence& presence) {
    Dictionary info;
    auto from = presence.from();
    // The result can be partial. With no sender user part it is empty; with no recipient it holds
    // only fromUsr and fromStr, without isOnline.
    if (!from || !from->user()) return info;
    info.set("fromUsr", *from->user());
    info.set("fromStr", from->full());
    auto to = presence.to();
    if (!to) return info;
    info.set("toStr", to->full());
    // Any presence type other than "unavailable", subscription types included, counts as online.
    info.set("isOnline", Value(presence.type() != "unavailable"));
    return info;
}

void Chtclt::xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence& presence) {
    log::writef(log::Level::Info, "状态推送：fromStr == %s, type == %s", presence.fromStr().value_or("(null)").c_str(),
                presence.type().c_str());
    postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                         Value(presenceUserInfo(presence)));
}

std::optional<Dictionary> Chtclt::dataUpdatesFromMessage(const XMPPMessage& message) {
    // The user part exactly as sent: prepared addresses fold case, and
    // "Parlavox" is not the service's account.
    auto fromText = message.fromStr();
    if (!fromText || !message.from()) return std::nullopt;
    const auto at = fromText->find('@');
    // The user part is the text before the first "@". A sender with no "@" is never the system
    // account.
    if (at == std::string::npos || fromText->substr(0, at) != kSystemAccount) return std::nullopt;
    auto body = message.chatMessageBody();
    if (!body) return std::nullopt;
    auto text = replacingPercentEscapes(*body);
    // The "{" must be the first byte, so JSON with leading blanks is not read.
    if (!text || text->empty() || text->front() != '{') return std::nullopt;
    log::writef(log::Level::Info, "RECV-消息内容：%s", text->c_str());
    auto json = JSONValue(*text);
    Dictionary updates;
    if (json && json->isDictionary()) {
        const Value& list = (*json)["data_update"];
        if (list.isArray()) {
            for (const Value& entry : list.array()) {
                // Entries that are not objects, and unknown data_type or friend_type values, are
                // skipped without ending the loop. Repeated entries set the same key again.
                if (!entry.isDictionary()) continue;
                const std::string dataType = stringOrEmpty(entry["data_type"]);
                if (dataType == "friends_update") {
                    const std::string friendType = stringOrEmpty(entry["friend_type"]);
                    if (friendType == "community") {
                        log::write(log::Level::Info, "社区列表刷新");
                        updates.set("friends_update_community", friendType);
                    } else if (friendType == "addr") {
                        log::write(log::Level::Info, "通讯录列表刷新");
                        updates.set("friends_update_addr", friendType);
                    }
                } else if (dataType == "bound_accounts_change") {
                    log::write(log::Level::Info, "邦定帐号发生变更");
                    updates.set("bound_accounts_change", dataType);
                }
            }
        }
    }
    // A push with no known update gives nothing, so no message notification is posted.
    if (updates.empty()) return std::nullopt;
    return updates;
}

void Chtclt::xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage& message) {
    log::write(log::Level::Info, "---------- xmppStream:didReceiveMessage: ----------");
    if (auto updates = dataUpdatesFromMessage(message))
        postNotificationOnMainThreadWithName(NotificationCenter::defaultCenter(), PN_CHTCLT_EVENT_MESSAGE, nullptr,
                                             Value(std::move(*updates)));
}

bool Chtclt::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    log::write(log::Level::Info, "---------- xmppStream:didReceiveIQ: ---------- ");
    log::writef(log::Level::Info, "接受IQ = %s ,type = %s", iq->XMLString().c_str(), iq.type().value_or("(null)").c_str());
    // Returns false for every IQ: this client logs them and claims none.
    return false;
}

void Chtclt::xmppStreamDidReceiveError(XMPPStream&, const XMPPStreamError&) {
    // Stream errors are only logged; the end of the stream is reported through
    // xmppStreamDidDisconnect.
    log::write(log::Level::Info, "---------- xmppStream:didReceiveError: ----------");
}

void Chtclt::xmppRosterDidReceiveBuddyRosterList(XMPPRoster&, const std::vector<XMPPBuddyRoster>& list) {
    // Roster items are only logged; nothing is posted for them.
    for (auto& item : list)
        log::writef(log::Level::Info, "XMPPBuddyRoster : jid = %s,name = %s,groupID = %s,subscription = %s",
                    item.jid().value_or("(null)").c_str(), item.name().value_or("(null)").c_str(),
                    item.groupID().c_str(), item.subscription().value_or("(null)").c_str());
}

}  // namespace pv
