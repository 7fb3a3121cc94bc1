/*
 * Tracks one process-wide first responder through a raw pointer. becomeFirstResponder asks the
 * current holder to resign first and fails if it refuses. The destructor clears the pointer so it
 * never refers to a destroyed responder.
 */
#include "ui/views/responder.h"

namespace pv {

namespace {
UIResponder* firstResponder = nullptr;
}

UIResponder::~UIResponder() {
    if (firstResponder == this) firstResponder = nullptr;
}

UIResponder* UIResponder::current() { return firstResponder; }
void UIResponder::setCurrent(UIResponder* r) { firstResponder = r; }

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    // A holder whose resignFirstResponder override returns false keeps the role, and the caller
    // gets false; the base version always agrees.
    if (firstResponder && firstResponder != this && !firstResponder->resignFirstResponder()) return false;
    firstResponder = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (firstResponder == this) firstResponder = nullptr;
    return true;
}

}  // namespace pv
