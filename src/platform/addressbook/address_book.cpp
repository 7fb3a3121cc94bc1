/*
 * Implements the address book handle API on top of an ABStore. Handles read records through a
 * cache of weak pointers and queue adds, removals and edits in memory. A save writes all of them
 * in one store transaction. A process-wide registry of weak handles lets a successful save, or a
 * folder watcher shared per file, make other handles on the same file compare the store's data
 * version and fire their external-change callbacks. Each record holds a weak link to the handle
 * that will save it, and adding a record that belongs to another handle moves it. Opening failures
 * that the caller did not ask to receive are logged once for each distinct message.
 */
#include "platform/addressbook/address_book.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/addressbook/address_book_error.h"
#include "platform/addressbook/address_book_store.h"
#include "platform/addressbook/address_book_watcher.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/run_loop.h"

namespace pv {

namespace {

// Every live handle, so that a save can reach the others on the same file.
std::mutex gHandlesMutex;
// Weak pointers, so the registry never keeps a handle alive; expired entries are pruned whenever a
// handle is destroyed.
std::vector<std::weak_ptr<ABAddressBook>> gHandles;

Date now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the epoch as a double, fractions of a second kept.
    return Date{std::chrono::duration<double>(sinceEpoch).count()};
}

// The handles on the file that listen for changes look again.
void checkHandlesOn(const std::filesystem::path& file) {
    // Handles are collected under the lock and called after it is released, because callbacks
    // fired from checkForChanges may open a handle, which takes this mutex again.
    std::vector<ABAddressBookRef> handles;
    {
        std::lock_guard lock(gHandlesMutex);
        for (const auto& weak : gHandles)
            if (auto h = weak.lock(); h && h->path() == file) handles.push_back(std::move(h));
    }
    for (const auto& h : handles) h->checkForChanges();
}

// One watcher of a file's folder, shared by the handles that listen.
std::shared_ptr<ABFileWatcher> watcherFor(const std::filesystem::path& file) {
    // Weak entries let a watcher end when the last listening handle drops it. For a dead entry,
    // lock() returns null and a new watcher replaces it.
    static std::map<std::filesystem::path, std::weak_ptr<ABFileWatcher>> watchers;
    std::lock_guard lock(gHandlesMutex);
    if (auto existing = watchers[file].lock()) return existing;
    // The watcher watches the file's folder, and the lambda holds its own copy of the path.
    std::shared_ptr<ABFileWatcher> watcher = ABFileWatcher::watch(file.parent_path(), [file] { checkHandlesOn(file); });
    watchers[file] = watcher;
    return watcher;
}

bool fail(Error* error, const std::string& description) {
    // Every failure made here has the same domain and code; only the description differs.
    if (error) *error = Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, description);
    return false;
}

}  // namespace

std::filesystem::path ABAddressBookFilePath() { return Paths::library() / "AddressBook" / "AddressBook.sqlitedb"; }

ABAddressBook::ABAddressBook(std::filesystem::path path, std::unique_ptr<ABStore> store)
    : path_(std::move(path)), store_(std::move(store)) {}

ABAddressBook::~ABAddressBook() {
    std::lock_guard lock(gHandlesMutex);
    // During its own destructor this handle's entry is already expired, so it is removed together
    // with any others that have died.
    std::erase_if(gHandles, [](const std::weak_ptr<ABAddressBook>& h) { return h.expired(); });
}

namespace {

// Many callers look a person up without asking why the book did not open:
// the log says it for them, once for as long as the same failure lasts.
std::optional<std::string> gLoggedFailure;

// A null failure means an open succeeded and resets the memory. Example: failures A, A, then a
// success, then A log A twice.
void noteOpening(const Error* failure) {
    std::lock_guard lock(gHandlesMutex);
    if (!failure) {
        gLoggedFailure.reset();
        return;
    }
    const std::string description = failure->localizedDescription();
    if (gLoggedFailure == description) return;
    gLoggedFailure = description;
    log::error("address book: " + description);
}

}  // namespace

ABAddressBookRef ABAddressBookCreate(Error* error) {
    Error own;
    // own lets the code fill in an error even when the caller passed none, so that it can still be
    // logged.
    Error* const failure = error ? error : &own;
    const auto path = ABAddressBookFilePath();
    if (!Paths::ensureDirectory(path.parent_path())) {
        // errno is read at once, before the string building below can change it.
        const int reason = errno;
        *failure = ABStoreError("The address book " + path.string() + " could not be opened: its folder " +
                                    path.parent_path().string() + " cannot be made (" + std::strerror(reason) + ")",
                                ABFailureCause::CannotOpen);
        // Only logged when the caller did not ask for the error, since a caller holding an Error
        // reports it itself.
        if (!error) noteOpening(failure);
        return nullptr;
    }
    std::optional<std::filesystem::path> keptAside;
    // ABStore::open may fill keptAside with a path, which the handle keeps.
    auto store = ABStore::open(path, failure, &keptAside);
    if (!store) {
        if (!error) noteOpening(failure);
        return nullptr;
    }
    noteOpening(nullptr);
    ABAddressBookRef book(new ABAddressBook(path, std::move(store)));
    book->keptAside_ = std::move(keptAside);
    // The version at opening is the baseline that checkForChanges compares against.
    book->knownVersion_ = book->store_->dataVersion();
    std::lock_guard lock(gHandlesMutex);
    gHandles.push_back(book);
    return book;
}

