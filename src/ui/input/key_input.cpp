#include "ui/input/key_input.h"

#include <functional>

#include "core/text.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/search_display_controller.h"
#include "ui/input/input_reach.h"
#include "ui/input/pasted_text.h"
#include "ui/services/application.h"
#include "ui/views/alert_view.h"
#include "ui/views/text_input.h"
#include "ui/views/window.h"

namespace pv {

namespace {

// The field or text view being edited, while a touch could reach it: one
// left editing beneath an alert, a sheet, a later screen or an overlay
// hears no keys, as it takes no taps. Judged on the window as it is drawn.
UIView* reachableEditor() {
    if (UIWindow* window = UIApplication::sharedApplication().keyWindow()) window->layoutIfNeeded();
    auto* view = dynamic_cast<UIView*>(UIResponder::current());
    return view && reachableByInput(*view) ? view : nullptr;
}

// Typed text without control characters (those are keys of their own).
std::string printable(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8)
        if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
    return out;
}


// The last visible view of the type in drawing order: the one on top.
template <class T>
T* frontMost(UIView& root, const std::function<bool(T&)>& wanted = [](T&) { return true; }) {
    T* found = nullptr;
    std::function<void(UIView&)> walk = [&](UIView& v) {
        if (v.isHidden() || v.alpha() < 0.01) return;
        if (auto* t = dynamic_cast<T*>(&v); t && wanted(*t)) found = t;
        for (auto& child : v.subviews()) walk(*child);
    };
    walk(root);
    return found;
}

// The view of the screen drawn on top, whoever presented it: the bars
// found for the back key are its own, not those of a screen it covers.
UIView* frontLayer(UIWindow& window) {
    UIViewController* c = frontLayerController(window);
    return c && c->isViewLoaded() ? c->view().get() : &window;
}

// Keys nothing is editing for go to the screen on top, when a touch could
// reach it: not past an alert, a sheet or an overlay.
bool offerToScreen(const UIKeyPress& key) {
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    UIViewController* screen = window ? frontScreen(*window) : nullptr;
    if (!screen || !screen->isViewLoaded() || !reachableByInput(*screen->view())) return false;
    auto keep = screen->shared_from_this();
    return screen->keyPressed(key);
}

// What the back key presses on a bar: its back button, else the Cancel that
// a screen which edits or picks shows in its place or opposite it.
UIButton* backKeyButton(UINavigationBar& bar) {
    const auto shown = [&bar](const std::string& place) -> UIButton* {
        for (auto& child : bar.subviews()) {
            auto* button = dynamic_cast<UIButton*>(child.get());
            if (button && child->stringTag() == place && reachableByInput(*child) && button->isEnabled()) return button;
        }
        return nullptr;
    };
    if (UIButton* back = shown("back")) return back;
    const UINavigationItem* top = bar.topItem();
    if (!top) return nullptr;
    const auto cancels = [](const UIBarButtonItemPtr& item) {
        return item && item->systemItem() == UIBarButtonSystemItem::Cancel;
    };
    if (cancels(top->leftBarButtonItem()))
        if (UIButton* cancel = shown("left")) return cancel;
    if (cancels(top->rightBarButtonItem())) return shown("right");
    return nullptr;
}

void press(UIButton& button) {
    UIViewPtr hold = button.sharedPtr();
    button.sendActionsForControlEvents(UIControlEventTouchUpInside);
}

}  // namespace

bool KeyInput::type(const std::string& utf8) {
    UIApplication::sharedApplication().noteUserInput();
    const std::string text = printable(utf8);
    if (text.empty()) return false;
    if (UITextInput* input = textInput()) {
        input->insertText(text);
        return true;
    }
    bool used = false;
    for (std::string& character : text::codePoints(text))
        used = offerToScreen({UIKeyPress::Kind::Character, std::move(character)}) || used;
    return used;
}

bool KeyInput::backspace() {
    UIApplication::sharedApplication().noteUserInput();
    if (UITextInput* input = textInput()) {
        input->deleteBackward();
        return true;
    }
    return offerToScreen({UIKeyPress::Kind::Backspace, {}});
}

bool KeyInput::enter() {
    UIApplication::sharedApplication().noteUserInput();
    if (UITextInput* input = textInput()) {
        UIViewPtr keep = dynamic_cast<UIView&>(*input).sharedPtr();
        input->pressReturn();
        return true;
    }
    return offerToScreen({UIKeyPress::Kind::Return, {}});
}

bool KeyInput::back() {
    UIApplication::sharedApplication().noteUserInput();
    if (auto panel = UIModalPanel::frontPanel()) {
        if (panel->cancelButtonIndex() < 0) return false;
        panel->dismissWithClickedButtonIndex(panel->cancelButtonIndex(), true);
        return true;
    }
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    UIViewPtr keep = window ? window->sharedPtr() : nullptr;
    if (window) window->layoutIfNeeded();
    // A search under way ends as its Cancel button ends it.
    UIView* layer = window ? frontLayer(*window) : nullptr;
    const auto cancellable = [](UISearchBar& b) { return b.showsCancelButton() && reachableByInput(b.cancelButton()); };
    if (auto* bar = layer ? frontMost<UISearchBar>(*layer, cancellable) : nullptr) {
        press(bar->cancelButton());
        return true;
    }
    if (UIView* editor = reachableEditor()) {
        if (editor->resignFirstResponder()) return true;
    }
    if (!layer) return false;
    UINavigationBar* bar = frontMost<UINavigationBar>(*layer);
    if (!bar) return false;
    UIButton* button = backKeyButton(*bar);
    if (!button) return false;
    press(*button);
    return true;
}

UITextInput* KeyInput::textInput() const {
    auto* input = dynamic_cast<UITextInput*>(reachableEditor());
    return input && input->isTakingText() ? input : nullptr;
}

bool KeyInput::commitText(const std::string& utf8) {
    UIApplication::sharedApplication().noteUserInput();
    UITextInput* input = textInput();
    if (!input) return false;
    UIViewPtr keep = dynamic_cast<UIView&>(*input).sharedPtr();
    input->unmarkText();
    if (const std::string text = printable(utf8); !text.empty()) input->insertText(text);
    return true;
}

bool KeyInput::composeText(const std::string& utf8, std::size_t caret) {
    UIApplication::sharedApplication().noteUserInput();
    UITextInput* input = textInput();
    if (!input) return false;
    input->setMarkedText(printable(utf8), caret);
    return true;
}

bool KeyInput::paste(const std::string& utf8) {
    UIApplication::sharedApplication().noteUserInput();
    UITextInput* input = textInput();
    if (!input) return false;
    UIViewPtr keep = dynamic_cast<UIView&>(*input).sharedPtr();
    if (const std::string text = pastedText(utf8, input->isMultiLine()); !text.empty()) input->insertText(text);
    return true;
}

}  // namespace pv
