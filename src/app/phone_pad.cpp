/*
 * Turns touches on a keypad image into key numbers 1 to 12 and reports them. On touch-down, the
 * key is found from image geometry held in six width and height fields; it is marked down, its
 * pressed piece is redrawn, its tone plays and the delegate is told. Touch-up reports the release
 * and clears the key. Keys 10 and 11 also start a half-second timer; when it fires, the delegate
 * is asked to replace the last character. DialerPhonePad only swaps the images and geometry.
 */
#include "app/phone_pad.h"

#include <array>
#include <chrono>

#include "ui/graphics/graphics_context.h"
#include "platform/services/bundle.h"
#include "platform/audio/system_sound.h"

namespace pv {

namespace {

// Indexed by key number: slot 0 is empty, so 1 maps to "1" and 10, 11, 12 map to "*", "0", "#".
constexpr const char* kKeyStrings[] = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
constexpr int kKeyCount = 12;
constexpr auto kHoldDelay = std::chrono::milliseconds(500);

// One key-click sound per key, shared by every keypad; 0 until first made.
std::array<SystemSoundID, kKeyCount + 1>& soundTable() {
    // Static and shared: a sound made for one keypad serves all of them, and any keypad's
    // destructor empties the whole table.
    static std::array<SystemSoundID, kKeyCount + 1> table{};
    return table;
}

// Keys 10 and 11 ("*" and "0") have a long-press meaning.
bool replacesOnHold(int key) { return key == 10 || key == 11; }

}  // namespace

std::string PhonePad::keyString(int key) { return key >= 1 && key <= kKeyCount ? kKeyStrings[key] : ""; }

// Out-of-range keys give '\0', which is what keyUp reports for kNoKey.
char PhonePad::keyCharacter(int key) { return key >= 1 && key <= kKeyCount ? kKeyStrings[key][0] : '\0'; }

int PhonePad::keyForCharacter(char character) {
    // The first match wins; '\0' matches nothing because slot 0 is skipped.
    for (int key = 1; key <= kKeyCount; ++key)
        if (kKeyStrings[key][0] == character) return key;
    return kNoKey;
}

PhonePad::PhonePad(const CGRect& frame) : UIControl(frame) {
    setOpaque(false);
    addTarget(UIControlEventTouchDown, [this](UIControl&, UIEvent* e) { handleKeyDown(e); });
    // Both kinds of release end the press, so dragging off the pad still releases the key.
    addTarget(UIControlEventTouchUpInside | UIControlEventTouchUpOutside,
              [this](UIControl&, UIEvent* e) { handleKeyUp(e); });
}

PhonePad::~PhonePad() {
    if (holdTimer_) holdTimer_->invalidate();
    for (SystemSoundID& id : soundTable()) {
        if (id) AudioServicesDisposeSystemSoundID(id);
        id = 0;
    }
}

UIImagePtr PhonePad::keypadImage() {
    if (!keypadImage_) keypadImage_ = UIImage::imageNamed("keypad.png");
    return keypadImage_;
}

UIImagePtr PhonePad::pressedImage() {
    if (!pressedImage_) pressedImage_ = UIImage::imageNamed("keypad_pressed.png");
    return pressedImage_;
}

// Centres the image in the bounds; with no image, the origin is the centre of the bounds.
CGPoint PhonePad::imageOrigin() {
    const UIImagePtr image = keypadImage();
    const CGSize size = image ? image->size() : CGSize{};
    return {(bounds().size.width - size.width) / 2, (bounds().size.height - size.height) / 2};
}

// The key number is the column (1 to 3) plus 3 times the row. With the default geometry, a point
// 100 right of and 60 below the image origin falls in column 2 (95 ≤ 100 < 187) and the second row
// (58 ≤ 60 < 114), giving key 5. Points outside the grid give kNoKey.
int PhonePad::keyForPoint(CGPoint point) {
    const CGPoint origin = imageOrigin();
    const double x = point.x - origin.x, y = point.y - origin.y;
    if (x < 0 || y < 0) return kNoKey;
    int column = 0;
    if (x < leftWidth_)
        column = 1;
    else if (x < leftWidth_ + midWidth_)
        column = 2;
    else if (x < leftWidth_ + midWidth_ + rightWidth_)
        column = 3;
    else
        return kNoKey;
    int rowOffset = 0;
    if (y < topHeight_)
        rowOffset = 0;
    else if (y < topHeight_ + midHeight_)
        rowOffset = 3;
    else if (y < topHeight_ + 2 * midHeight_)
        rowOffset = 6;
    else if (y < topHeight_ + 2 * midHeight_ + bottomHeight_)
        rowOffset = 9;
    else
        return kNoKey;
    return column + rowOffset;
}

// Inverse of keyForPoint, in image coordinates: key % 3 gives the column (0 meaning the right one)
// and (key - 1) / 3 gives the row. With the default sizes, key 12 gives {187, 170, 93, 59}.
CGRect PhonePad::rectForKey(int key) const {
    if (key < 1 || key > kKeyCount) return {};
    double x = 0, width = 0;
    switch (key % 3) {
        case 1: x = 0; width = leftWidth_; break;
        case 2: x = leftWidth_; width = midWidth_; break;
        default: x = leftWidth_ + midWidth_; width = rightWidth_; break;
    }
    double y = 0, height = 0;
    switch ((key - 1) / 3) {
        case 0: y = 0; height = topHeight_; break;
        case 1: y = topHeight_; height = midHeight_; break;
        case 2: y = topHeight_ + midHeight_; height = midHeight_; break;
        default: y = topHeight_ + 2 * midHeight_; height = bottomHeight_; break;
    }
    return {x, y, width, height};
}

// Draws the whole keypad, then copies the down key's rectangle from the pressed image over it.
// That rectangle is offset by the image origin because rectForKey works in image coordinates.
void PhonePad::drawRect(const CGRect&) {
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    const UIImagePtr image = keypadImage();
    if (!context || !image) return;
    const CGPoint origin = imageOrigin();
    context->drawImage(*image, {origin, image->size()});
    if (downKey_ == kNoKey) return;
    if (const UIImagePtr pressed = pressedImage()) {
        const CGRect piece = rectForKey(downKey_);
        context->drawImagePart(*pressed, piece, CGRectOffset(piece, origin.x, origin.y));
    }
}

// The whole view is redrawn; the key is not used.
void PhonePad::setNeedsDisplayForKey(int) { setNeedsDisplay(); }

void PhonePad::playSoundForKey(int key) {
    // Sounds switched off, or an invalid key: no tone.
    if (!soundsActivated_ || key < 1 || key > kKeyCount) return;
    SystemSoundID& id = soundTable()[key];
    if (!id) {
        // The sounds are named dtmf-0 .. dtmf-9, dtmf-s and dtmf-#.
        const char c = keyCharacter(key) == '*' ? 's' : keyCharacter(key);
        const auto path = NSBundle::mainBundle().pathForResource(std::string("dtmf-") + c, "aif");
        // A missing file or a failed creation leaves the slot at 0, so a later press tries again.
        if (!path || AudioServicesCreateSystemSoundID(*path, &id) != 0) {
            id = 0;
            return;
        }
    }
    AudioServicesPlaySystemSound(id);
}

void PhonePad::handleKeyDown(UIEvent* event) {
    if (!event) return;
    // Each touch sets the down key in turn; with several touches, the last one's key stays down.
    for (UITouch* touch : event->touchesForView(this)) keyDown(keyForPoint(touch->locationInView(this)));
}

void PhonePad::handleKeyUp(UIEvent* event) {
    if (!event) return;
    // keyUp clears downKey_, so the loop ends after the first release.
    for (std::size_t i = 0, n = event->touchesForView(this).size(); i < n && downKey_ != kNoKey; ++i) keyUp();
}

void PhonePad::pressKey(int key) {
    // A strong reference keeps the pad alive through the delegate calls made during the press.
    UIViewPtr keep = sharedPtr();
    keyDown(key);
    if (downKey_ != kNoKey) keyUp();
}

void PhonePad::keyDown(int key) {
    // A touch off the keys records kNoKey and does nothing else.
    downKey_ = key;
    if (downKey_ == kNoKey) return;
    setNeedsDisplayForKey(downKey_);
    playSoundForKey(downKey_);
    // The append comes before the hold timer is armed, so a later replacement swaps out the
    // character just appended.
    if (delegate_) delegate_->phonePadAppendString(*this, keyString(downKey_));
    if (replacesOnHold(downKey_)) {
        if (holdTimer_) holdTimer_->invalidate();
        std::weak_ptr<UIView> weak = weak_from_this();
        // One-shot timer; the weak pointer keeps a freed pad from being called.
        holdTimer_ = Timer::scheduled(RunLoop::main(), kHoldDelay, false, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<PhonePad>(weak.lock())) self->handleKeyPressAndHold();
        });
    }
    // The key-down report comes after the append and the timer setup.
    if (delegate_) delegate_->phonePadKeyDown(*this, keyCharacter(downKey_));
}

