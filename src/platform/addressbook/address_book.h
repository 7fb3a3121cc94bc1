// A handle on the device address book, which lives in one SQLite file under
// Library/AddressBook of the application home. Records read through a handle
// belong to it; their changes, and the records added or removed through it,
// reach the file when the handle is saved. A save tells every other handle on
// the same file, through its external-change callbacks, on the main run loop;
// so does a save by another program (the contacts import of the command line).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/addressbook/record.h"
#include "core/error.h"
#include "core/value.h"

namespace pv {

class ABStore;
class ABFileWatcher;

using ABExternalChangeCallback = void (*)(ABAddressBook* addressBook, const Value& info, void* context);

enum class ABSaveAttempt { Saved, Busy, Failed };

class ABAddressBook : public std::enable_shared_from_this<ABAddressBook> {
public:
    ~ABAddressBook();
    ABAddressBook(const ABAddressBook&) = delete;
    ABAddressBook& operator=(const ABAddressBook&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The damaged file that making this handle kept aside (a new, empty one
    // then took its place), if it did.
    const std::optional<std::filesystem::path>& damagedFileKeptAside() const { return keptAside_; }
    // Calls the external-change callbacks when another handle or program
    // has changed the file since the handle last looked, or put another file
    // in its place (which the handle reads from then on).
    void checkForChanges();

private:
    friend class ABRecordAccess;
    friend ABAddressBookRef ABAddressBookCreate(Error*);
    friend bool ABAddressBookSave(const ABAddressBookRef&, Error*);
    friend ABSaveAttempt ABAddressBookTrySave(const ABAddressBookRef&, Error*);
    friend bool ABAddressBookHasUnsavedChanges(const ABAddressBookRef&);
    friend void ABAddressBookRevert(const ABAddressBookRef&);
    friend bool ABAddressBookAddRecord(const ABAddressBookRef&, const ABRecordRef&, Error*);
    friend bool ABAddressBookRemoveRecord(const ABAddressBookRef&, const ABRecordRef&, Error*);
    friend std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef&);
    friend bool ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef&, std::vector<ABRecordRef>&, Error*);
    friend std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllGroups(const ABAddressBookRef&);
    friend ABRecordRef ABAddressBookGetPersonWithRecordID(const ABAddressBookRef&, ABRecordID);
    friend ABRecordRef ABAddressBookGetGroupWithRecordID(const ABAddressBookRef&, ABRecordID);
    friend void ABAddressBookRegisterExternalChangeCallback(const ABAddressBookRef&, ABExternalChangeCallback, void*);
    friend void ABAddressBookUnregisterExternalChangeCallback(const ABAddressBookRef&, ABExternalChangeCallback,
                                                              void*);

    ABAddressBook(std::filesystem::path path, std::unique_ptr<ABStore> store);
    ABSaveAttempt save(Error* error, bool waitForOthers);
    ABRecordRef record(ABRecordID id, ABRecordType type);
    std::vector<ABRecordRef> all(ABRecordType type);
    std::vector<ABRecordRef> liveRecords();
    void tellOtherHandles();
    void followReplacement();
    void fireCallbacks();

    std::filesystem::path path_;
    std::optional<std::filesystem::path> keptAside_;
    std::unique_ptr<ABStore> store_;
    std::unordered_map<ABRecordID, std::weak_ptr<ABRecord>> cache_;
    std::vector<ABRecordRef> changed_;  // records with unsaved changes, kept until save or revert
    std::vector<ABRecordRef> pendingAdds_;
    std::set<ABRecordID> pendingRemovals_;
    std::vector<std::pair<ABExternalChangeCallback, void*>> callbacks_;
    long long knownVersion_ = -1;
    std::shared_ptr<ABFileWatcher> watcher_;  // while there are callbacks
};

// The file of the current application home.
std::filesystem::path ABAddressBookFilePath();

// A new handle; nullptr with the error filled when the file cannot be opened.
// A caller that takes no error has it logged (the same one once, until the
// file opens again).
ABAddressBookRef ABAddressBookCreate(Error* error);
// Writes the handle's changes in one transaction, waiting a few seconds for
// another program or handle that holds the book; false with the error
// filled ("The address book <file> could not be written: …", with its
// ABFailureCause) when they could not be written, and kept for another try.
bool ABAddressBookSave(const ABAddressBookRef& addressBook, Error* error);
// One try that does not wait: Busy, with the error filled and nothing
// written, while another program or handle holds the book (see
// ABPendingSave for a save from the main loop that tries again).
ABSaveAttempt ABAddressBookTrySave(const ABAddressBookRef& addressBook, Error* error);
bool ABAddressBookHasUnsavedChanges(const ABAddressBookRef& addressBook);
// Drops the unsaved changes; records of the handle read the file again.
void ABAddressBookRevert(const ABAddressBookRef& addressBook);

// A record of another handle is taken over by this one (and saved by it).
bool ABAddressBookAddRecord(const ABAddressBookRef& addressBook, const ABRecordRef& record, Error* error);
bool ABAddressBookRemoveRecord(const ABAddressBookRef& addressBook, const ABRecordRef& record, Error* error);

// In record-id order, then the records added and not yet saved.
std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& addressBook);
// The same, or false with the error filled ("The address book could not be
// read: …") when the file could not be read whole.
bool ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& addressBook, std::vector<ABRecordRef>& people,
                                       Error* error);
long ABAddressBookGetPersonCount(const ABAddressBookRef& addressBook);
ABRecordRef ABAddressBookGetPersonWithRecordID(const ABAddressBookRef& addressBook, ABRecordID recordID);
std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllGroups(const ABAddressBookRef& addressBook);
long ABAddressBookGetGroupCount(const ABAddressBookRef& addressBook);
ABRecordRef ABAddressBookGetGroupWithRecordID(const ABAddressBookRef& addressBook, ABRecordID recordID);

// The callback runs on the main run loop after another handle on the same
// file, or another program, has saved; info is null.
void ABAddressBookRegisterExternalChangeCallback(const ABAddressBookRef& addressBook,
                                                 ABExternalChangeCallback callback, void* context);
void ABAddressBookUnregisterExternalChangeCallback(const ABAddressBookRef& addressBook,
                                                   ABExternalChangeCallback callback, void* context);

}  // namespace pv
