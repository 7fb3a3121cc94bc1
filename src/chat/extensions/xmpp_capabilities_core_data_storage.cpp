/*
 * Keeps the capabilities store in SQLite. Answers live in XMPPCapsCoreDataStorageObject, either
 * under a hash and algorithm pair or with no hash for one address. Each row of
 * XMPPCapsResourceCoreDataStorageObject stands for one full address and points to its answer
 * through the caps column. Every public method reaches the file through database(), which opens it
 * once, creates the schema and deletes the previous run's address rows. Writes that touch several
 * rows run in writeAllOrNothing, and each lambda returns false at the first statement that fails.
 */
#include "chat/extensions/xmpp_capabilities_core_data_storage.h"

#include "chat/core/element_xmpp_additions.h"
#include "core/log.h"
#include "core/paths.h"
#include "sqlite/foreign_schema.h"
#include "sqlite/store_transaction.h"

namespace pv {

namespace {

// These statements run in order each time the file is opened, and IF NOT EXISTS leaves an existing
// store as it is. caps holds the id of an XMPPCapsCoreDataStorageObject row, and a NULL hashStr
// marks an answer that belongs to one address.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS XMPPCapsCoreDataStorageObject (id INTEGER PRIMARY KEY, hashStr TEXT, "
    "hashAlgorithm TEXT, capabilitiesStr TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS caps_hash ON XMPPCapsCoreDataStorageObject(hashStr, hashAlgorithm)",
    "CREATE TABLE IF NOT EXISTS XMPPCapsResourceCoreDataStorageObject (id INTEGER PRIMARY KEY, jidStr TEXT NOT NULL, "
    "failed INTEGER, node TEXT, ver TEXT, ext TEXT, hashStr TEXT, hashAlgorithm TEXT, caps INTEGER)",
    "CREATE INDEX IF NOT EXISTS resource_jid ON XMPPCapsResourceCoreDataStorageObject(jidStr)",
    "CREATE INDEX IF NOT EXISTS resource_hash ON XMPPCapsResourceCoreDataStorageObject(hashStr, hashAlgorithm)",
};

// Lists the same tables, columns and indexes as kSchema, for lookForForeignSchema to compare with
// what an existing file holds.
const StoreSchema& capabilitiesSchema() {
    static const StoreSchema schema{
        {{"XMPPCapsCoreDataStorageObject", {"id", "hashStr", "hashAlgorithm", "capabilitiesStr"}},
         {"XMPPCapsResourceCoreDataStorageObject",
          {"id", "jidStr", "failed", "node", "ver", "ext", "hashStr", "hashAlgorithm", "caps"}}},
        {"caps_hash", "resource_jid", "resource_hash"}};
    return schema;
}

// readResource reads these columns by position, from 0 for id to 8 for caps, so the two must
// change together.
constexpr const char* kResourceColumns =
    "SELECT id, jidStr, failed, node, ver, ext, hashStr, hashAlgorithm, caps FROM XMPPCapsResourceCoreDataStorageObject";

// A NULL failed or caps stays nullopt, so haveFailed() is false and no answer is linked. A NULL
// jidStr becomes "".
XMPPCapsResourceCoreDataStorageObject readResource(PVResultSet& rs) {
    XMPPCapsResourceCoreDataStorageObject r;
    r.id = rs.longLongIntForColumnIndex(0);
    r.jidStr = rs.stringForColumnIndex(1).value_or("");
    if (!rs.columnIndexIsNull(2)) r.failed = rs.boolForColumnIndex(2);
    r.node = rs.stringForColumnIndex(3);
    r.ver = rs.stringForColumnIndex(4);
    r.ext = rs.stringForColumnIndex(5);
    r.hashStr = rs.stringForColumnIndex(6);
    r.hashAlgorithm = rs.stringForColumnIndex(7);
    if (!rs.columnIndexIsNull(8)) r.caps = rs.longLongIntForColumnIndex(8);
    return r;
}

// Expects the column order id, hashStr, hashAlgorithm, capabilitiesStr. NULL hash columns stay
// nullopt, which marks an answer kept for one address.
XMPPCapsCoreDataStorageObject readCaps(PVResultSet& rs) {
    XMPPCapsCoreDataStorageObject c;
    c.id = rs.longLongIntForColumnIndex(0);
    c.hashStr = rs.stringForColumnIndex(1);
    c.hashAlgorithm = rs.stringForColumnIndex(2);
    c.capabilitiesStr = rs.stringForColumnIndex(3).value_or("");
    return c;
}

// An absent id becomes the empty Value, which is the same value setCapabilitiesNode binds when it
// clears caps.
Value rowID(std::optional<std::int64_t> id) { return id ? Value(static_cast<long long>(*id)) : Value(); }

// A null element is stored as "", and capabilities() reads "" back as nullptr.
std::string capabilitiesText(const PVXMLElementPtr& capabilities) {
    return capabilities ? compactXMLString(*capabilities) : std::string();
}

void logStoreFailure(const std::string& error) {
    const std::string line(85, '=');
    log::write(log::Level::Error, line);
    log::writef(log::Level::Error, "Error creating persistent store:\n%s", error.c_str());
    log::write(log::Level::Error, "Chaned core data model recently?");
    log::write(log::Level::Error, "Quick Fix: Delete the app from device and reinstall.");
    log::write(log::Level::Error, line);
}

}  // namespace

