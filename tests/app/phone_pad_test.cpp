// The twelve-key keypad: finding keys, the hold-to-replace keys on the main
// loop's virtual clock, key clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/phone_pad.h"
#include "platform/audio/system_sound.h"
#include "core/paths.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"

namespace pv::test {
namespace {

// Records every delegate callback as one string in call order, so a test compares the whole
// sequence of appends, replacements, key-downs and key-ups at once.
struct Recorder : PhonePadDelegate {
    void phonePadAppendString(PhonePad&, const std::string& key) override { events.push_back("append " + key); }
    void phonePadReplaceLastDigitWithString(PhonePad&, const std::string& s) override { events.push_back("replace " + s); }
    void phonePadKeyDown(PhonePad&, char key) override { events.push_back(std::string("down ") + key); }
    void phonePadKeyUp(PhonePad&, char key) override { events.push_back(std::string("up ") + key); }
    std::vector<std::string> events;
};

// Answers key-down only.
struct KeyDownOnly : PhonePadDelegate {
    // Collects each key-down character into one string, so two taps are checked against a
    // two-character string.
    void phonePadKeyDown(PhonePad&, char key) override { keys += key; }
    std::string keys;
};

class PhonePadTest : public ::testing::Test {
protected:
    // The harness owns the window the pads are added to; hold and advance move its clock.
    UIHarness ui;
};

TEST_F(PhonePadTest, KeysAreFoundInTheImageAndNowhereElse) {
    // Points are in the pad's own coordinates, so the last key point is 319.9,272.9, and x 320 or
    // y 273 is already outside.
    auto dialer = makeView<DialerPhonePad>(CGRect{0, 74, 320, 273});
    struct Case {
        CGPoint p;
        int key;
    };
    // Each case pairs a point with the key expected there, 0 meaning none; 106.9,68.9 is still key
    // 1 while 107,69 is key 5, and 10, 11, 12 are the bottom row.
    for (const Case& c : std::vector<Case>{{{1, 1}, 1},       {{106.9, 68.9}, 1}, {{107, 69}, 5},
                                           {{212, 137}, 9},   {{300, 250}, 12},   {{150, 210}, 11},
                                           {{20, 210}, 10},   {{319.9, 272.9}, 12}, {{320, 100}, 0},
                                           {{100, 273}, 0},   {{-1, 10}, 0}}) {
        EXPECT_EQ(dialer->keyForPoint(c.p), c.key) << c.p.x << "," << c.p.y;
        // Every hit must lie inside rectForKey of its key, so the two lookups agree.
        if (c.key) {
            const CGRect r = dialer->rectForKey(c.key);
            EXPECT_TRUE(r.contains(c.p)) << c.key;
        }
    }
    EXPECT_EQ(dialer->rectForKey(0), CGRect());
    EXPECT_EQ(dialer->rectForKey(13), CGRect());

    // The in-call keypad's smaller image sits centred: its margin is no key.
    auto pad = makeView<PhonePad>(CGRect{0, 0, 320, 320});
    // At 320 by 320 the smaller image leaves a margin: 10,10 and 301,274 hit no key, while 21,46
    // and 299,274 are the corner keys.
    EXPECT_EQ(pad->keyForPoint({10, 10}), 0);
    EXPECT_EQ(pad->keyForPoint({21, 46}), 1);
    EXPECT_EQ(pad->keyForPoint({299, 274}), 12);
    EXPECT_EQ(pad->keyForPoint({301, 274}), 0);
}

TEST_F(PhonePadTest, HoldingZeroOrStarReplacesTheKeyAfterHalfASecond) {
    auto pad = makeView<DialerPhonePad>(CGRect{0, 0, 320, 273});
    ui.window().addSubview(pad);
    Recorder recorder;
    pad->setDelegate(&recorder);

    // Exactly half a second is enough: the append comes on touch, the replacement while still
    // held, the key-up on release.
    hold(ui, *pad, {150, 240}, 0.5);  // "0"
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"append 0", "down 0", "replace +", "up 0"}));
    recorder.events.clear();
    // A held "*" is replaced by ",".
    hold(ui, *pad, {50, 240}, 0.6);  // "*"
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"append *", "down *", "replace ,", "up *"}));

    // Let go earlier: no replacement, not even later.
    recorder.events.clear();
    // Released at 0.4 s; advancing another second shows the replacement never comes late.
    hold(ui, *pad, {150, 240}, 0.4);
    ui.advance(1);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"append 0", "down 0", "up 0"}));
    // Other keys never replace.
    recorder.events.clear();
    // The middle key, 5, held a full second, is never replaced.
    hold(ui, *pad, {150, 100}, 1.0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"append 5", "down 5", "up 5"}));
    // After release no key is down, shown as 0.
    EXPECT_EQ(pad->downKey(), 0);

    // A delegate that answers key-down alone still gets keys: the top-left and bottom-right taps
    // give 1 then #.
    KeyDownOnly keys;
    pad->setDelegate(&keys);
    tapAt(*pad, {50, 30});
    tapAt(*pad, {270, 240});
    EXPECT_EQ(keys.keys, "1#");
    // The pad stays in the harness's window after keys goes out of scope, so its delegate is
    // cleared.
    pad->setDelegate(nullptr);
}

TEST_F(PhonePadTest, KeysClickWithTheirOwnSoundsWhenSoundsAreOn) {
    // The bundle's resources, less the sound of "2".
    TempHome resources;
    // Copies every resource except dtmf-2.aif into a temporary folder that PARLAVOX_RESOURCES then
    // names, so key 2 has no sound file.
    for (const auto& entry : std::filesystem::directory_iterator(Paths::resources()))
        if (entry.path().filename() != "dtmf-2.aif")
            std::filesystem::copy_file(entry.path(), resources.path() / entry.path().filename());
    ::setenv("PARLAVOX_RESOURCES", resources.path().c_str(), 1);
    {
        auto pad = makeView<DialerPhonePad>(CGRect{0, 0, 320, 273});
        ui.window().addSubview(pad);
        // Empties the played list so only these taps count.
        clearPlayedSystemSounds();
        tapAt(*pad, {50, 30});
        EXPECT_TRUE(playedSystemSounds().empty()) << "sounds are off by default";

        pad->setPlaysSounds(true);
        tapAt(*pad, {50, 30});     // "1"
        tapAt(*pad, {50, 240});    // "*"
        tapAt(*pad, {150, 30});    // "2": no sound file, silent
        tapAt(*pad, {270, 240});   // "#"
        // Files are named dtmf- plus the key, with "*" as s; the missing file for 2 plays nothing
        // and does not stop the taps after it.
        EXPECT_EQ(playedSystemSounds(), (std::vector<std::string>{"dtmf-1.aif", "dtmf-s.aif", "dtmf-#.aif"}));
        pad->removeFromSuperview();
    }
    ::unsetenv("PARLAVOX_RESOURCES");
}

}  // namespace
}  // namespace pv::test