ABRecordRef ABAddressBook::record(ABRecordID id, ABRecordType type) {
    // An id queued for removal reads as absent at once, before any save.
    if (id == kABRecordInvalidID || pendingRemovals_.count(id)) return nullptr;
    if (auto it = cache_.find(id); it != cache_.end()) {
        // A live cached record of another type yields null without a reload; an expired entry
        // falls through and is loaded afresh.
        if (auto live = it->second.lock()) return live->recordType() == type ? live : nullptr;
    }
    auto fresh = std::make_shared<ABRecord>(type);
    if (!store_->load(id, type, *fresh)) return nullptr;
    // The record is tied to this handle only after a successful load.
    ABRecordAccess::setBook(*fresh, shared_from_this());
    cache_[id] = fresh;
    return fresh;
}

std::vector<ABRecordRef> ABAddressBook::all(ABRecordType type) {
    std::vector<ABRecordRef> records;
    const bool reading = store_->beginRead();
    for (ABRecordID id : store_->recordIDs(type))
        if (auto r = record(id, type)) records.push_back(std::move(r));
    // endRead is called only when beginRead reported that it started a read.
    if (reading) store_->endRead();
    // Unsaved additions come after the stored records and have no id yet.
    for (const auto& added : pendingAdds_)
        if (added->recordType() == type) records.push_back(added);
    return records;
}

std::vector<ABRecordRef> ABAddressBook::liveRecords() {
    std::vector<ABRecordRef> live;
    // Expired cache entries are pruned while the live ones are collected.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (auto r = it->second.lock()) {
            live.push_back(std::move(r));
            ++it;
        } else {
            it = cache_.erase(it);
        }
    }
    return live;
}

void ABAddressBook::tellOtherHandles() {
    std::vector<std::weak_ptr<ABAddressBook>> others;
    {
        std::lock_guard lock(gHandlesMutex);
        for (const auto& weak : gHandles) {
            auto h = weak.lock();
            if (h && h.get() != this && h->path_ == path_) others.push_back(weak);
        }
    }
    // A handle told twice (by this and by the file's watcher) calls back once.
    for (auto& weak : others) {
        // Each check is posted to the main run loop instead of run now; a handle gone by then is
        // skipped.
        RunLoop::main().post([weak] {
            if (auto h = weak.lock()) h->checkForChanges();
        });
    }
}

void ABAddressBook::checkForChanges() {
    // A handle with no callbacks does nothing here; its version is refreshed when its first
    // callback is registered.
    if (callbacks_.empty()) return;
    if (store_->replacedOnDisk()) {
        followReplacement();
        return;
    }
    const long long version = store_->dataVersion();
    // Example: known 7 and store 7 returns; store 8 makes 8 known and fires the callbacks once.
    if (version == knownVersion_) return;
    knownVersion_ = version;
    fireCallbacks();
}

// Another file took the place of the one the handle reads (a damaged one
// kept aside by another program or handle): the handle reads the new one
// from now on. Records read from the old file leave the handle, so that no
// change to them is saved over a record of the new file with the same id.
void ABAddressBook::followReplacement() {
    Error error;
    auto fresh = ABStore::open(path_, &error);
    // When the new file cannot be opened, the handle keeps reading the old store.
    if (!fresh) {
        log::writef(log::Level::Warning, "address book: %s was replaced and cannot be read again (%s)", path_.c_str(),
                    error.localizedDescription().c_str());
        return;
    }
    log::writef(log::Level::Info, "address book: %s was replaced; the new file is read", path_.c_str());
    // Each live record loses its book and its dirty flag. Pending adds stay queued, so a later
    // save inserts them into the new file.
    for (auto& r : liveRecords()) {
        ABRecordAccess::setBook(*r, nullptr);
        ABRecordAccess::setDirty(*r, false);
    }
    cache_.clear();
    changed_.clear();
    pendingRemovals_.clear();
    store_ = std::move(fresh);
    knownVersion_ = store_->dataVersion();
    fireCallbacks();
}

void ABAddressBook::fireCallbacks() {
    // Iterates over a copy, so a callback that registers or unregisters cannot disturb the loop.
    const auto callbacks = callbacks_;
    for (const auto& [callback, context] : callbacks) callback(this, Value(), context);
}