void PhonePad::keyUp() {
    // Reports the character before cancelTrackingWithEvent clears downKey_.
    if (delegate_) delegate_->phonePadKeyUp(*this, keyCharacter(downKey_));
    cancelTrackingWithEvent(nullptr);
}

void PhonePad::cancelTrackingWithEvent(UIEvent* event) {
    // keyUp passes null, so the base class is told only when tracking is cancelled with a real
    // event.
    if (event) UIControl::cancelTrackingWithEvent(event);
    // Releasing a hold key before 500 ms stops its timer, which prevents the replacement.
    if (replacesOnHold(downKey_) && holdTimer_) {
        holdTimer_->invalidate();
        holdTimer_.reset();
    }
    downKey_ = kNoKey;
    setNeedsDisplay();
}

// The timer fired while the key was still down: "0" becomes "+" and "*" becomes ",". The spent
// timer is simply dropped.
void PhonePad::handleKeyPressAndHold() {
    holdTimer_.reset();
    if (!delegate_) return;
    if (downKey_ == 11)
        delegate_->phonePadReplaceLastDigitWithString(*this, "+");
    else if (downKey_ == 10)
        delegate_->phonePadReplaceLastDigitWithString(*this, ",");
}

// The down key's text is added to the description only while a key is pressed.
void PhonePad::describe(Dictionary& out) const {
    UIControl::describe(out);
    if (downKey_ != kNoKey) out.set("downKey", keyString(downKey_));
}

DialerPhonePad::DialerPhonePad(const CGRect& frame) : PhonePad(frame) {
    setOpaque(true);
    // Dial-pad geometry: the columns 107 + 105 + 108 add up to 320, and the rows 69 + 68 + 68 + 68
    // add up to 273, the pad's full frame.
    topHeight_ = 69;
    midHeight_ = 68;
    bottomHeight_ = 68;
    leftWidth_ = 107;
    midWidth_ = 105;
    rightWidth_ = 108;
}

UIImagePtr DialerPhonePad::keypadImage() {
    if (!keypadImage_) keypadImage_ = UIImage::imageNamed("dialerkeypad.png");
    return keypadImage_;
}

UIImagePtr DialerPhonePad::pressedImage() {
    if (!pressedImage_) pressedImage_ = UIImage::imageNamed("dialerkeypad_pressed.png");
    return pressedImage_;
}

}  // namespace pv
