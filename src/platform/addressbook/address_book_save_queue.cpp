#include "platform/addressbook/address_book_save_queue.h"

namespace pv {

std::shared_ptr<ABSaveQueue> ABSaveQueue::create(ABAddressBookRef book) {
    return std::shared_ptr<ABSaveQueue>(new ABSaveQueue(std::move(book)));
}

void ABSaveQueue::add(Change change, ABPendingSave::Answer answer) {
    queued_.push_back({std::move(change), std::move(answer), RunLoop::main().now() + ABPendingSave::kWait});
    if (!isWaiting()) startNext();
}

void ABSaveQueue::startNext() {
    // An answer given at once starts the next change from within this
    // loop, not by calling back into it.
    if (starting_) return;
    starting_ = true;
    const auto keep = shared_from_this();
    while (!queued_.empty() && !isWaiting()) {
        Queued next = std::move(queued_.front());
        queued_.pop_front();
        Error error;
        if (!next.change(book_, &error)) {
            answered(next.answer, false, error);
            continue;
        }
        save_ = ABPendingSave::start(
            book_,
            [weak = weak_from_this(), answer = next.answer](bool saved, const Error& failure) {
                if (auto self = weak.lock()) {
                    self->answered(answer, saved, failure);
                    self->startNext();
                }
            },
            next.deadline);
    }
    starting_ = false;
}

void ABSaveQueue::answered(const ABPendingSave::Answer& answer, bool saved, const Error& failure) {
    // The handle keeps no change the book did not take; no other change is
    // in it yet.
    if (!saved) ABAddressBookRevert(book_);
    answer(saved, failure);
}

}  // namespace pv