// Parses the stored text again on every call, so callers never share an element.
PVXMLElementPtr XMPPCapsCoreDataStorageObject::capabilities() const {
    if (capabilitiesStr.empty()) return nullptr;
    return PVXMLElement::elementWithXMLString(capabilitiesStr);
}

XMPPCapabilitiesCoreDataStorage::~XMPPCapabilitiesCoreDataStorage() = default;

std::optional<std::filesystem::path> XMPPCapabilitiesCoreDataStorage::persistentStoreDirectory() const {
    const auto dir = Paths::documents();
    if (!Paths::ensureDirectory(dir)) return std::nullopt;
    return dir;
}

// opened_ is set before the first attempt, so a failed open is not tried again. Later calls return
// db_, which stays null after a failure, and every lookup then comes back empty.
PVDatabase* XMPPCapabilitiesCoreDataStorage::database() {
    if (opened_) return db_.get();
    opened_ = true;
    const auto dir = persistentStoreDirectory();
    if (!dir) return nullptr;
    auto db = std::make_unique<PVDatabase>((*dir / kXMPPCapabilitiesStoreFileName).string());
    bool ok = db->open();
    // Another program's database at the store's name is left as it is.
    if (ok) {
        const SchemaLook look = lookForForeignSchema(*db, capabilitiesSchema());
        if (look.foreign) {
            logStoreFailure(std::string(kXMPPCapabilitiesStoreFileName) + " is not the capabilities store (" +
                            *look.foreign + ")");
            return nullptr;
        }
        // A file whose schema could not be read counts as a failure, and it is logged with the
        // database's last error.
        ok = look.read;
    }
    // Because of the &&, the statements stop at the first one that fails.
    for (const char* sql : kSchema) ok = ok && db->executeUpdate(sql);
    if (!ok) {
        logStoreFailure(db->lastErrorMessage());
        return nullptr;
    }
    db->setShouldCacheStatements(true);
    // What the last run learnt about addresses does not hold any more.
    writeAllOrNothing(*db, [&] { return clearAllNonPersistent(*db); });
    // db_ is set only once the file is fully usable, so isOpen() is false after any failed step.
    db_ = std::move(db);
    return db_.get();
}

std::optional<XMPPCapsResourceCoreDataStorageObject> XMPPCapabilitiesCoreDataStorage::resourceForJID(
    const std::optional<XMPPJID>& jid) {
    // A missing address returns nullopt without opening the file. ORDER BY id DESC LIMIT 1 picks
    // the newest row for the full address.
    PVDatabase* db = jid ? database() : nullptr;
    if (!db) return std::nullopt;
    auto rs = db->executeQuery(std::string(kResourceColumns) + " WHERE jidStr = ? ORDER BY id DESC LIMIT 1",
                               jid->full());
    if (!rs || !rs->next()) return std::nullopt;
    return readResource(*rs);
}

