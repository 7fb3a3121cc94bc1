// The account meta of the most recent outgoing call (the stack allows one
// call at a time). The dial writes it on the main thread before the INVITE
// exists; the call-state callback reads it on the stack's thread.
#pragma once

#include <string>
#include <string_view>

namespace pv::outgoing_meta {
void set(std::string_view meta);
std::string get();
}  // namespace pv::outgoing_meta
