// Entity capabilities (XEP-0115) on a stream: every available presence we
// send carries the verification string of our own service-discovery
// answer; disco#info queries about us are answered; and the capabilities
// of everyone who sends presence are learnt: looked up in the store by
// their verification string, or asked for, checked against the advertised
// hash and kept. Only one of the addresses advertising an unknown string is
// asked at a time; the others wait in its request list. Only the answer to
// a query we sent is taken, and only one that is small enough and reads
// back as it was stored.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_stream.h"
#include "chat/extensions/xmpp_capabilities_hash.h"
#include "chat/extensions/xmpp_capabilities_storage.h"

namespace pv {

// The node that names this client in its capabilities.
inline constexpr const char* kXMPPCapabilitiesNode = "http://parlavox.com/xmpp/caps";
inline constexpr double kXMPPCapabilitiesDiscoTimeout = 30.0;
// A disco#info answer is a few kilobytes; one far beyond is not kept.
inline constexpr std::size_t kXMPPCapabilitiesMaxAnswerBytes = 32 * 1024;

class XMPPCapabilities;

class XMPPCapabilitiesDelegate : public XMPPModuleDelegate {
public:
    // Our own answer is being built: add identities and features to the query.
    virtual void xmppCapabilitiesWillSendMyCapabilities(XMPPCapabilities&, PVXMLElement& /*query*/) {}
    virtual void xmppCapabilitiesDidDiscoverCapabilities(XMPPCapabilities&, const PVXMLElementPtr& /*caps*/,
                                                         const XMPPJID& /*jid*/) {}
};

class XMPPCapabilities : public XMPPModule {
public:
    ~XMPPCapabilities() override;

    XMPPCapabilitiesStorage& xmppCapabilitiesStorage() const { return *storage_; }
    bool autoFetchHashedCapabilities() const { return autoFetchHashedCapabilities_; }
    void setAutoFetchHashedCapabilities(bool on) { autoFetchHashedCapabilities_ = on; }
    bool autoFetchNonHashedCapabilities() const { return autoFetchNonHashedCapabilities_; }
    void setAutoFetchNonHashedCapabilities(bool on) { autoFetchNonHashedCapabilities_ = on; }
    // The verification string last advertised in our presence.
    const std::optional<std::string>& lastHash() const { return lastHash_; }

    static std::optional<std::string> hashCapabilitiesFromQuery(const PVXMLElementPtr& query) {
        return pv::hashCapabilitiesFromQuery(query.get());
    }
    static std::string keyFromHash(const std::string& hash, const std::string& algorithm);
    // Splits a key at its first "-"; false (outputs untouched) without one.
    static bool getHash(std::string* hash, std::string* algorithm, const std::optional<std::string>& key);
    static void addStandardFeaturesToQuery(PVXMLElement& query);

    // Asks a full address for its capabilities now, unless they are known,
    // asked for already, or failed before.
    void fetchCapabilitiesForJID(const XMPPJID& jid);

    // Whether a disco#info request to the address is outstanding or queued.
    bool isDiscoRequestPending(const XMPPJID& jid) const { return discoRequestJidSet_.count(jid) != 0; }

    void xmppStreamWillSendPresence(XMPPStream&, const XMPPPresence&) override;
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) override;
    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;

protected:
    friend class XMPPModule;
    XMPPCapabilities(XMPPStream& stream, std::shared_ptr<XMPPCapabilitiesStorage> storage);

private:
    // Element 0 of the request list is the index of the address being asked.
    struct RequestList {
        std::ptrdiff_t index = 0;
        std::vector<XMPPJID> jids;
    };
    using TimeoutKey = std::variant<std::string, XMPPJID>;

    void handlePresenceCapabilities(const PVXMLElement& c, const XMPPJID& jid);
    void handleLegacyPresenceCapabilities(const PVXMLElement& c, const XMPPJID& jid);
    void handleDiscoRequest(const XMPPIQ& iq);
    void handleDiscoResponse(const PVXMLElementPtr& query, const XMPPJID& jid);
    void handleDiscoErrorResponse(const PVXMLElementPtr& query, const XMPPJID& jid);
    // The query sent to the address with that id was outstanding; it is not any more.
    bool takeOutstandingQuery(const XMPPJID& jid, const std::optional<std::string>& id);
    void sendDiscoInfoQuery(const XMPPJID& jid, const std::optional<std::string>& node,
                            const std::optional<std::string>& ver);
    void setupTimeoutForDiscoRequestFromJID(const XMPPJID& jid);
    void setupTimeoutForDiscoRequestFromJID(const XMPPJID& jid, const std::string& hashKey);
    void scheduleTimeout(const XMPPJID& jid, TimeoutKey key);
    void cancelTimeoutForDiscoRequestFromJID(const XMPPJID& jid);
    void discoTimeout(const TimeoutKey& key);
    void processTimeoutWithHashKey(const std::string& key);
    void processTimeoutWithJID(const XMPPJID& jid);
    template <class F>
    void notify(F&& fn);

    std::shared_ptr<XMPPCapabilitiesStorage> storage_;
    std::unordered_set<XMPPJID> discoRequestJidSet_;
    std::unordered_map<std::string, RequestList> discoRequestHashDict_;
    std::unordered_map<XMPPJID, std::shared_ptr<Timer>> discoTimerJidDict_;
    std::unordered_map<XMPPJID, std::string> outstandingQueryIds_;  // the id of the query each address owes an answer to
    bool autoFetchHashedCapabilities_ = true;
    bool autoFetchNonHashedCapabilities_ = false;
    std::optional<std::string> lastHash_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pv
