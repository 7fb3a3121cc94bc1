#include "ui/input/key_input.h"

#include <functional>

#include "core/text.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/services/application.h"
#include "ui/views/alert_view.h"
#include "ui/views/text_field.h"
#include "ui/views/text_view.h"
#include "ui/views/window.h"

namespace pv {

namespace {

UIResponder* firstResponder() { return UIResponder::current(); }

// Typed text without control characters (those are keys of their own).
std::string printable(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8)
        if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
    return out;
}

void replaceSelection(UITextView& view, const std::string& replacement, bool deleteBackward) {
    std::u16string u = text::utf8ToUtf16(view.text());
    NSRange r = view.selectedRange();
    if (deleteBackward && r.length == 0) {
        if (r.location == 0) return;
        r.location -= 1;
        r.length = 1;
    }
    const std::u16string inserted = text::utf8ToUtf16(replacement);
    u.replace(r.location, r.length, inserted);
    view.setText(text::utf16ToUtf8(u));
    view.setSelectedRange({r.location + inserted.size(), 0});
}

bool visible(const UIView& v) { return v.isVisibleInTree(); }

// The last visible navigation bar in drawing order: the one on top.
UINavigationBar* frontNavigationBar(UIView& root) {
    UINavigationBar* found = nullptr;
    std::function<void(UIView&)> walk = [&](UIView& v) {
        if (v.isHidden() || v.alpha() < 0.01) return;
        if (auto* bar = dynamic_cast<UINavigationBar*>(&v)) found = bar;
        for (auto& child : v.subviews()) walk(*child);
    };
    walk(root);
    return found;
}

}  // namespace

bool KeyInput::type(const std::string& utf8) {
    const std::string text = printable(utf8);
    if (text.empty()) return false;
    if (auto* field = dynamic_cast<UITextField*>(firstResponder())) {
        field->insertText(text);
        return true;
    }
    if (auto* view = dynamic_cast<UITextView*>(firstResponder()); view && view->isEditable()) {
        replaceSelection(*view, text, false);
        return true;
    }
    return false;
}

bool KeyInput::backspace() {
    if (auto* field = dynamic_cast<UITextField*>(firstResponder())) {
        field->deleteBackward();
        return true;
    }
    if (auto* view = dynamic_cast<UITextView*>(firstResponder()); view && view->isEditable()) {
        replaceSelection(*view, "", true);
        return true;
    }
    return false;
}

bool KeyInput::enter() {
    if (auto* field = dynamic_cast<UITextField*>(firstResponder())) {
        UIViewPtr keep = field->sharedPtr();
        field->pressReturn();
        return true;
    }
    if (auto* view = dynamic_cast<UITextView*>(firstResponder()); view && view->isEditable()) {
        replaceSelection(*view, "\n", false);
        return true;
    }
    return false;
}

bool KeyInput::back() {
    auto panels = UIModalPanel::visiblePanels();
    if (!panels.empty()) {
        auto panel = panels.back();
        if (panel->cancelButtonIndex() < 0) return false;
        panel->dismissWithClickedButtonIndex(panel->cancelButtonIndex(), true);
        return true;
    }
    if (auto* responder = firstResponder()) {
        if (responder->resignFirstResponder()) return true;
    }
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    if (!window) return false;
    UIViewPtr keep = window->sharedPtr();
    window->layoutIfNeeded();
    UINavigationBar* bar = frontNavigationBar(*window);
    if (!bar) return false;
    for (auto& child : bar->subviews()) {
        auto* button = dynamic_cast<UIButton*>(child.get());
        if (button && child->stringTag() == "back" && visible(*child) && button->isEnabled()) {
            UIViewPtr hold = child;
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
            return true;
        }
    }
    return false;
}

}  // namespace pv
