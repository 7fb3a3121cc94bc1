// The count of the stack's sockets tables' room for call media, second by
// second: open streams, streams closed lately and room asked for lately.
#include <gtest/gtest.h>

#include "voip/media_room.h"

namespace pv {
namespace {

using std::chrono::milliseconds;

class MediaRoomTest : public ::testing::Test {
protected:
    MediaRoom room_{4, milliseconds(1500)};
    const MediaRoom::TimePoint t0_ = MediaRoom::Clock::now();
    MediaRoom::TimePoint at(int ms) const { return t0_ + milliseconds(ms); }
};

TEST_F(MediaRoomTest, RoomAskedForIsHeldUntilTheStackHasOpenedTheStreams) {
    EXPECT_TRUE(room_.ask(3, at(0)));
    EXPECT_FALSE(room_.ask(2, at(10)));
    EXPECT_TRUE(room_.ask(1, at(10)));
    EXPECT_FALSE(room_.ask(1, at(20)));
    EXPECT_EQ(room_.taken(at(1499)), 4u);
    EXPECT_EQ(room_.taken(at(1500)), 1u);
    EXPECT_EQ(room_.taken(at(1510)), 0u);
}

TEST_F(MediaRoomTest, AClosedStreamHoldsItsRoomUntilItsSocketsAreBack) {
    room_.opened();
    room_.opened();
    EXPECT_EQ(room_.taken(at(0)), 2u);
    room_.closed(at(100));
    EXPECT_EQ(room_.taken(at(100)), 2u) << "its sockets are not back yet";
    EXPECT_EQ(room_.taken(at(1599)), 2u);
    EXPECT_EQ(room_.taken(at(1600)), 1u);
    room_.closed(at(1700));
    EXPECT_TRUE(room_.ask(3, at(1700)));
    EXPECT_FALSE(room_.ask(1, at(1700)));
    EXPECT_TRUE(room_.ask(1, at(3200)));
}

// A call ends quickly, again and again: its place in the stack's table of
// calls is free at once, its sockets only later. Each call holds the room
// it asked for and, once closed, its stream's.
TEST_F(MediaRoomTest, CallsEndingFasterThanSocketsComeBackAreRefusedUntilTheyDo) {
    int t = 0;
    unsigned placed = 0;
    for (; placed < 10 && room_.ask(1, at(t)); ++placed, t += 10) {
        room_.opened();
        room_.closed(at(t + 5));
    }
    EXPECT_EQ(placed, 2u);
    EXPECT_FALSE(room_.ask(1, at(t)));
    EXPECT_FALSE(room_.ask(1, at(1499)));
    EXPECT_TRUE(room_.ask(1, at(1500))) << "the room the first call asked for is back";
}

// The worker closes a stream while the main thread asks: their times may
// come in either order, and each is held for its own time.
TEST_F(MediaRoomTest, TimesFromTwoThreadsEachHoldTheirOwnTime) {
    room_.opened();
    EXPECT_TRUE(room_.ask(1, at(200)));
    room_.closed(at(100));
    EXPECT_EQ(room_.taken(at(1600)), 1u);
    EXPECT_EQ(room_.taken(at(1700)), 0u);
}

TEST_F(MediaRoomTest, ClearForgetsEverything) {
    room_.opened();
    EXPECT_TRUE(room_.ask(3, at(0)));
    room_.clear();
    EXPECT_EQ(room_.taken(at(0)), 0u);
    room_.closed(at(0));  // a stream of the stack that went down
    EXPECT_EQ(room_.taken(at(0)), 1u);
    EXPECT_EQ(room_.taken(at(1500)), 0u);
}

}  // namespace
}  // namespace pv
