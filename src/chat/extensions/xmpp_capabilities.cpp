/*
 * Implements entity capabilities over disco#info for one stream. Outgoing available presence gets
 * our own feature query, which delegates fill in; the query is hashed, stored when the hash
 * changes and attached as a c element. Incoming presence is checked against storage, and unknown
 * capabilities are fetched with a disco#info get. Addresses announcing the same hash share one
 * queue in discoRequestHashDict_: only the entry at index is asked, and an error, time-out or bad
 * hash moves the queue to the next entry. discoRequestJidSet_ and outstandingQueryIds_ keep each
 * address to one request and accept only its latest reply, and the shared alive_ flag stops
 * delegate loops and timers once the module is destroyed.
 */
#include "chat/extensions/xmpp_capabilities.h"

#include <libxml/tree.h>

#include <algorithm>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/current_run_loop.h"
#include "chat/extensions/xep_namespaces.h"
#include "core/log.h"

namespace pv {

namespace {
// Name written in the hash attribute of our c element and stored with our own hash; the hash value
// itself comes from hashCapabilitiesFromQuery.
constexpr const char* kAlgorithm = "sha-1";

// An absent attribute comes back as nullopt, which the presence handlers treat as a reason to fall
// back to a plain fetch.
std::optional<std::string> attr(const PVXMLElement& e, std::string_view name) {
    return attributeStringValueForName(e, name);
}

// A disco#info answer is four levels deep (query, form, field, value).
constexpr int kMaxAnswerDepth = 32;

// The levels of nodes from the root down, counted without recursion and
// only as far as the limit.
int depthOf(const xmlNode* root, int limit) {
    // Walks the tree in pre-order, stepping into the first child (one level deeper) or on to the
    // next sibling. For example, a query holding a form holding a field gives depths 1, 2, 3, then
    // climbs back to the root and returns 3. A chain of 40 levels with limit 32 stops as soon as
    // deepest reaches 33, which is enough for the caller's test.
    int depth = 1, deepest = 1;
    const xmlNode* n = root;
    while (deepest <= limit) {
        if (n->children) {
            n = n->children;
            deepest = std::max(deepest, ++depth);
            continue;
        }
        // With no child, climb until some node has a following sibling, undoing one level per
        // step; getting back to the root means the whole tree has been walked.
        while (n != root && !n->next) {
            n = n->parent;
            --depth;
        }
        if (n == root) break;
        n = n->next;
    }
    return deepest;
}

// Why an answer cannot be kept: too deep or too large, or stored text that
// would not read back. None when it can.
std::optional<std::string> unusableAnswerReason(const PVXMLElement& query) {
    // The depth test runs before serialising, so a deeply nested answer is turned down without
    // building its text.
    if (depthOf(query.node(), kMaxAnswerDepth) > kMaxAnswerDepth)
        return "nested over " + std::to_string(kMaxAnswerDepth) + " levels";
    // The size limit applies to the compact text, counted in bytes, which is the form that is
    // parsed back on the next line.
    const std::string text = compactXMLString(query);
    if (text.size() > kXMPPCapabilitiesMaxAnswerBytes)
        return std::to_string(text.size()) + " bytes, over " + std::to_string(kXMPPCapabilitiesMaxAnswerBytes);
    if (!PVXMLElement::elementWithXMLString(text)) return "it does not read back";
    return std::nullopt;
}
}  // namespace

// Storage is shared with whoever created the module; all known, failed and hashed capabilities
// live there, not in this object.
XMPPCapabilities::XMPPCapabilities(XMPPStream& stream, std::shared_ptr<XMPPCapabilitiesStorage> storage)
    : XMPPModule(stream), storage_(std::move(storage)) {}

XMPPCapabilities::~XMPPCapabilities() {
    *alive_ = false;
    // Pending time-outs are invalidated so none fires on a destroyed module.
    for (auto& [jid, timer] : discoTimerJidDict_) timer->invalidate();
}

// Calls fn only for delegates that implement XMPPCapabilitiesDelegate; other module delegates are
// skipped. fn may destroy the module, so callers check a copy of alive_ afterwards.
template <class F>
void XMPPCapabilities::notify(F&& fn) {
    multicastDelegate().invoke([&](XMPPModuleDelegate& d) {
        if (auto* c = dynamic_cast<XMPPCapabilitiesDelegate*>(&d)) fn(*c);
    });
}

std::string XMPPCapabilities::keyFromHash(const std::string& hash, const std::string& algorithm) {
    // For example, hash "abc=" and algorithm "sha-1" give the key "abc=-sha-1".
    return hash + "-" + algorithm;
}

// Splits at the first dash, so "abc=-sha-1" gives hash "abc=" and algorithm "sha-1". Returns false
// for a missing key or one without a dash; a null out-pointer is skipped.
bool XMPPCapabilities::getHash(std::string* hash, std::string* algorithm, const std::optional<std::string>& key) {
    if (!key) return false;
    const auto dash = key->find('-');
    if (dash == std::string::npos) return false;
    if (hash) *hash = key->substr(0, dash);
    if (algorithm) *algorithm = key->substr(dash + 1);
    return true;
}

void XMPPCapabilities::addStandardFeaturesToQuery(PVXMLElement& query) {
    // These two features are always present; delegates add their own afterwards.
    for (const char* var : {kXEP0030InfoNamespace, kXEP0115CapsNamespace}) {
        auto feature = PVXMLNode::elementWithName("feature");
        addAttributeWithName(*feature, "var", var);
        query.addChild(feature);
    }
}

// ---- our own capabilities ----

void XMPPCapabilities::xmppStreamWillSendPresence(XMPPStream&, const XMPPPresence& presence) {
    const std::string type = presence.type();
    if (type == "unavailable") {
        // Going offline drops every capability that storage does not keep across sessions.
        storage_->clearAllNonPersistentCapabilities();
        return;
    }
    if (type != "available") return;
    auto query = elementWithNameXmlns("query", kXEP0030InfoNamespace);
    addStandardFeaturesToQuery(*query);
    // A delegate may destroy this module; the copied flag shows whether members may still be used.
    auto alive = alive_;
    notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesWillSendMyCapabilities(*this, *query); });
    if (!*alive) return;
    const auto ver = hashCapabilitiesFromQuery(query);
    // With no hash, the presence is sent without a c element.
    if (!ver) {
        log::write(log::Level::Error, "XMPPCapabilities: Unable to hash capabilites (in order to send in presense element)");
        log::write(log::Level::Error, "Perhaps there are duplicate advertised features...");
        log::writef(log::Level::Error, "%s", query->XMLStringWithOptions(PVXMLNodePrettyPrint | PVXMLNodeCompactEmptyElement).c_str());
        return;
    }
    // Storage is written only when the hash changes, so repeated presences with the same features
    // leave it alone.
    if (!lastHash_ || *ver != *lastHash_) {
        storage_->setCapabilities(query, *ver, std::string(kAlgorithm));
        lastHash_ = *ver;
    }
    auto c = elementWithNameXmlns("c", kXEP0115CapsNamespace);
    addAttributeWithName(*c, "hash", kAlgorithm);
    addAttributeWithName(*c, "node", kXMPPCapabilitiesNode);
    addAttributeWithName(*c, "ver", *ver);
    presence->addChild(c);
}

