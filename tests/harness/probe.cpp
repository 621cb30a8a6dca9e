// A test program whose cases pass, fail, skip or crash as its filter picks
// them: what the end-to-end runners' verdict (tests/e2e/verdict.sh) is tried on.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, Passes) { SUCCEED(); }
TEST(Probe, Fails) { FAIL() << "as it should"; }
TEST(Probe, Skips) { GTEST_SKIP() << "the probe's reason"; }
TEST(Probe, Crashes) { std::abort(); }
// A program ended from outside in the middle of a case, as a session's end
// ends a program that lets it: exit code 0 and no result.
TEST(Probe, EndsInTheMiddle) { std::exit(0); }
// The same between two suites (a suite's tear-down).
class EndsAfterItsCase : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { std::exit(0); }
};
TEST_F(EndsAfterItsCase, Passes) { SUCCEED(); }

// A suite whose set-up fails: GoogleTest then marks its cases skipped.
class BrokenSetUp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FAIL() << "set-up failed"; }
};
TEST_F(BrokenSetUp, NeverRuns) { SUCCEED(); }
