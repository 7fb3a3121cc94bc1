#include "support/ui/ui_driver.h"

#include <algorithm>
#include <chrono>

#include "core/run_loop.h"
#include "ui/controllers/bar_items.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/services/application.h"
#include "platform/audio/audio_session.h"
#include "platform/services/device.h"
#include "platform/audio/system_sound.h"
#include "ui/views/button.h"
#include "ui/views/label.h"

namespace pv::test {

namespace {

std::unique_ptr<UITouch> activeTouch;
std::vector<SentTextMessage> sentTexts;
double clock = 1000;

void send(UIView& view, UITouchPhase phase, CGPoint p) {
    UIWindow* w = view.window();
    CGPoint inWindow = view.convertPointToView(p, nullptr);
    if (!activeTouch || phase == UITouchPhase::Began) {
        activeTouch = std::make_unique<UITouch>();
        activeTouch->previousWindowLocation = inWindow;
    } else {
        activeTouch->previousWindowLocation = activeTouch->windowLocation;
    }
    activeTouch->phase = phase;
    activeTouch->windowLocation = inWindow;
    activeTouch->timestamp = (clock += 0.05);
    UIEvent event;
    event.touches = {activeTouch.get()};
    event.timestamp = activeTouch->timestamp;
    if (w) {
        w->sendEvent(event);
    } else {
        // A view outside any window gets the touch directly.
        if (phase == UITouchPhase::Began) activeTouch->view = &view;
        std::vector<UITouch*> one{activeTouch.get()};
        UIViewPtr keep = view.sharedPtr();
        if (phase == UITouchPhase::Began) view.touchesBegan(one, event);
        else if (phase == UITouchPhase::Ended) view.touchesEnded(one, event);
        else if (phase == UITouchPhase::Cancelled) view.touchesCancelled(one, event);
        else view.touchesMoved(one, event);
    }
    if (phase == UITouchPhase::Ended || phase == UITouchPhase::Cancelled) activeTouch.reset();
}

bool shown(UIView& v) { return !v.isHidden() && v.alpha() >= 0.01; }

void collect(UIView& v, const std::function<bool(UIView&)>& match, std::vector<UIView*>& out) {
    if (!shown(v)) return;
    if (match(v)) out.push_back(&v);
    auto children = v.subviews();
    for (auto& c : children) collect(*c, match, out);
}

}  // namespace

UIHarness::UIHarness() {
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    AudioSession::shared().reset();
    clearPlayedSystemSounds();
    allowTextMessages();
    for (auto& p : UIModalPanel::visiblePanels()) p->dismissWithClickedButtonIndex(-1, false);
    RunLoop::main().useVirtualClock(true);
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window_->makeKeyAndVisible();
}

UIHarness::~UIHarness() {
    for (auto& p : UIModalPanel::visiblePanels()) p->dismissWithClickedButtonIndex(-1, false);
    if (UIResponder::current()) UIResponder::current()->resignFirstResponder();
    window_->setRootViewController(nullptr);
    window_.reset();
    RunLoop::main().poll();
    RunLoop::main().useVirtualClock(false);
    UIApplication::sharedApplication().reset();
    MFMessageComposeViewController::setMessageSender(nullptr);
}

void UIHarness::show(const UIViewControllerPtr& controller) {
    window_->setRootViewController(controller);
    settle();
}

void UIHarness::advance(double seconds) {
    RunLoop::main().advance(std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(seconds)));
    window_->layoutIfNeeded();
}

void UIHarness::settle() {
    RunLoop::main().poll();
    window_->layoutIfNeeded();
}

std::string visibleText(UIView& v) {
    if (auto* l = dynamic_cast<UILabel*>(&v)) return l->text();
    if (auto* b = dynamic_cast<UIButton*>(&v)) return b->currentTitle();
    if (auto* f = dynamic_cast<UITextField*>(&v)) return f->text().empty() ? f->placeholder() : f->text();
    if (auto* c = dynamic_cast<UITableViewCell*>(&v)) return c->textLabel()->text();
    return {};
}

std::vector<UIView*> findAll(UIView& root, const std::function<bool(UIView&)>& match) {
    root.layoutIfNeeded();
    std::vector<UIView*> out;
    collect(root, match, out);
    return out;
}

static UIView* last(std::vector<UIView*> all) { return all.empty() ? nullptr : all.back(); }

UIView* findByText(UIView& root, const std::string& text) {
    return last(findAll(root, [&](UIView& v) { return !dynamic_cast<UITableViewCell*>(&v) && visibleText(v) == text; }));
}
UIView* findById(UIView& root, const std::string& id) {
    return last(findAll(root, [&](UIView& v) { return v.stringTag() == id; }));
}
UIView* findByTag(UIView& root, int tag) {
    return last(findAll(root, [&](UIView& v) { return v.tag() == tag; }));
}
UIView* findByAccessibilityLabel(UIView& root, const std::string& label) {
    return last(findAll(root, [&](UIView& v) { return v.accessibilityLabel() == label; }));
}
UIView* findByImage(UIView& root, const std::string& name) {
    return last(findAll(root, [&](UIView& v) {
        if (auto* i = dynamic_cast<UIImageView*>(&v)) return i->displayedImage() && i->displayedImage()->name() == name;
        if (auto* b = dynamic_cast<UIButton*>(&v)) {
            auto img = b->currentImage(), bg = b->currentBackgroundImage();
            return (img && img->name() == name) || (bg && bg->name() == name);
        }
        return false;
    }));
}