// ---- presence of others ----

void XMPPCapabilities::xmppStreamDidReceivePresence(XMPPStream& stream, const XMPPPresence& presence) {
    const auto from = presence.from();
    if (!from) return;
    // Our own presence reflected back is not treated as another entity's.
    if (stream.myJID() && *from == *stream.myJID()) return;
    const std::string type = presence.type();
    if (type == "unavailable") {
        storage_->clearNonPersistentCapabilitiesForJID(*from);
    } else if (type == "available") {
        // No c element means a full fetch (if enabled); a hash attribute marks the hashed form;
        // anything else is the legacy form with ext.
        auto c = elementForName(*presence, "c", kXEP0115CapsNamespace);
        if (!c) {
            if (autoFetchNonHashedCapabilities_) fetchCapabilitiesForJID(*from);
        } else if (c->attributeForName("hash")) {
            handlePresenceCapabilities(*c, *from);
        } else {
            handleLegacyPresenceCapabilities(*c, *from);
        }
    }
}

void XMPPCapabilities::handlePresenceCapabilities(const PVXMLElement& c, const XMPPJID& jid) {
    const auto node = attr(c, "node"), ver = attr(c, "ver"), hash = attr(c, "hash");
    // Without all three attributes, the announcement cannot be matched to a stored hash, so the
    // address is treated like one with no c element.
    if (!node || !ver || !hash) {
        if (autoFetchNonHashedCapabilities_) fetchCapabilitiesForJID(jid);
        return;
    }
    PVXMLElementPtr newCapabilities;
    // The ver value goes in as the hash and the hash attribute as the algorithm. A true result
    // means storage already knows this hash; only a capabilities element handed back is announced
    // to delegates.
    if (storage_->setCapabilitiesNode(node, ver, std::nullopt, ver, hash, jid, &newCapabilities)) {
        if (newCapabilities)
            notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesDidDiscoverCapabilities(*this, newCapabilities, jid); });
        return;
    }
    if (!autoFetchHashedCapabilities_) return;
    // For example, ver "abc=" with hash "sha-1" gives the queue key "abc=-sha-1".
    const std::string key = keyFromHash(*ver, *hash);
    if (auto it = discoRequestHashDict_.find(key); it != discoRequestHashDict_.end()) {
        // Someone with the same string is being asked: this one waits its turn.
        if (discoRequestJidSet_.insert(jid).second) it->second.jids.push_back(jid);
        return;
    }
    // Index 0 marks the first address as the one being asked.
    discoRequestHashDict_[key] = RequestList{0, {jid}};
    discoRequestJidSet_.insert(jid);
    sendDiscoInfoQuery(jid, node, ver);
    // Keyed by hash, so expiry moves the queue on instead of only failing this address.
    setupTimeoutForDiscoRequestFromJID(jid, key);
}

