// The shell's call state read from a "CallState" report.
#include <gtest/gtest.h>

#include "screens/call_state.h"

namespace pv {
namespace {

// States 1, 2, 3, 5 and 6 map to their states, while 7, -1 and a missing value all give Null. Role
// 0 means this phone placed the call, and role 1 does not.
TEST(CallStateTest, AReportsStateAndDirectionAreRead) {
    const struct {
        Value state;
        CallState expected;
    } cases[] = {{Value(1), CallState::Calling},     {Value(2), CallState::Incoming},
                 {Value(3), CallState::Early},       {Value(5), CallState::Confirmed},
                 {Value(6), CallState::Disconnected}, {Value(7), CallState::Null},
                 {Value(-1), CallState::Null},        {Value(), CallState::Null}};
    for (const auto& c : cases)
        EXPECT_EQ(callStateOf(Dictionary{{"State", c.state}}), c.expected) << c.state.debugDescription();
    EXPECT_TRUE(placedByThisPhone(Dictionary{{"Role", 0}}));
    EXPECT_FALSE(placedByThisPhone(Dictionary{{"Role", 1}}));
}

}  // namespace
}  // namespace pv
