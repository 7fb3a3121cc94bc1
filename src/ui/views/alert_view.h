// Alerts and action sheets: modal panels of buttons. Showing one puts it on
// top of the key window (or of the given view's window); answering it tells
// the delegate clickedButtonAtIndex, then willDismiss, takes it out of the
// view tree, then tells didDismiss.
#pragma once

#include <vector>

#include "ui/views/button.h"
#include "ui/views/label.h"
#include "ui/views/scroll_view.h"

namespace pv {

class UIAlertView;
class UIActionSheet;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView&, int) {}
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView&, int) {}
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView&, int) {}
};

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet&, int) {}
    virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet&, int) {}
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet&, int) {}
};

// What alerts and sheets share: a title, buttons and the dismissal order.
class UIModalPanel : public UIView {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); setNeedsLayout(); }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int i) const;
    int addButtonWithTitle(const std::string& title);
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int i) { cancelIndex_ = i; }
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(int index, bool animated);
    // Panels on screen, oldest first.
    static std::vector<std::shared_ptr<UIModalPanel>> visiblePanels();
    // The newest panel a person sees on top, which takes every touch and
    // key; null when there is none or a screen presented later covers it.
    static std::shared_ptr<UIModalPanel> frontPanel();
    // No touch could reach it: views drawn after it take every point of it.
    bool isCovered() const;
    void layoutSubviews() override;

protected:
    explicit UIModalPanel(std::string title);
    void present(UIView* host);
    // Where the panel goes in its host's bounds (centred by default).
    virtual CGRect placementIn(const CGRect& hostBounds) const;
    // Text under the title (an alert's message).
    virtual std::string bodyText() const { return {}; }
    // Buttons side by side (two of them in an alert) or one per row.
    virtual bool buttonsSideBySide() const { return false; }
    // The tallest the panel may be on its screen; a taller one scrolls.
    virtual double maximumHeight() const;
    virtual void clicked(int index) = 0;
    virtual void willDismiss(int index) = 0;
    virtual void didDismiss(int index) = 0;
    void describe(Dictionary& out) const override;

    std::string title_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    bool visible_ = false;

private:
    UIViewPtr makeButton(int index, const CGRect& frame);
    // The title and message from the top y, into the view (or only
    // measured when there is none); returns the y under them.
    double addTexts(UIView* into, double y);
    // The list of a panel too tall for the screen, or null.
    UIScrollView* scrollingList() const;
};

// The alert or sheet whose title, message or button the view is, directly
// or inside the list of a panel too tall for the screen; null otherwise.
UIModalPanel* panelHolding(const UIView& view);

class UIAlertView : public UIModalPanel {
public:
    UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    std::string className() const override { return "UIAlertView"; }
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); setNeedsLayout(); }
    UIAlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIAlertViewDelegate* d) { delegate_ = d; }
    int firstOtherButtonIndex() const { return cancelIndex_ >= 0 ? (numberOfButtons() > 1 ? 1 : -1) : (numberOfButtons() ? 0 : -1); }
    void show();

protected:
    std::string bodyText() const override { return message_; }
    bool buttonsSideBySide() const override { return numberOfButtons() == 2; }
    void clicked(int i) override;
    void willDismiss(int i) override;
    void didDismiss(int i) override;
    void describe(Dictionary& out) const override;

private:
    std::string message_;
    UIAlertViewDelegate* delegate_;
};

enum class UIActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

class UIActionSheet : public UIModalPanel {
public:
    UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::optional<std::string> cancelButtonTitle,
                  std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});
    std::string className() const override { return "UIActionSheet"; }
    UIActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(UIActionSheetDelegate* d) { delegate_ = d; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int firstOtherButtonIndex() const { return firstOther_; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle s) { style_ = s; }
    void showInView(UIView* view);
    void showFromTabBar(UIView* tabBar);
    void showFromToolbar(UIView* toolbar);
    // Where it was shown from: "view", "tabBar" or "toolbar".
    const std::string& shownFrom() const { return shownFrom_; }

protected:
    // At the bottom of the screen, its full width.
    CGRect placementIn(const CGRect& hostBounds) const override;
    // Up to the status bar.
    double maximumHeight() const override;
    void clicked(int i) override;
    void willDismiss(int i) override;
    void didDismiss(int i) override;
    void describe(Dictionary& out) const override;

private:
    UIActionSheetDelegate* delegate_;
    int destructiveIndex_ = -1, firstOther_ = -1;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
    std::string shownFrom_;
};

}  // namespace pv