void XMPPCapabilities::handleLegacyPresenceCapabilities(const PVXMLElement& c, const XMPPJID& jid) {
    const auto node = attr(c, "node"), ver = attr(c, "ver"), ext = attr(c, "ext");
    if (!node || !ver) {
        if (autoFetchNonHashedCapabilities_) fetchCapabilitiesForJID(jid);
        return;
    }
    // Legacy announcements are not hashed: each address is asked on its own and its time-out is
    // keyed by the address.
    const bool known = storage_->setCapabilitiesNode(node, ver, ext, std::nullopt, std::nullopt, jid, nullptr);
    if (known || !autoFetchNonHashedCapabilities_ || discoRequestJidSet_.count(jid)) return;
    discoRequestJidSet_.insert(jid);
    sendDiscoInfoQuery(jid, node, ver);
    setupTimeoutForDiscoRequestFromJID(jid);
}

void XMPPCapabilities::fetchCapabilitiesForJID(const XMPPJID& jid) {
    // Only full addresses (with a resource) can be asked, and only one request per address at a
    // time.
    if (!jid.isFull() || discoRequestJidSet_.count(jid)) return;
    bool known = false, failed = false;
    std::optional<std::string> node, ver, hash, algorithm;
    storage_->getCapabilitiesKnown(&known, &failed, &node, &ver, nullptr, &hash, &algorithm, jid);
    // A fetch that has already failed is not retried here.
    if (known || failed) return;
    std::optional<std::string> key;
    if (hash && algorithm) {
        key = keyFromHash(*hash, *algorithm);
        if (auto it = discoRequestHashDict_.find(*key); it != discoRequestHashDict_.end()) {
            // The queue is already being worked through; this address waits behind the others and
            // is answered when the shared hash is confirmed.
            it->second.jids.push_back(jid);
            discoRequestJidSet_.insert(jid);
            return;
        }
        discoRequestHashDict_[*key] = RequestList{0, {jid}};
    }
    discoRequestJidSet_.insert(jid);
    sendDiscoInfoQuery(jid, node, ver);
    if (key)
        setupTimeoutForDiscoRequestFromJID(jid, *key);
    else
        setupTimeoutForDiscoRequestFromJID(jid);
}

