// The capabilities store: one SQLite file "XMPPCapabilities.sqlite" in
// Documents with two tables named after the two record kinds.
//
//   XMPPCapsCoreDataStorageObject: one disco#info answer (capabilitiesStr,
//     compact XML), under a verification string and its algorithm (hashStr,
//     hashAlgorithm: kept across runs and shared by every address that
//     advertises them) or, without them, for one address alone.
//   XMPPCapsResourceCoreDataStorageObject: one full address seen in presence
//     this run (jidStr), what it advertised (node, ver, ext, hashStr,
//     hashAlgorithm), the failed mark and the row id of its capabilities (caps).
//
// The file is opened on first use, and that first use forgets the records
// of the previous run: every address and every capabilities record kept for
// one address alone. At most kXMPPCapabilitiesMaxKeptRecords records under a
// verification string are kept, the oldest going first. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "chat/extensions/xmpp_capabilities_storage.h"
#include "sqlite/pv_database.h"

namespace pv {

inline constexpr const char* kXMPPCapabilitiesStoreFileName = "XMPPCapabilities.sqlite";
// Records kept under a verification string, across runs; past this the
// oldest go (their addresses are asked again when they next appear).
inline constexpr int kXMPPCapabilitiesMaxKeptRecords = 128;

struct XMPPCapsCoreDataStorageObject {
    std::int64_t id = 0;
    std::optional<std::string> hashStr;
    std::optional<std::string> hashAlgorithm;
    std::string capabilitiesStr;
    // A new element each time; nullptr when the text does not parse.
    PVXMLElementPtr capabilities() const;
};

struct XMPPCapsResourceCoreDataStorageObject {
    std::int64_t id = 0;
    std::string jidStr;
    std::optional<bool> failed;
    std::optional<std::string> node, ver, ext, hashStr, hashAlgorithm;
    std::optional<std::int64_t> caps;
    bool haveFailed() const { return failed.value_or(false); }
};

class XMPPCapabilitiesCoreDataStorage : public XMPPCapabilitiesStorage {
public:
    XMPPCapabilitiesCoreDataStorage() = default;
    ~XMPPCapabilitiesCoreDataStorage() override;
    XMPPCapabilitiesCoreDataStorage(const XMPPCapabilitiesCoreDataStorage&) = delete;
    XMPPCapabilitiesCoreDataStorage& operator=(const XMPPCapabilitiesCoreDataStorage&) = delete;

    // Documents, created when missing; nullopt when it cannot be made.
    std::optional<std::filesystem::path> persistentStoreDirectory() const;
    // False when the file could not be opened as our store.
    bool isOpen() { return database() != nullptr; }

    std::optional<XMPPCapsResourceCoreDataStorageObject> resourceForJID(const std::optional<XMPPJID>& jid);
    std::optional<XMPPCapsCoreDataStorageObject> capsForHash(const std::optional<std::string>& hash,
                                                             const std::optional<std::string>& algorithm);

    bool areCapabilitiesKnownForJID(const XMPPJID& jid) override;
    bool setCapabilitiesNode(const std::optional<std::string>& node, const std::optional<std::string>& ver,
                             const std::optional<std::string>& ext, const std::optional<std::string>& hash,
                             const std::optional<std::string>& algorithm, const XMPPJID& jid,
                             PVXMLElementPtr* newCapabilities) override;
    void getCapabilitiesKnown(bool* known, bool* failed, std::optional<std::string>* node,
                              std::optional<std::string>* ver, std::optional<std::string>* ext,
                              std::optional<std::string>* hash, std::optional<std::string>* algorithm,
                              const XMPPJID& jid) override;
    bool getCapabilitiesHash(std::string* hash, std::string* algorithm, const XMPPJID& jid) override;
    void clearCapabilitiesHashAndAlgorithmForJID(const XMPPJID& jid) override;
    void setCapabilities(const PVXMLElementPtr& capabilities, const std::optional<std::string>& hash,
                         const std::optional<std::string>& algorithm) override;
    void setCapabilities(const PVXMLElementPtr& capabilities, const XMPPJID& jid) override;
    PVXMLElementPtr capabilitiesForJID(const XMPPJID& jid, std::optional<std::string>* ext = nullptr) override;
    void setCapabilitiesFetchFailedForJID(const XMPPJID& jid) override;
    void clearNonPersistentCapabilitiesForJID(const XMPPJID& jid) override;
    void clearAllNonPersistentCapabilities() override;

    XMPPCapabilities* parent() const override { return parent_; }
    void setParent(XMPPCapabilities* parent) override { parent_ = parent; }

private:
    PVDatabase* database();
    std::optional<XMPPCapsCoreDataStorageObject> capsWithID(std::optional<std::int64_t> id);
    // Deletes the capabilities record unless it is kept under a hash.
    bool deleteCapsUnlessPersistent(std::optional<std::int64_t> id);
    bool clearAllNonPersistent(PVDatabase& db);
    bool dropOldestKeptRecords(PVDatabase& db);

    XMPPCapabilities* parent_ = nullptr;
    bool opened_ = false;
    std::unique_ptr<PVDatabase> db_;
};

}  // namespace pv
