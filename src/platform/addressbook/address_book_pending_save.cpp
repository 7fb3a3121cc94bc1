/*
 * Runs one save of a handle from the main loop: start makes the first try at once, and attempt
 * tries again on a one-shot main-loop timer while ABAddressBookTrySave answers Busy. A non-empty
 * answer_ is the waiting flag, so cancel, the destructor and finish all stop further tries.
 */
#include "platform/addressbook/address_book_pending_save.h"

#include <algorithm>

namespace pv {

std::shared_ptr<ABPendingSave> ABPendingSave::start(ABAddressBookRef book, Answer answer) {
    return start(std::move(book), std::move(answer), RunLoop::main().now() + kWait);
}

std::shared_ptr<ABPendingSave> ABPendingSave::start(ABAddressBookRef book, Answer answer,
                                                    RunLoop::Clock::time_point deadline) {
    std::shared_ptr<ABPendingSave> save(new ABPendingSave(std::move(book), std::move(answer), deadline));
    save->attempt();
    return save;
}

ABPendingSave::ABPendingSave(ABAddressBookRef book, Answer answer, RunLoop::Clock::time_point deadline)
    : book_(std::move(book)), answer_(std::move(answer)), deadline_(deadline) {}

ABPendingSave::~ABPendingSave() { cancel(); }

void ABPendingSave::cancel() {
    answer_ = nullptr;
    if (retry_) retry_->invalidate();
    retry_.reset();
}

void ABPendingSave::attempt() {
    if (!answer_) return;
    Error failure;
    switch (ABAddressBookTrySave(book_, &failure)) {
    case ABSaveAttempt::Saved: finish(true, {}); return;
    case ABSaveAttempt::Failed: finish(false, failure); return;
    case ABSaveAttempt::Busy: break;
    }
    // The deadline is checked after the try, so a deadline already past still gets one try; that
    // try's Busy error is the answer.
    if (RunLoop::main().now() >= deadline_) {
        finish(false, failure);
        return;
    }
    // The holder is mostly done within milliseconds; a long hold is looked
    // at ten times a second.
    const auto pause = std::chrono::milliseconds(std::min(10 << std::min(tries_++, 4), 100));
    retry_ = Timer::scheduled(RunLoop::main(), pause, false, [weak = weak_from_this()](Timer&) {
        if (auto self = weak.lock()) self->attempt();
    });
}

void ABPendingSave::finish(bool saved, const Error& failure) {
    // keep holds this save alive while the answer runs, since the answer may drop the last outside
    // reference.
    const auto keep = shared_from_this();
    const Answer answer = std::move(answer_);
    cancel();
    answer(saved, failure);
}

}  // namespace pv