void XMPPCapabilities::sendDiscoInfoQuery(const XMPPJID& jid, const std::optional<std::string>& node,
                                          const std::optional<std::string>& ver) {
    auto query = elementWithNameXmlns("query", kXEP0030InfoNamespace);
    // For example, node "n" and ver "v" ask for the node "n#v".
    if (node && ver) addAttributeWithName(*query, "node", *node + "#" + *ver);
    const std::string id = XMPPStream::generateUUID();
    // Replaces any earlier id for the address, so only the newest query's reply is accepted.
    outstandingQueryIds_[jid] = id;
    xmppStream().sendElement(XMPPIQ::iqWithType("get", jid, id, query));
}

bool XMPPCapabilities::takeOutstandingQuery(const XMPPJID& jid, const std::optional<std::string>& id) {
    auto it = outstandingQueryIds_.find(jid);
    // Consumes the id, so a repeated reply with the same id is rejected.
    if (it == outstandingQueryIds_.end() || !id || *id != it->second) return false;
    outstandingQueryIds_.erase(it);
    return true;
}

// ---- disco#info ----

bool XMPPCapabilities::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    auto query = elementForName(*iq, "query", kXEP0030InfoNamespace);
    // False leaves the IQ to other handlers.
    if (!query) return false;
    const std::string type = iq.type().value_or("");
    if (type == "get") {
        const auto node = attr(*query, "node");
        // rfind at position 0 is a prefix test: a node outside our capabilities node belongs to
        // someone else, while a query without a node is answered.
        if (node && node->rfind(kXMPPCapabilitiesNode, 0) != 0) return false;
        handleDiscoRequest(iq);
        return true;
    }
    if (type == "result" || type == "error") {
        // Only the answer to a query we sent, from the address it went to:
        // anyone else's is not ours (and may be another module's).
        const auto from = iq.from();
        if (!from || !takeOutstandingQuery(*from, iq.elementID())) return false;
        if (type == "error") {
            handleDiscoErrorResponse(query, *from);
        } else if (auto reason = unusableAnswerReason(*query)) {
            log::writef(log::Level::Warning, "XMPPCapabilities: the answer of %s is not kept (%s)", from->full().c_str(),
                        reason->c_str());
            handleDiscoErrorResponse(query, *from);
        } else {
            handleDiscoResponse(query, *from);
        }
        return true;
    }
    return false;
}

// Answers with the standard features plus the delegates' additions, echoing the requested node so
// the asker can match it to the hash it saw.
void XMPPCapabilities::handleDiscoRequest(const XMPPIQ& iq) {
    auto query = elementWithNameXmlns("query", kXEP0030InfoNamespace);
    addStandardFeaturesToQuery(*query);
    if (auto request = elementForName(*iq, "query", kXEP0030InfoNamespace))
        if (auto node = attr(*request, "node")) addAttributeWithName(*query, "node", *node);
    auto alive = alive_;
    notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesWillSendMyCapabilities(*this, *query); });
    // A delegate destroyed the module; no reply is sent.
    if (!*alive) return;
    xmppStream().sendElement(XMPPIQ::iqWithType("result", iq.from(), iq.elementID(), query));
}