std::optional<XMPPCapsCoreDataStorageObject> XMPPCapabilitiesCoreDataStorage::capsForHash(
    const std::optional<std::string>& hash, const std::optional<std::string>& algorithm) {
    // Both parts are needed. An answer is never found by its hash alone.
    PVDatabase* db = hash && algorithm ? database() : nullptr;
    if (!db) return std::nullopt;
    auto rs = db->executeQuery(
        "SELECT id, hashStr, hashAlgorithm, capabilitiesStr FROM XMPPCapsCoreDataStorageObject "
        "WHERE hashStr = ? AND hashAlgorithm = ? ORDER BY id DESC LIMIT 1",
        *hash, *algorithm);
    if (!rs || !rs->next()) return std::nullopt;
    return readCaps(*rs);
}

// A resource with no linked answer passes nullopt and gets nullopt back.
std::optional<XMPPCapsCoreDataStorageObject> XMPPCapabilitiesCoreDataStorage::capsWithID(std::optional<std::int64_t> id) {
    PVDatabase* db = id ? database() : nullptr;
    if (!db) return std::nullopt;
    auto rs = db->executeQuery(
        "SELECT id, hashStr, hashAlgorithm, capabilitiesStr FROM XMPPCapsCoreDataStorageObject WHERE id = ?",
        rowID(id));
    if (!rs || !rs->next()) return std::nullopt;
    return readCaps(*rs);
}

// Uses db_ directly. Every caller has already had a row back from resourceForJID or has db open. A
// nullopt id counts as success, so the callers' && chains go on. The hashStr IS NULL condition
// keeps shared answers.
bool XMPPCapabilitiesCoreDataStorage::deleteCapsUnlessPersistent(std::optional<std::int64_t> id) {
    if (!id) return true;
    return db_->executeUpdate("DELETE FROM XMPPCapsCoreDataStorageObject WHERE id = ? AND hashStr IS NULL",
                              rowID(id));
}

// Known means that an answer row is linked. It does not check that the row still parses.
bool XMPPCapabilitiesCoreDataStorage::areCapabilitiesKnownForJID(const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    return r && r->caps;
}