ABSaveAttempt ABAddressBook::save(Error* error, bool waitForOthers) {
    std::vector<ABRecordRef> changed;
    // Only edits to records owned by this handle and not queued for removal are written.
    for (auto& r : liveRecords())
        if (r->hasChanges() && r->addressBook().get() == this && !pendingRemovals_.count(r->recordID()))
            changed.push_back(r);
    // With nothing to write, it reports Saved without opening a transaction.
    if (changed.empty() && pendingAdds_.empty() && pendingRemovals_.empty()) return ABSaveAttempt::Saved;

    ABStore& store = *store_;
    // WaitAgain restores waiting on every return path, so a TrySave does not leave the store
    // non-waiting.
    store.setWaitsForOthers(waitForOthers);
    struct WaitAgain {
        ABStore& store;
        ~WaitAgain() { store.setWaitsForOthers(true); }
    } waitAgain{store};
    // A change to a record deleted since it was read has nowhere to go:
    // the save fails rather than report it stored.
    std::optional<ABRecordID> gone;
    const auto failed = [&] {
        if (gone) {
            if (error)
                *error = ABStoreError("The record " + std::to_string(*gone) + " was deleted from the address book " +
                                          path_.string() + " before its change was saved",
                                      ABFailureCause::RecordGone);
            return ABSaveAttempt::Failed;
        }
        if (error) *error = store.lastError();
        return store.lastFailureWasBusy() ? ABSaveAttempt::Busy : ABSaveAttempt::Failed;
    };
    if (!store.begin()) return failed();
    const Date savedAt = now();
    bool ok = true;
    // Removals, then updates, then inserts. Once ok is false, the && and break stop every further
    // store call.
    for (ABRecordID id : pendingRemovals_) ok = ok && store.remove(id);
    for (auto& r : changed) {
        if (!ok) break;
        // false means the record left the store, so the failure names it. An empty answer fails
        // with the store's own error.
        const auto held = store.holds(r->recordID());
        if (held == false) gone = r->recordID();
        ok = held.value_or(false) && store.update(*r, savedAt);
    }
    for (auto& r : pendingAdds_) ok = ok && store.insert(*r, savedAt);
    if (ok) ok = store.commit();
    if (!ok) {
        const ABSaveAttempt answer = failed();
        // The answer is taken before rollback, so it keeps the error of the failing step.
        store.rollback();
        // Pending adds stay queued with an invalid id, so they remain adds for the next try.
        for (auto& r : pendingAdds_) ABRecordAccess::setID(*r, kABRecordInvalidID);
        return answer;
    }

    const ABAddressBookRef self = shared_from_this();
    // Removed records still held elsewhere lose their id and book, so they cannot be saved again.
    for (ABRecordID id : pendingRemovals_) {
        if (auto it = cache_.find(id); it != cache_.end()) {
            if (auto r = it->second.lock()) {
                ABRecordAccess::setID(*r, kABRecordInvalidID);
                ABRecordAccess::setBook(*r, nullptr);
            }
            cache_.erase(it);
        }
    }
    for (auto& r : changed) ABRecordAccess::setDirty(*r, false);
    // Added records, now carrying the ids the insert gave them, become clean and join this
    // handle's cache.
    for (auto& r : pendingAdds_) {
        ABRecordAccess::setDirty(*r, false);
        ABRecordAccess::setBook(*r, self);
        cache_[r->recordID()] = r;
    }
    pendingAdds_.clear();
    pendingRemovals_.clear();
    changed_.clear();
    // Other handles are told only after a commit has succeeded.
    tellOtherHandles();
    return ABSaveAttempt::Saved;
}

bool ABAddressBookSave(const ABAddressBookRef& ab, Error* error) {
    if (!ab) return fail(error, "No address book.");
    // A plain save waits for other writers; ABAddressBookTrySave does not, and can return Busy.
    return ab->save(error, true) == ABSaveAttempt::Saved;
}

ABSaveAttempt ABAddressBookTrySave(const ABAddressBookRef& ab, Error* error) {
    if (!ab) {
        fail(error, "No address book.");
        return ABSaveAttempt::Failed;
    }
    return ab->save(error, false);
}

bool ABAddressBookHasUnsavedChanges(const ABAddressBookRef& ab) {
    if (!ab) return false;
    if (!ab->pendingAdds_.empty() || !ab->pendingRemovals_.empty()) return true;
    for (auto& r : ab->liveRecords())
        if (r->hasChanges() && r->addressBook() == ab) return true;
    return false;
}

void ABAddressBookRevert(const ABAddressBookRef& ab) {
    if (!ab) return;
    ab->pendingAdds_.clear();
    ab->pendingRemovals_.clear();
    for (auto& r : ab->liveRecords())
        if (r->hasChanges() && r->addressBook() == ab) ab->store_->load(r->recordID(), r->recordType(), *r);
    ab->changed_.clear();
}

