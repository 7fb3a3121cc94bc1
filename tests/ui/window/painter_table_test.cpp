// The window finds how a view is drawn from its type: its own entry, else
// the first registered type it is a kind of, else nothing.
#include <gtest/gtest.h>

#include "ui/views/button.h"
#include "ui/views/label.h"
#include "ui/window/painter_table.h"

namespace pv::paint {
namespace {

class CallButton : public UIButton {};
class KeypadButton : public CallButton {};

// Each entry answers showsSubviews with a mark of its own, so a lookup says which entry it found.
std::string found(const PainterTable& table, const UIView& view) {
    const PainterTable::Steps* steps = table.find(view);
    if (!steps) return "none";
    return steps->showsSubviews(view) ? "button" : "call button";
}

TEST(PainterTable, AViewTakesTheEntryOfItsOwnTypeElseOfTheFirstTypeItIsAKindOf) {
    PainterTable table;
    table.add<CallButton>({.showsSubviews = [](const CallButton&) { return false; }});
    table.add<UIButton>({.showsSubviews = [](const UIButton&) { return true; }});

    const auto button = std::make_shared<UIButton>();
    const auto callButton = std::make_shared<CallButton>();
    const auto keypadButton = std::make_shared<KeypadButton>();
    const auto label = std::make_shared<UILabel>();
    // Twice each: the second answer comes from what the first lookup learnt about the type.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(found(table, *button), "button");
        EXPECT_EQ(found(table, *callButton), "call button");
        EXPECT_EQ(found(table, *keypadButton), "call button");
        EXPECT_EQ(found(table, *label), "none");
    }
}

TEST(PainterTable, AnEntryAddedLaterIsFoundForATypeAlreadyLookedUp) {
    PainterTable table;
    const auto label = std::make_shared<UILabel>();
    EXPECT_EQ(table.find(*label), nullptr);
    table.add<UILabel>({.showsSubviews = [](const UILabel&) { return true; }});
    EXPECT_NE(table.find(*label), nullptr);
}

}  // namespace
}  // namespace pv::paint