// Updates or inserts the address's row. If the advertised hash or algorithm differs from what is
// stored, it links the row to the answer kept under the new pair, or to none. It returns whether
// an answer is linked afterwards. Example: the stored pair is ("A","sha-1") and ("B","sha-1")
// arrives. hashChanged is true and hashStr becomes "B". capsForHash("B","sha-1") finds nothing, so
// caps is set to NULL and the call returns false.
bool XMPPCapabilitiesCoreDataStorage::setCapabilitiesNode(
    const std::optional<std::string>& node, const std::optional<std::string>& ver,
    const std::optional<std::string>& ext, const std::optional<std::string>& hash,
    const std::optional<std::string>& algorithm, const XMPPJID& jid, PVXMLElementPtr* newCapabilities) {
    PVDatabase* db = database();
    if (!db) return false;
    bool known = false;
    writeAllOrNothing(*db, [&] {
        auto r = resourceForJID(jid);
        bool changed;
        std::int64_t id;
        if (r) {
            // An absent hash counts as changed, so the CASE writes NULL over the stored one.
            const bool hashChanged = !(hash && r->hashStr == hash);
            const bool algorithmChanged = !(algorithm && r->hashAlgorithm == algorithm);
            changed = hashChanged || algorithmChanged;
            id = r->id;
            if (!db->executeUpdate(
                    "UPDATE XMPPCapsResourceCoreDataStorageObject SET node = ?, ver = ?, ext = ?, "
                    "hashStr = CASE WHEN ? THEN ? ELSE hashStr END, "
                    "hashAlgorithm = CASE WHEN ? THEN ? ELSE hashAlgorithm END WHERE id = ?",
                    node, ver, ext, hashChanged, hash, algorithmChanged, algorithm, static_cast<long long>(id)))
                return false;
            known = r->caps.has_value();
        } else {
            // A new row with neither hash nor algorithm skips the lookup. Its caps stays NULL and
            // known stays false.
            changed = hash || algorithm;
            if (!db->executeUpdate(
                    "INSERT INTO XMPPCapsResourceCoreDataStorageObject (jidStr, node, ver, ext, hashStr, hashAlgorithm) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    jid.full(), node, ver, ext, hash, algorithm))
                return false;
            id = db->lastInsertRowId();
        }
        // When nothing changed the existing link stands, and newCapabilities is left untouched.
        if (!changed) return true;
        auto caps = capsForHash(hash, algorithm);
        known = caps.has_value();
        if (newCapabilities) *newCapabilities = caps ? caps->capabilities() : nullptr;
        return db->executeUpdate("UPDATE XMPPCapsResourceCoreDataStorageObject SET caps = ? WHERE id = ?",
                                 caps ? rowID(caps->id) : Value(), static_cast<long long>(id));
    });
    return known;
}

// Each output pointer may be null. An address with no row gets false and nullopt everywhere.
void XMPPCapabilitiesCoreDataStorage::getCapabilitiesKnown(bool* known, bool* failed, std::optional<std::string>* node,
                                                           std::optional<std::string>* ver,
                                                           std::optional<std::string>* ext,
                                                           std::optional<std::string>* hash,
                                                           std::optional<std::string>* algorithm, const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    if (known) *known = r && r->caps;
    if (failed) *failed = r && r->haveFailed();
    if (node) *node = r ? r->node : std::nullopt;
    if (ver) *ver = r ? r->ver : std::nullopt;
    if (ext) *ext = r ? r->ext : std::nullopt;
    if (hash) *hash = r ? r->hashStr : std::nullopt;
    if (algorithm) *algorithm = r ? r->hashAlgorithm : std::nullopt;
}

// Both parts must be stored. On false the outputs are left as they were.
bool XMPPCapabilitiesCoreDataStorage::getCapabilitiesHash(std::string* hash, std::string* algorithm,
                                                          const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    if (!r || !r->hashStr || !r->hashAlgorithm) return false;
    if (hash) *hash = *r->hashStr;
    if (algorithm) *algorithm = *r->hashAlgorithm;
    return true;
}

// When both hash and algorithm were set, the linked answer is the shared one under them, so the
// link is dropped. Otherwise caps is kept, since setCapabilities(…, jid) links answers with no
// hash. db_ is open here because a row was found.
void XMPPCapabilitiesCoreDataStorage::clearCapabilitiesHashAndAlgorithmForJID(const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    if (!r) return;
    const bool both = r->hashStr && r->hashAlgorithm;
    db_->executeUpdate(
        "UPDATE XMPPCapsResourceCoreDataStorageObject SET hashStr = NULL, hashAlgorithm = NULL, "
        "caps = CASE WHEN ? THEN NULL ELSE caps END WHERE id = ?",
        both, static_cast<long long>(r->id));
}

// Creates or updates the answer under the pair, then links every address row that advertises the
// same pair, including ones seen before the answer arrived. Only a new insert can push the count
// past kXMPPCapabilitiesMaxKeptRecords, so dropOldestKeptRecords runs only then.
void XMPPCapabilitiesCoreDataStorage::setCapabilities(const PVXMLElementPtr& capabilities,
                                                      const std::optional<std::string>& hash,
                                                      const std::optional<std::string>& algorithm) {
    PVDatabase* db = hash && algorithm ? database() : nullptr;
    if (!db) return;
    writeAllOrNothing(*db, [&] {
        std::int64_t id;
        if (auto caps = capsForHash(hash, algorithm)) {
            id = caps->id;
            if (!db->executeUpdate("UPDATE XMPPCapsCoreDataStorageObject SET capabilitiesStr = ? WHERE id = ?",
                                   capabilitiesText(capabilities), static_cast<long long>(id)))
                return false;
        } else {
            if (!db->executeUpdate(
                    "INSERT INTO XMPPCapsCoreDataStorageObject (hashStr, hashAlgorithm, capabilitiesStr) VALUES (?, ?, ?)",
                    hash, algorithm, capabilitiesText(capabilities)))
                return false;
            id = db->lastInsertRowId();
            if (!dropOldestKeptRecords(*db)) return false;
        }
        return db->executeUpdate(
            "UPDATE XMPPCapsResourceCoreDataStorageObject SET caps = ? WHERE hashStr = ? AND hashAlgorithm = ?",
            static_cast<long long>(id), hash, algorithm);
    });
}

// Each call inserts a new answer with no hash. It then either creates the address's row pointing
// at it, or relinks the existing row after deleting the answer the row pointed to, if that one had
// no hash.
void XMPPCapabilitiesCoreDataStorage::setCapabilities(const PVXMLElementPtr& capabilities, const XMPPJID& jid) {
    PVDatabase* db = database();
    if (!db) return;
    writeAllOrNothing(*db, [&] {
        if (!db->executeUpdate("INSERT INTO XMPPCapsCoreDataStorageObject (capabilitiesStr) VALUES (?)",
                               capabilitiesText(capabilities)))
            return false;
        const std::int64_t capsID = db->lastInsertRowId();
        auto r = resourceForJID(jid);
        if (!r) {
            return db->executeUpdate("INSERT INTO XMPPCapsResourceCoreDataStorageObject (jidStr, caps) VALUES (?, ?)",
                                     jid.full(), static_cast<long long>(capsID));
        }
        // The answer it replaces was this address's alone: nothing else links it.
        return deleteCapsUnlessPersistent(r->caps) &&
               db->executeUpdate("UPDATE XMPPCapsResourceCoreDataStorageObject SET caps = ? WHERE id = ?",
                                 static_cast<long long>(capsID), static_cast<long long>(r->id));
    });
}

// ext is written even when no answer is linked, because it comes from the address row.
PVXMLElementPtr XMPPCapabilitiesCoreDataStorage::capabilitiesForJID(const XMPPJID& jid,
                                                                    std::optional<std::string>* ext) {
    auto r = resourceForJID(jid);
    if (ext) *ext = r ? r->ext : std::nullopt;
    if (!r) return nullptr;
    auto caps = capsWithID(r->caps);
    return caps ? caps->capabilities() : nullptr;
}

// Only an address that already has a row can be marked. For any other address the call does
// nothing.
void XMPPCapabilitiesCoreDataStorage::setCapabilitiesFetchFailedForJID(const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    if (!r) return;
    db_->executeUpdate("UPDATE XMPPCapsResourceCoreDataStorageObject SET failed = 1 WHERE id = ?",
                       static_cast<long long>(r->id));
}

// Deletes the address's row. Its linked answer goes too only if the row lacked a full hash pair.
// An answer under a hash stays for other addresses.
void XMPPCapabilitiesCoreDataStorage::clearNonPersistentCapabilitiesForJID(const XMPPJID& jid) {
    auto r = resourceForJID(jid);
    if (!r) return;
    writeAllOrNothing(*db_, [&] {
        if (!(r->hashStr && r->hashAlgorithm) && !deleteCapsUnlessPersistent(r->caps)) return false;
        return db_->executeUpdate("DELETE FROM XMPPCapsResourceCoreDataStorageObject WHERE id = ?",
                                  static_cast<long long>(r->id));
    });
}

void XMPPCapabilitiesCoreDataStorage::clearAllNonPersistentCapabilities() {
    PVDatabase* db = database();
    if (!db) return;
    writeAllOrNothing(*db, [&] { return clearAllNonPersistent(*db); });
}

// OFFSET keep over ids, newest first, selects every hashed answer past the newest 128, and SQLite
// reads LIMIT -1 as no limit. For example, with ids 1..130 it selects ids 2 and 1. The links are
// cleared before the delete, so no address row is left pointing at a removed id.
bool XMPPCapabilitiesCoreDataStorage::dropOldestKeptRecords(PVDatabase& db) {
    constexpr const char* kBeyondTheNewest =
        "SELECT id FROM XMPPCapsCoreDataStorageObject WHERE hashStr IS NOT NULL AND hashAlgorithm IS NOT NULL "
        "ORDER BY id DESC LIMIT -1 OFFSET ?";
    const long long keep = kXMPPCapabilitiesMaxKeptRecords;
    return db.executeUpdate(std::string("UPDATE XMPPCapsResourceCoreDataStorageObject SET caps = NULL WHERE caps IN (") +
                                kBeyondTheNewest + ")",
                            keep) &&
           db.executeUpdate(std::string("DELETE FROM XMPPCapsCoreDataStorageObject WHERE id IN (") + kBeyondTheNewest + ")",
                            keep);
}

// The second DELETE runs only if the first one succeeds.
bool XMPPCapabilitiesCoreDataStorage::clearAllNonPersistent(PVDatabase& db) {
    // Every record kept for one address goes with the addresses; one that no
    // address links any more (left by an earlier run) goes too.
    return db.executeUpdate("DELETE FROM XMPPCapsResourceCoreDataStorageObject") &&
           db.executeUpdate("DELETE FROM XMPPCapsCoreDataStorageObject WHERE hashStr IS NULL OR hashAlgorithm IS NULL");
}

}  // namespace pv
