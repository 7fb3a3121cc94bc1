// The twelve-key keypad of the dial pad and the in-call screen: a control
// that draws a keypad image, finds the key under a finger, shows it pressed,
// clicks, turns a held "0" into "+" and a held "*" into ",", and reports
// every key to its delegate.
#pragma once

#include <memory>

#include "core/run_loop.h"
#include "ui/graphics/image.h"
#include "ui/views/control.h"

namespace pv {

class PhonePad;

// Every operation is optional: the defaults do nothing.
class PhonePadDelegate {
public:
    virtual ~PhonePadDelegate() = default;
    virtual void phonePadAppendString(PhonePad&, const std::string& /*key*/) {}
    virtual void phonePadReplaceLastDigitWithString(PhonePad&, const std::string& /*replacement*/) {}
    virtual void phonePadKeyDown(PhonePad&, char /*key*/) {}
    virtual void phonePadKeyUp(PhonePad&, char /*key*/) {}
};

class PhonePad : public UIControl {
public:
    explicit PhonePad(const CGRect& frame);
    ~PhonePad() override;
    std::string className() const override { return "PhonePad"; }

    // Keys 1 to 12 row by row ("1".."9", "*", "0", "#"); 0 is no key.
    static constexpr int kNoKey = 0;
    static std::string keyString(int key);
    static char keyCharacter(int key);
    // The key that types the character; kNoKey for any other.
    static int keyForCharacter(char character);

    virtual UIImagePtr keypadImage();
    virtual UIImagePtr pressedImage();
    void setPlaysSounds(bool on) { soundsActivated_ = on; }
    bool playsSounds() const { return soundsActivated_; }
    PhonePadDelegate* delegate() const { return delegate_; }
    void setDelegate(PhonePadDelegate* d) { delegate_ = d; }
    int downKey() const { return downKey_; }

    int keyForPoint(CGPoint point);
    CGRect rectForKey(int key) const;
    void drawRect(const CGRect& rect) override;
    void setNeedsDisplayForKey(int key);
    void playSoundForKey(int key);

    void handleKeyDown(UIEvent* event);
    void handleKeyUp(UIEvent* event);
    // A key typed on the keyboard: pressed and released at once, with the
    // same click and reports as a tap on it.
    void pressKey(int key);
    void handleKeyPressAndHold();
    void cancelTrackingWithEvent(UIEvent* event) override;

protected:
    void describe(Dictionary& out) const override;
    // Where the keypad image's top-left corner sits in the bounds.
    CGPoint imageOrigin();

    UIImagePtr keypadImage_, pressedImage_;
    double topHeight_ = 58, midHeight_ = 56, bottomHeight_ = 59;
    double leftWidth_ = 95, midWidth_ = 92, rightWidth_ = 93;

private:
    void keyDown(int key);
    void keyUp();

    PhonePadDelegate* delegate_ = nullptr;
    int downKey_ = kNoKey;
    bool soundsActivated_ = false;
    std::shared_ptr<Timer> holdTimer_;
};

// The dial pad's keypad: its own images and geometry, opaque.
class DialerPhonePad : public PhonePad {
public:
    explicit DialerPhonePad(const CGRect& frame);
    std::string className() const override { return "DialerPhonePad"; }
    UIImagePtr keypadImage() override;
    UIImagePtr pressedImage() override;
};

}  // namespace pv