bool ABAddressBookAddRecord(const ABAddressBookRef& ab, const ABRecordRef& record, Error* error) {
    if (!ab || !record) return fail(error, "No record.");
    if (record->recordID() != kABRecordInvalidID) {
        // Adding a record this handle already owns changes nothing.
        if (record->addressBook() == ab) return true;
        // Taken over from another handle: this one saves it from now on.
        if (const auto previous = record->addressBook()) {
            previous->cache_.erase(record->recordID());
            std::erase(previous->changed_, record);
        }
        ABRecordAccess::setBook(*record, ab);
        ABRecordAccess::setDirty(*record, true);
        ab->cache_[record->recordID()] = record;
        // Adding back a record that was queued for removal cancels the removal.
        ab->pendingRemovals_.erase(record->recordID());
        return true;
    }
    // Adding the same unsaved record twice queues it only once.
    if (std::find(ab->pendingAdds_.begin(), ab->pendingAdds_.end(), record) == ab->pendingAdds_.end())
        ab->pendingAdds_.push_back(record);
    return true;
}

bool ABAddressBookRemoveRecord(const ABAddressBookRef& ab, const ABRecordRef& record, Error* error) {
    if (!ab || !record) return fail(error, "No record.");
    // A record that was never saved is only dropped from the pending adds, and fails if it is not
    // there.
    if (record->recordID() == kABRecordInvalidID) {
        auto it = std::find(ab->pendingAdds_.begin(), ab->pendingAdds_.end(), record);
        if (it == ab->pendingAdds_.end()) return fail(error, "The record is not in the address book.");
        ab->pendingAdds_.erase(it);
        return true;
    }
    // A stored record is only marked here; the store deletes it during the next save.
    ab->pendingRemovals_.insert(record->recordID());
    return true;
}

std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& ab) {
    return ab ? ab->all(kABPersonType) : std::vector<ABRecordRef>{};
}

bool ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& ab, std::vector<ABRecordRef>& people, Error* error) {
    if (!ab) return fail(error, "No address book.");
    // The first call discards any earlier failure, so only a failure from this read is reported.
    ab->store_->takeReadFailure();
    people = ab->all(kABPersonType);
    if (auto failure = ab->store_->takeReadFailure()) {
        if (error) *error = std::move(*failure);
        return false;
    }
    return true;
}

long ABAddressBookGetPersonCount(const ABAddressBookRef& ab) {
    // Counting loads every person record into an array first.
    return static_cast<long>(ABAddressBookCopyArrayOfAllPeople(ab).size());
}

ABRecordRef ABAddressBookGetPersonWithRecordID(const ABAddressBookRef& ab, ABRecordID recordID) {
    return ab ? ab->record(recordID, kABPersonType) : nullptr;
}

std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllGroups(const ABAddressBookRef& ab) {
    return ab ? ab->all(kABGroupType) : std::vector<ABRecordRef>{};
}

long ABAddressBookGetGroupCount(const ABAddressBookRef& ab) {
    return static_cast<long>(ABAddressBookCopyArrayOfAllGroups(ab).size());
}

ABRecordRef ABAddressBookGetGroupWithRecordID(const ABAddressBookRef& ab, ABRecordID recordID) {
    return ab ? ab->record(recordID, kABGroupType) : nullptr;
}

void ABAddressBookRegisterExternalChangeCallback(const ABAddressBookRef& ab, ABExternalChangeCallback callback,
                                                 void* context) {
    if (!ab || !callback) return;
    // The first callback takes the current version and starts the watcher; later ones are only
    // appended.
    if (ab->callbacks_.empty()) {
        ab->knownVersion_ = ab->store_->dataVersion();
        ab->watcher_ = watcherFor(ab->path_);
    }
    ab->callbacks_.emplace_back(callback, context);
}

void ABAddressBookUnregisterExternalChangeCallback(const ABAddressBookRef& ab, ABExternalChangeCallback callback,
                                                   void* context) {
    if (!ab) return;
    std::erase_if(ab->callbacks_, [&](const auto& entry) { return entry.first == callback && entry.second == context; });
    // Removing the last callback drops this handle's share of the watcher.
    if (ab->callbacks_.empty()) ab->watcher_.reset();
}

void ABRecordAccess::setDirty(ABRecord& r, bool dirty) {
    // Clearing the flag leaves the record in changed_; setting it adds the record at most once.
    r.dirty_ = dirty;
    if (!dirty) return;
    if (auto book = r.book_.lock()) {
        auto self = r.shared_from_this();
        if (std::find(book->changed_.begin(), book->changed_.end(), self) == book->changed_.end())
            book->changed_.push_back(std::move(self));
    }
}

}  // namespace pv
