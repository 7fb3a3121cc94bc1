/*
 * Keeps one credential per protection space in a list guarded by a mutex. Lookups and replacements
 * search the list in order, comparing spaces with ==.
 */
#include "platform/network/credential_storage.h"

#include <algorithm>

namespace pv {

UrlCredentialStorage& UrlCredentialStorage::shared() {
    // The store is allocated once and never deleted, so it outlives every caller, static objects
    // included.
    static auto* storage = new UrlCredentialStorage;
    return *storage;
}

std::optional<UrlCredential> UrlCredentialStorage::defaultCredential(const ProtectionSpace& space) const {
    std::lock_guard lock(mutex_);
    for (const auto& [s, c] : entries_)
        if (s == space) return c;
    return std::nullopt;
}

void UrlCredentialStorage::setDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space) {
    std::lock_guard lock(mutex_);
    for (auto& [s, c] : entries_) {
        if (s == space) {
            c = credential;
            return;
        }
    }
    // A space is appended only when no existing entry matched it, so each space has at most one
    // entry.
    entries_.emplace_back(space, credential);
}

void UrlCredentialStorage::removeCredential(const ProtectionSpace& space) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == space; }),
                   entries_.end());
}

void UrlCredentialStorage::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace pv
