/*
 * Keeps the open credential questions under mutex_. ask opens one question per place or queues the
 * caller's wake-up. settle and forget close questions, calling their queued wake-ups after
 * unlocking.
 */
#include "http/credential_questions.h"

#include <algorithm>

namespace pv {

bool CredentialQuestions::ask(const CredentialPlace& place, const void* asker, std::function<void()> woken) {
    std::lock_guard lock(mutex_);
    for (auto& q : open_) {
        if (!(q.place == place)) continue;
        // The holder asking again keeps its own question.
        if (q.asker == asker) return true;
        q.waiting.emplace_back(asker, std::move(woken));
        return false;
    }
    // No question for this place yet, so the asker opens and holds it.
    open_.push_back({place, asker, {}});
    return true;
}

template <class Pick>
void CredentialQuestions::close(Pick pick) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        for (auto it = open_.begin(); it != open_.end();) {
            if (!pick(*it)) {
                ++it;
                continue;
            }
            for (auto& [waiter, woken] : it->waiting) wake.push_back(std::move(woken));
            it = open_.erase(it);
        }
    }
    for (auto& w : wake) w();
}

void CredentialQuestions::settle(const void* asker, AuthTarget target) {
    close([&](const Question& q) { return q.asker == asker && q.place.target == target; });
}

void CredentialQuestions::forget(const void* asker) {
    {
        std::lock_guard lock(mutex_);
        // The asker is taken off every waiting list first, so it is not woken for questions it no
        // longer waits on.
        for (auto& q : open_) std::erase_if(q.waiting, [&](const auto& w) { return w.first == asker; });
    }
    close([&](const Question& q) { return q.asker == asker; });
}

}  // namespace pv
