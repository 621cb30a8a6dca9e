// A test program whose cases pass, fail, skip or crash as its filter picks
// them: what the end-to-end runners' verdict (tests/e2e/verdict.sh) is tried on.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, Passes) { SUCCEED(); }
TEST(Probe, Fails) { FAIL() << "as it should"; }
TEST(Probe, Skips) { GTEST_SKIP() << "the probe's reason"; }
TEST(Probe, Crashes) { std::abort(); }

// A suite whose set-up fails: GoogleTest then marks its cases skipped.
class BrokenSetUp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "set-up failed"; }
};
TEST_F(BrokenSetUp, NeverRuns) { SUCCEED(); }