// There are three outcomes: no hash stored for the address stores the answer for it alone; a
// matching hash stores it under the hash and answers every address queued on it; a mismatch stores
// it for the address alone and moves the queue on.
void XMPPCapabilities::handleDiscoResponse(const PVXMLElementPtr& query, const XMPPJID& jid) {
    std::string hash, algorithm;
    if (!storage_->getCapabilitiesHash(&hash, &algorithm, jid)) {
        storage_->setCapabilities(query, jid);
        discoRequestJidSet_.erase(jid);
        cancelTimeoutForDiscoRequestFromJID(jid);
        notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesDidDiscoverCapabilities(*this, query, jid); });
        return;
    }
    const std::string key = keyFromHash(hash, algorithm);
    const auto calculated = hashCapabilitiesFromQuery(query);
    // A failed hash calculation counts as a mismatch.
    if (calculated && *calculated == hash) {
        storage_->setCapabilities(query, hash, algorithm);
        std::vector<XMPPJID> waiting;
        if (auto it = discoRequestHashDict_.find(key); it != discoRequestHashDict_.end()) {
            // The queue is taken out before delegates run, so a callback that announces the same
            // hash again starts a fresh queue.
            waiting = std::move(it->second.jids);
            discoRequestHashDict_.erase(it);
        }
        discoRequestJidSet_.erase(jid);
        cancelTimeoutForDiscoRequestFromJID(jid);
        auto alive = alive_;
        for (const auto& j : waiting) {
            // Each delegate round may destroy the module, so the flag is checked before every
            // address.
            if (!*alive) return;
            discoRequestJidSet_.erase(j);
            notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesDidDiscoverCapabilities(*this, query, j); });
        }
        return;
    }
    log::write(log::Level::Warning, "Hash mismatch!!");
    log::writef(log::Level::Warning, "          hash = %s", hash.c_str());
    log::writef(log::Level::Warning, "calculatedHash = %s", calculated.value_or("(none)").c_str());
    // The answer is trusted for this address alone.
    storage_->clearCapabilitiesHashAndAlgorithmForJID(jid);
    storage_->setCapabilities(query, jid);
    discoRequestJidSet_.erase(jid);
    cancelTimeoutForDiscoRequestFromJID(jid);
    bool wasAsked = false;
    // Removes the address from its queue while keeping index on the same entry. For example, with
    // [A, B, C] and index 1, a bad answer from B leaves [A, C] with index 0, and the call at the
    // end raises index to 1, so C is asked next.
    if (auto it = discoRequestHashDict_.find(key); it != discoRequestHashDict_.end()) {
        auto& list = it->second;
        auto pos = std::find(list.jids.begin(), list.jids.end(), jid);
        if (pos != list.jids.end()) {
            const auto at = pos - list.jids.begin();
            wasAsked = at == list.index;
            list.jids.erase(pos);
            if (at <= list.index) --list.index;
        }
    }
    auto alive = alive_;
    notify([&](XMPPCapabilitiesDelegate& d) { d.xmppCapabilitiesDidDiscoverCapabilities(*this, query, jid); });
    // The next address waiting with that string is asked.
    if (*alive && wasAsked) processTimeoutWithHashKey(key);
}

void XMPPCapabilities::handleDiscoErrorResponse(const PVXMLElementPtr&, const XMPPJID& jid) {
    // The address is marked failed even if others with the same hash are still to be asked.
    storage_->setCapabilitiesFetchFailedForJID(jid);
    discoRequestJidSet_.erase(jid);
    std::string hash, algorithm;
    if (storage_->getCapabilitiesHash(&hash, &algorithm, jid)) {
        const std::string key = keyFromHash(hash, algorithm);
        auto it = discoRequestHashDict_.find(key);
        // Only the address being asked moves the queue on; a late error of
        // one asked before does not skip the one asked now.
        if (it != discoRequestHashDict_.end() && it->second.index >= 0 &&
            it->second.index < static_cast<std::ptrdiff_t>(it->second.jids.size()) &&
            it->second.jids[it->second.index] == jid) {
            processTimeoutWithHashKey(key);
            return;
        }
        if (it == discoRequestHashDict_.end()) {
            processTimeoutWithHashKey(key);  // only logs
            return;
        }
    }
    // Reached when there is no stored hash, or the address is not the one its queue is asking;
    // only its own timer is stopped.
    cancelTimeoutForDiscoRequestFromJID(jid);
}

// ---- time-outs ----

void XMPPCapabilities::setupTimeoutForDiscoRequestFromJID(const XMPPJID& jid) { scheduleTimeout(jid, jid); }

