/*
 * Drives the store with hand-made time points, so expiry is tested without waiting. The cases
 * cover lookup by window and id, the two refusals, and the two ways a body is dropped, with the
 * byte count checked in two of them.
 */
#include "core/staged_bodies.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using Clock = StagedBodies::Clock;

// The clock's epoch; the store looks at differences between times, so the starting point does not
// matter.
const Clock::time_point kStart{};

TEST(StagedBodies, ABodyIsTakenOnceAndOnlyByItsWindowAndId) {
    StagedBodies staged({.max_bytes = 100, .max_age = 60s});
    ASSERT_TRUE(staged.put("main", "a1", "body", kStart));
    // The two failed lookups must leave the body in place for the right pair.
    EXPECT_EQ(staged.take("other", "a1", kStart), std::nullopt);
    EXPECT_EQ(staged.take("main", "a2", kStart), std::nullopt);
    EXPECT_EQ(staged.take("main", "a1", kStart), "body");
    EXPECT_EQ(staged.take("main", "a1", kStart), std::nullopt);
    EXPECT_EQ(staged.held_bytes(), 0u);
}

TEST(StagedBodies, RefusesAHeldIdAndABodyLargerThanTheLimit) {
    StagedBodies staged({.max_bytes = 10, .max_age = 60s});
    ASSERT_TRUE(staged.put("main", "a", "first", kStart));
    EXPECT_FALSE(staged.put("main", "a", "second", kStart));
    EXPECT_FALSE(staged.put("main", "b", std::string(11, 'x'), kStart));
    // Same id, other window: 5 + 5 bytes fill the limit of 10 exactly, so "first" is not evicted.
    EXPECT_TRUE(staged.put("other", "a", "third", kStart));
    EXPECT_EQ(staged.take("main", "a", kStart), "first");
    EXPECT_EQ(staged.take("other", "a", kStart), "third");
}

TEST(StagedBodies, DropsTheOldestToMakeRoomAndWhatOutlivesTheAge) {
    StagedBodies staged({.max_bytes = 10, .max_age = 60s});
    ASSERT_TRUE(staged.put("main", "a", "aaaa", kStart));
    ASSERT_TRUE(staged.put("main", "b", "bbbb", kStart + 1s));
    ASSERT_TRUE(staged.put("main", "c", "cccc", kStart + 2s));  // 12 bytes: "a" goes
    EXPECT_EQ(staged.held_bytes(), 8u);
    EXPECT_EQ(staged.take("main", "a", kStart + 2s), std::nullopt);
    // "b" is older than a minute at 61.5 s, "c" is not.
    EXPECT_EQ(staged.take("main", "b", kStart + 61500ms), std::nullopt);
    EXPECT_EQ(staged.take("main", "c", kStart + 61500ms), "cccc");
    EXPECT_EQ(staged.held_bytes(), 0u);
}

}  // namespace
}  // namespace velmo
