/*
 * Keeps the account's contact list in step with the server by listening to the stream and passing
 * roster items and presences to the shared storage. The first roster IQ that arrives is loaded as
 * one population; later roster IQs are handled as single changes. Presences that arrive after the
 * roster was requested but before it comes are queued, then replayed once it has been stored.
 * Delegates hear of each roster list and of every subscription request the roster does not answer
 * itself. Disconnecting wipes the storage and the requested/has-roster flags, so the next
 * authentication fetches everything again.
 */
#include "chat/roster/xmpp_roster.h"

#include "chat/core/element_xmpp_additions.h"

namespace pv {

namespace {
constexpr const char* kRosterNS = "jabber:iq:roster";
}

std::optional<std::string> XMPPBuddyRoster::jid() const { return attributeStringValueForName(*element_, "jid"); }
std::optional<std::string> XMPPBuddyRoster::name() const { return attributeStringValueForName(*element_, "name"); }
std::optional<std::string> XMPPBuddyRoster::subscription() const {
    return attributeStringValueForName(*element_, "subscription");
}
// Uses the same fallback as groupOf in the storage, so a group element that is missing or has
// empty text reads as "mycontact" in both places.
std::string XMPPBuddyRoster::groupID() const {
    auto group = elementForName(*element_, "group");
    auto text = group ? group->stringValue() : std::nullopt;
    return text && !text->empty() ? *text : "mycontact";
}

XMPPRoster::XMPPRoster(XMPPStream& stream, std::shared_ptr<XMPPRosterStorage> storage)
    : stream_(stream), storage_(std::move(storage)) {
    stream_.addDelegate(this);
    storage_->setParent(this);
    earlyPresenceElements_.reserve(2);
}

XMPPRoster::~XMPPRoster() {
    multicastDelegate_.removeAllDelegates();
    stream_.removeDelegate(this);
    // The storage is shared, so its parent is cleared only while it still points at this roster
    // and not at some other roster it was handed to.
    if (storage_->parent() == this) storage_->setParent(nullptr);
}

void XMPPRoster::setAutoRoster(bool on) {
    if (on)
        flags_ |= kAutoRoster;
    else
        flags_ &= ~kAutoRoster;
}

void XMPPRoster::fetchRoster() {
    // Sends at most one request per connection, because only xmppStreamDidDisconnect clears
    // kRequestedRoster.
    if (flags_ & kRequestedRoster) return;
    // Servers refuse requests without an id (RFC 6120), so each carries one.
    stream_.sendElement(XMPPIQ::iqWithType("get", std::nullopt, XMPPStream::generateUUID(), elementWithNameXmlns("query", kRosterNS)));
    flags_ |= kRequestedRoster;
}

namespace {
// Compares bare JIDs, so any resource of the signed-in account counts as self; with no JID for the
// stream the result is false.
bool isSelf(const XMPPStream& stream, const XMPPJID& jid) {
    return stream.myJID() && stream.myJID()->bare() == jid.bare();
}

PVXMLElementPtr rosterSet(const PVXMLElementPtr& item) {
    auto query = elementWithNameXmlns("query", kRosterNS);
    query->addChild(item);
    return XMPPIQ::iqWithType("set", std::nullopt, XMPPStream::generateUUID(), query).element();
}
}  // namespace

void XMPPRoster::addBuddy(const std::optional<XMPPJID>& jid, const std::optional<std::string>& nickname) {
    // A missing JID or the account's own JID sends nothing; otherwise a roster set goes out,
    // followed by a subscribe presence to the bare JID.
    if (!jid || isSelf(stream_, *jid)) return;
    auto item = PVXMLNode::elementWithName("item");
    addAttributeWithName(*item, "jid", jid->bare());
    if (nickname) addAttributeWithName(*item, "name", *nickname);
    stream_.sendElement(rosterSet(item));
    auto presence = PVXMLNode::elementWithName("presence");
    addAttributeWithName(*presence, "to", jid->bare());
    addAttributeWithName(*presence, "type", "subscribe");
    stream_.sendElement(presence);
}

void XMPPRoster::removeBuddy(const std::optional<XMPPJID>& jid) {
    if (!jid || isSelf(stream_, *jid)) return;
    auto item = PVXMLNode::elementWithName("item");
    addAttributeWithName(*item, "jid", jid->bare());
    addAttributeWithName(*item, "subscription", "remove");
    stream_.sendElement(rosterSet(item));
}

void XMPPRoster::setNickname(const std::string& nickname, const std::optional<XMPPJID>& jid) {
    if (!jid) return;
    auto item = PVXMLNode::elementWithName("item");
    addAttributeWithName(*item, "jid", jid->bare());
    addAttributeWithName(*item, "name", nickname);
    stream_.sendElement(rosterSet(item));
}

void XMPPRoster::acceptBuddyRequest(const XMPPJID& jid) {
    auto presence = PVXMLNode::elementWithName("presence");
    addAttributeWithName(*presence, "to", jid.bare());
    addAttributeWithName(*presence, "type", "subscribed");
    stream_.sendElement(presence);
    // Approving the request and then adding the contact also sends a subscribe back, so the
    // subscription can run both ways.
    addBuddy(jid, std::nullopt);
}

void XMPPRoster::rejectBuddyRequest(const XMPPJID& jid) {
    auto presence = PVXMLNode::elementWithName("presence");
    addAttributeWithName(*presence, "to", jid.bare());
    addAttributeWithName(*presence, "type", "unsubscribed");
    stream_.sendElement(presence);
}

void XMPPRoster::xmppStreamDidAuthenticate(XMPPStream&) {
    if (autoRoster()) fetchRoster();
}

// Every IQ that carries a roster query comes through here, and the method returns false for all of
// them.
bool XMPPRoster::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    auto query = elementForName(*iq.element(), "query", kRosterNS);
    if (!query) return false;
    // The first roster result, before kHasRoster is set, is written as one population; later
    // pushes go to the storage item by item.
    if (!hasRoster()) storage_->beginRosterPopulation();
    std::vector<XMPPBuddyRoster> list;
    for (auto& item : query->elementsForName(std::string("item"))) {
        storage_->handleRosterItem(item);
        list.push_back(XMPPBuddyRoster::buddyRosterFromElement(item));
    }
    multicastDelegate_.invoke([&](XMPPRosterDelegate& d) { d.xmppRosterDidReceiveBuddyRosterList(*this, list); });
    // The flag is set before the queued presences are replayed so that handlePresence applies them
    // instead of queueing them again.
    if (!hasRoster()) {
        flags_ |= kHasRoster;
        storage_->endRosterPopulation();
        auto early = std::move(earlyPresenceElements_);
        // Clearing after the move leaves the moved-from vector in a known empty state for any new
        // presences.
        earlyPresenceElements_.clear();
        for (auto& p : early) handlePresence(p);
    }
    return false;
}

