// The microblog posts that invite mutual followers: the chosen people's
// @-mentions packed into as few posts as fit, each post the mentions, one
// blank and the invitation text, within the service's 140 characters
// (counted in UTF-16 units, the blank included). A name too long for any post still gets one of
// its own; an invitation text of more than 140 characters never splits.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pv {

struct InvitationBatches {
    std::vector<std::string> posts;
    // The invited people's user ids, in order, each mentioned once.
    std::vector<std::string> uids;
};

// chosen: (user id, screen name) in the order chosen; people without a
// screen name are neither mentioned nor counted.
InvitationBatches invitationBatches(const std::vector<std::pair<std::string, std::string>>& chosen,
                                    const std::string& invitationText);

}  // namespace pv
