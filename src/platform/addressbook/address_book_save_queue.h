// Changes to one address-book handle, made and saved one at a time, each
// with its own answer. A change is made on the handle only when the one
// before it has been saved or dropped: a save the book did not take then
// reverts the handle to what is stored without taking a later change with
// it, and no save answers for a change that is not yet in the handle. Each
// change waits for the book, as ABPendingSave does, from when it was asked
// for. Main loop only.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/addressbook/address_book_pending_save.h"

namespace pv {

class ABSaveQueue : public std::enable_shared_from_this<ABSaveQueue> {
public:
    // Makes the change on the handle; false, with the error filled, when it
    // cannot be made.
    using Change = std::function<bool(const ABAddressBookRef& book, Error* error)>;

    static std::shared_ptr<ABSaveQueue> create(ABAddressBookRef book);
    ABSaveQueue(const ABSaveQueue&) = delete;
    ABSaveQueue& operator=(const ABSaveQueue&) = delete;

    const ABAddressBookRef& addressBook() const { return book_; }
    // The answer may come before this returns, when nothing is ahead of
    // the change and its first try settles it.
    void add(Change change, ABPendingSave::Answer answer);
    bool isWaiting() const { return save_ && save_->isWaiting(); }

private:
    explicit ABSaveQueue(ABAddressBookRef book) : book_(std::move(book)) {}
    struct Queued {
        Change change;
        ABPendingSave::Answer answer;
        RunLoop::Clock::time_point deadline;
    };
    void startNext();
    void answered(const ABPendingSave::Answer& answer, bool saved, const Error& failure);

    ABAddressBookRef book_;
    std::deque<Queued> queued_;
    std::shared_ptr<ABPendingSave> save_;
    bool starting_ = false;
};

}  // namespace pv