void XMPPRoster::handlePresence(const XMPPPresence& presence) {
    if (!hasRoster()) {
        // Before the roster arrives, a presence is kept only if a roster was requested; if none
        // was requested, it is dropped.
        if (requestedRoster()) earlyPresenceElements_.push_back(presence);
        return;
    }
    if (presence.type() == "subscribe") {
        auto from = presence.from();
        // A subscribe request from a JID that is already stored is answered "subscribed" without
        // asking, but only while autoRoster is on; any other request goes to the delegates.
        if (storage_->userForJID(from) && autoRoster() && from) {
            auto reply = PVXMLNode::elementWithName("presence");
            addAttributeWithName(*reply, "to", from->bare());
            addAttributeWithName(*reply, "type", "subscribed");
            stream_.sendElement(reply);
        } else {
            multicastDelegate_.invoke([&](XMPPRosterDelegate& d) { d.xmppRosterDidReceiveBuddyRequest(*this, presence); });
        }
        return;
    }
    storage_->handlePresence(presence);
}

void XMPPRoster::xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence& presence) { handlePresence(presence); }

void XMPPRoster::xmppStreamDidSendPresence(XMPPStream&, const XMPPPresence& presence) {
    // Going unavailable drops every stored resource and the queued presences; the user rows and
    // the roster flags stay as they are.
    if (presence.type() == "unavailable") {
        storage_->clearAllResources();
        earlyPresenceElements_.clear();
    }
}

void XMPPRoster::xmppStreamDidDisconnect(XMPPStream&) {
    storage_->clearAllUsersAndResources();
    // autoRoster survives the disconnect, so the next authentication fetches the roster again.
    flags_ &= ~(kRequestedRoster | kHasRoster);
    earlyPresenceElements_.clear();
}

}  // namespace pv
