// Who asks the user for a place's credentials. One request at a time asks
// for a place (a proxy, or a realm of a server); the requests it challenges
// meanwhile wait until that question is settled (the answer was accepted,
// or the asker gave up) and then look again for what the asker kept in the
// session. Two requests that both missed the session store therefore never
// both ask, however the user's answer and their challenges interleave.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/authentication_flow.h"

namespace pv {

struct CredentialPlace {
    AuthTarget target = AuthTarget::Server;
    std::string host;
    int port = 0;
    std::string scheme;  // a server's; empty for a proxy
    std::optional<std::string> realm;
    bool operator==(const CredentialPlace&) const = default;
};

class CredentialQuestions {
public:
    // Whether the asker may ask now: nobody else asks for the place, and the
    // asker holds its question from now on. Otherwise the asker waits, and
    // woken is called (on the thread that settles the question) once it is
    // settled.
    bool ask(const CredentialPlace& place, const void* asker, std::function<void()> woken);
    // The asker's question of the target is settled: the credentials it was
    // given were accepted (its answer was not that target's challenge).
    void settle(const void* asker, AuthTarget target);
    // The asker has ended: what it asked is settled, and it waits for nothing.
    void forget(const void* asker);

private:
    struct Question {
        CredentialPlace place;
        const void* asker = nullptr;
        std::vector<std::pair<const void*, std::function<void()>>> waiting;
    };
    // Closes the questions the test picks and wakes their waiting askers,
    // outside the lock (they may ask again at once).
    template <class Pick>
    void close(Pick pick);

    std::mutex mutex_;  // the open questions
    std::vector<Question> open_;
};

}  // namespace pv