void touchDown(UIView& view, CGPoint p) { send(view, UITouchPhase::Began, p); }
void touchUp(UIView& view, CGPoint p) { send(view, UITouchPhase::Ended, p); }

void tapAt(UIView& view, CGPoint p) {
    UIViewPtr keep = view.sharedPtr();
    touchDown(view, p);
    touchUp(view, p);
}

void tap(UIView& view) {
    CGRect b = view.bounds();
    tapAt(view, {b.midX(), b.midY()});
}

void hold(UIHarness& h, UIView& view, CGPoint p, double seconds) {
    UIViewPtr keep = view.sharedPtr();
    touchDown(view, p);
    h.advance(seconds);
    touchUp(view, p);
}

bool tapText(UIView& root, const std::string& text) {
    UIView* v = findByText(root, text);
    if (!v) return false;
    // A label inside a control: the tap goes to the control.
    tap(*v);
    return true;
}

void typeText(UITextField& field, const std::string& text) {
    if (!field.isEditing()) field.becomeFirstResponder();
    field.insertText(text);
}

UITableViewCellPtr cellAt(UITableView& table, int section, int row) {
    NSIndexPath p = NSIndexPath::indexPathForRow(row, section);
    table.layoutIfNeeded();
    if (!table.cellForRowAtIndexPath(p)) table.scrollToRowAtIndexPath(p, UITableViewScrollPosition::None, false);
    table.layoutIfNeeded();
    return table.cellForRowAtIndexPath(p);
}

std::vector<std::string> rowTexts(UITableView& table, int section) {
    std::vector<std::string> out;
    table.layoutIfNeeded();
    for (int s = 0; s < table.numberOfSections(); ++s) {
        if (section >= 0 && s != section) continue;
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            auto c = cellAt(table, s, r);
            out.push_back(c ? c->textLabel()->text() : std::string());
        }
    }
    return out;
}

void tapRow(UITableView& table, int section, int row) {
    auto c = cellAt(table, section, row);
    if (!c) return;
    CGRect b = c->bounds();
    // Tap on the cell's left side, away from accessory buttons.
    tapAt(*c, {std::min(15.0, b.width() / 2), b.midY()});
}

void tapAccessory(UITableView& table, int section, int row) {
    auto c = cellAt(table, section, row);
    if (!c) return;
    if (UIView* b = findById(*c, "accessoryButton")) tap(*b);
    else if (c->accessoryView()) tap(*c->accessoryView());
}

static void gather(UIViewController* c, std::vector<UIViewController*>& out) {
    if (!c || std::find(out.begin(), out.end(), c) != out.end()) return;
    out.push_back(c);
    if (auto* nav = dynamic_cast<UINavigationController*>(c))
        for (auto& child : nav->viewControllers()) gather(child.get(), out);
    if (auto* tabs = dynamic_cast<UITabBarController*>(c))
        for (auto& child : tabs->viewControllers()) gather(child.get(), out);
    gather(c->modalViewController().get(), out);
}

std::vector<UIViewController*> allControllers(UIWindow& window) {
    std::vector<UIViewController*> out;
    gather(window.rootViewController().get(), out);
    return out;
}

void allowTextMessages(bool accepted) {
    sentTexts.clear();
    MFMessageComposeViewController::setMessageSender(
        [accepted](const std::vector<std::string>& recipients, const std::string& body) {
            if (accepted) sentTexts.push_back({recipients, body});
            return accepted;
        });
}

void forbidTextMessages() { MFMessageComposeViewController::setMessageSender(nullptr); }

const std::vector<SentTextMessage>& sentTextMessages() { return sentTexts; }

bool finishComposer(UIWindow& window, MessageComposeResult result) {
    auto composer = presented<MFMessageComposeViewController>(window);
    if (!composer) return false;
    switch (result) {
        case MessageComposeResultSent: {
            const auto& send = composer->topViewController()->navigationItem().rightBarButtonItem();
            return tapText(*composer->view(), send->displayTitle());
        }
        case MessageComposeResultCancelled: return tapText(*composer->view(), "Cancel");
        case MessageComposeResultFailed: composer->finishWithResult(result); return true;
    }
    return false;
}

std::vector<std::shared_ptr<UIModalPanel>> visiblePanels() { return UIModalPanel::visiblePanels(); }

std::shared_ptr<UIAlertView> topAlert() {
    auto all = visiblePanels();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<UIAlertView>(*it)) return a;
    return nullptr;
}

std::shared_ptr<UIActionSheet> topActionSheet() {
    auto all = visiblePanels();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto a = std::dynamic_pointer_cast<UIActionSheet>(*it)) return a;
    return nullptr;
}

bool answerPanel(int index) {
    auto all = visiblePanels();
    if (all.empty() || index < 0 || index >= all.back()->numberOfButtons()) return false;
    auto panel = all.back();
    panel->layoutIfNeeded();
    if (UIView* b = findByTag(*panel, index); b && dynamic_cast<UIButton*>(b)) tap(*b);
    else panel->dismissWithClickedButtonIndex(index, true);
    return true;
}

bool answerPanel(const std::string& title) {
    auto all = visiblePanels();
    if (all.empty()) return false;
    for (int i = 0; i < all.back()->numberOfButtons(); ++i)
        if (all.back()->buttonTitleAtIndex(i) == title) return answerPanel(i);
    return false;
}

}  // namespace pv::test
