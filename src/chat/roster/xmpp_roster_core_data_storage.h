// The roster store: one SQLite file "XMPPRoster.sqlite" in Documents,
// deleted when a store first opens it, so it holds the working set of one
// connection only. Users and resources are rows; the records are handles
// onto them. Writes made while a first roster list is loaded are saved
// together when it ends; every other change is saved at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/roster/xmpp_roster_storage.h"
#include "core/value.h"
#include "sqlite/pv_database.h"

namespace pv {

class XMPPRosterCoreDataStorage : public XMPPRosterStorage {
public:
    XMPPRosterCoreDataStorage();
    ~XMPPRosterCoreDataStorage() override;
    XMPPRosterCoreDataStorage(const XMPPRosterCoreDataStorage&) = delete;
    XMPPRosterCoreDataStorage& operator=(const XMPPRosterCoreDataStorage&) = delete;

    std::optional<XMPPUserCoreDataStorage> myUser() override;
    std::optional<XMPPResourceCoreDataStorage> myResource() override;
    std::optional<XMPPUserCoreDataStorage> userForJID(const std::optional<XMPPJID>& jid) override;
    std::optional<XMPPResourceCoreDataStorage> resourceForJID(const std::optional<XMPPJID>& jid) override;
    void beginRosterPopulation() override;
    void endRosterPopulation() override;
    void handleRosterItem(const PVXMLElementPtr& item) override;
    void handlePresence(const XMPPPresence& presence) override;
    void clearAllResources() override;
    void clearAllUsersAndResources() override;
    XMPPRoster* parent() const override { return parent_; }
    void setParent(XMPPRoster* roster) override { parent_ = roster; }

    static bool isRosterItem(const PVXMLElement& item);
    std::filesystem::path persistentStoreDirectory() const;
    bool isOpen() { return database() != nullptr; }

    std::vector<XMPPUserCoreDataStorage> allUsers();
    std::vector<XMPPResourceCoreDataStorage> allResources();

    // Row access for the records.
    Value column(const char* table, std::int64_t id, const char* column);
    std::vector<std::int64_t> resourceIDsOfUser(std::int64_t userID);

private:
    PVDatabase* database();
    // The first column of every row, as ids.
    std::vector<std::int64_t> ids(std::string_view sql, const Array& args = {});
    void save();
    std::optional<std::int64_t> insertUser(const PVXMLElement& item);
    void updateUser(std::int64_t id, const PVXMLElement& item);
    void updateUserWithPresence(std::int64_t userID, const XMPPPresence& presence);
    std::optional<std::int64_t> insertResource(std::int64_t userID, const XMPPPresence& presence);
    bool updateResource(std::int64_t id, const XMPPPresence& presence);
    void recalculatePrimaryResource(std::int64_t userID);
    void deleteUser(std::int64_t id);

    XMPPRoster* parent_ = nullptr;
    bool isRosterPopulation_ = false;
    bool opened_ = false;
    std::unique_ptr<PVDatabase> db_;
};

}  // namespace pv
