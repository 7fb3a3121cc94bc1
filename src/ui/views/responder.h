// The responder: first-responder status for text input, shared by views and
// view controllers.
#pragma once

namespace pv {

class UIResponder {
public:
    virtual ~UIResponder();
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return current() == this; }

    // The one first responder of the process, or null.
    static UIResponder* current();

protected:
    static void setCurrent(UIResponder* r);
};

}  // namespace pv