void XMPPCapabilities::setupTimeoutForDiscoRequestFromJID(const XMPPJID& jid, const std::string& hashKey) {
    scheduleTimeout(jid, hashKey);
}

void XMPPCapabilities::scheduleTimeout(const XMPPJID& jid, TimeoutKey key) {
    // The timer holds only a weak reference, so it neither keeps the flag alive nor acts after the
    // destructor has cleared it.
    std::weak_ptr<bool> alive = alive_;
    // The time-out constant is in seconds, as a double, and is converted to the timer's duration
    // type.
    auto timer = Timer::scheduled(currentRunLoop(),
                                  std::chrono::duration_cast<Timer::Duration>(
                                      std::chrono::duration<double>(kXMPPCapabilitiesDiscoTimeout)),
                                  false, [this, alive, key = std::move(key)](Timer&) {
                                      if (auto a = alive.lock(); a && *a) discoTimeout(key);
                                  });
    // An earlier time-out of the same address would otherwise fire for a
    // request that is over.
    auto& slot = discoTimerJidDict_[jid];
    if (slot) slot->invalidate();
    slot = std::move(timer);
}

void XMPPCapabilities::cancelTimeoutForDiscoRequestFromJID(const XMPPJID& jid) {
    auto it = discoTimerJidDict_.find(jid);
    if (it == discoTimerJidDict_.end()) return;
    it->second->invalidate();
    discoTimerJidDict_.erase(it);
}

void XMPPCapabilities::discoTimeout(const TimeoutKey& key) {
    // A hash key moves that queue on; an address key fails only that address.
    if (const auto* hashKey = std::get_if<std::string>(&key))
        processTimeoutWithHashKey(*hashKey);
    else
        processTimeoutWithJID(std::get<XMPPJID>(key));
}

void XMPPCapabilities::processTimeoutWithJID(const XMPPJID& jid) {
    // A reply arriving after this is no longer accepted. The timer has already fired, so its entry
    // is simply removed.
    outstandingQueryIds_.erase(jid);
    discoRequestJidSet_.erase(jid);
    storage_->setCapabilitiesFetchFailedForJID(jid);
    discoTimerJidDict_.erase(jid);
}

// Gives up on the address being asked and asks the next one in the queue. For example, with [A, B]
// and index 0, A is dropped, index becomes 1 and B is asked. When index reaches the size, every
// address left in the queue is marked failed and the queue is removed.
void XMPPCapabilities::processTimeoutWithHashKey(const std::string& key) {
    auto it = discoRequestHashDict_.find(key);
    if (it == discoRequestHashDict_.end()) {
        log::writef(log::Level::Warning, "%s: %s - Key doesn't exist in discoRequestHashDict", "XMPPCapabilities",
                    "processTimeoutWithHashKey:");
        return;
    }
    auto& list = it->second;
    const auto size = static_cast<std::ptrdiff_t>(list.jids.size());
    if (list.index >= 0 && list.index < size) {
        // The address asked so far is given up on: a late answer of its is not taken.
        outstandingQueryIds_.erase(list.jids[list.index]);
        cancelTimeoutForDiscoRequestFromJID(list.jids[list.index]);
    }
    ++list.index;
    if (list.index < size) {
        const XMPPJID next = list.jids[list.index];
        std::optional<std::string> node, ver;
        // The queue holds only addresses, so the node and ver for the query are read back from
        // storage.
        storage_->getCapabilitiesKnown(nullptr, nullptr, &node, &ver, nullptr, nullptr, nullptr, next);
        sendDiscoInfoQuery(next, node, ver);
        setupTimeoutForDiscoRequestFromJID(next, key);
        return;
    }
    const std::vector<XMPPJID> all = std::move(list.jids);
    discoRequestHashDict_.erase(it);
    for (const auto& jid : all) {
        discoRequestJidSet_.erase(jid);
        storage_->setCapabilitiesFetchFailedForJID(jid);
    }
}

}  // namespace pv
