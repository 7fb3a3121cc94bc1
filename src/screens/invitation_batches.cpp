#include "screens/invitation_batches.h"

#include "core/text.h"

namespace pv {

namespace {

std::size_t utf16Length(const std::string& s) { return text::utf8ToUtf16(s).size(); }

constexpr std::size_t kPostLength = 140;

}  // namespace

InvitationBatches invitationBatches(const std::vector<std::pair<std::string, std::string>>& chosen,
                                    const std::string& invitationText) {
    // The blank between the mentions and the text counts too. Unsigned on
    // purpose: a text longer than a post leaves room for everything.
    const std::size_t limit = kPostLength - utf16Length(invitationText) - 1;
    InvitationBatches out;
    std::vector<std::string> batches;
    std::string current;
    for (const auto& [uid, name] : chosen) {
        const std::string previous = current;
        if (name.empty()) continue;
        out.uids.push_back(uid);
        current += "//@" + name;
        if (utf16Length(current) > limit && !previous.empty()) {
            batches.push_back(previous);
            current = "//@" + name;
        }
    }
    if (!current.empty()) batches.push_back(current);
    for (const auto& batch : batches) out.posts.push_back(batch + " " + invitationText);
    return out;
}

}  // namespace pv
