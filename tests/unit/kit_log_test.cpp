// The Windows kit's reading of a GoogleTest program's output: what it counts
// is the closing line a tester sends back.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "tests/e2e/kit/gtest_log.h"

namespace {

std::vector<std::string> Names(const std::vector<kit::Skipped>& skipped) {
  std::vector<std::string> names;
  for (const auto& s : skipped) names.push_back(s.name + ": " + s.reason);
  return names;
}

struct Case {
  const char* name;
  const char* log;
  std::vector<std::string> passed, failed, skipped;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KitLogTest : public ::testing::TestWithParam<Case> {};

TEST_P(KitLogTest, CountsEachTestOnceByItsLastResult) {
  const Case& c = GetParam();
  const kit::Results results = kit::ReadLog(c.log);
  EXPECT_EQ(results.passed, c.passed);
  EXPECT_EQ(results.failed, c.failed);
  EXPECT_EQ(Names(results.skipped), c.skipped);
}

// GoogleTest's lists at the end repeat the failed and skipped names; a
// program that crashes leaves a test started and never finished.
INSTANTIATE_TEST_SUITE_P(
    Logs, KitLogTest,
    ::testing::Values(
        Case{"EveryKindAndTheClosingLists",
             "[==========] Running 3 tests from 1 test suite.\r\n"
             "[ RUN      ] A.Passes\r\n"
             "[       OK ] A.Passes (12 ms)\r\n"
             "[ RUN      ] A.Fails\r\n"
             "x.cpp(3): error: Value of: false\r\n"
             "[  FAILED  ] A.Fails (5 ms)\r\n"
             "[ RUN      ] A.Skips\r\n"
             "x.cpp(9): Skipped\r\n"
             "32-bit Windows has one registry view\r\n"
             "\r\n"
             "[  SKIPPED ] A.Skips (0 ms)\r\n"
             "[==========] 3 tests from 1 test suite ran. (17 ms total)\r\n"
             "[  PASSED  ] 1 test.\r\n"
             "[  SKIPPED ] 1 test, listed below:\r\n"
             "[  SKIPPED ] A.Skips\r\n"
             "[  FAILED  ] 1 test, listed below:\r\n"
             "[  FAILED  ] A.Fails\r\n",
             {"A.Passes"},
             {"A.Fails"},
             {"A.Skips: 32-bit Windows has one registry view"}},
        Case{"ParametersAndANameThatStartsAnother",
             "[ RUN      ] Keys/M.Opens/String\n"
             "[  FAILED  ] Keys/M.Opens/String, where GetParam() = 8-byte object <01> (9 ms)\n"
             "[ RUN      ] Keys/M.Opens/StringList\n"
             "[       OK ] Keys/M.Opens/StringList (3 ms)\n",
             {"Keys/M.Opens/StringList"},
             {"Keys/M.Opens/String"},
             {}},
        Case{"CrashedInTheMiddle",
             "[ RUN      ] A.Passes\n"
             "[       OK ] A.Passes (1 ms)\n"
             "[ RUN      ] A.Crashes\n"
             "some output\n"
             "[ RUN      ] A.StartedLast\n",
             {"A.Passes"},
             {"A.Crashes", "A.StartedLast"},
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A program judged beyond its cases: a crash after its last case, a failed
// set-up or tear-down, or no case run at all fails it whatever it printed.
TEST(KitProgramFault, AnExitCodeWithoutAFailedCaseOrNoCaseRunFailsTheProgram) {
  kit::Results skippedOnly;
  skippedOnly.skipped = {{"A.Skips", "why"}};
  kit::Results oneFailed;
  oneFailed.failed = {"A.Fails"};
  EXPECT_EQ(kit::ProgramFault(skippedOnly, 0), "");
  EXPECT_EQ(kit::ProgramFault(skippedOnly, 3), "ended with exit code 3");
  EXPECT_EQ(kit::ProgramFault(oneFailed, 1), "") << "its failed case counts it";
  EXPECT_EQ(kit::ProgramFault(kit::Results{}, 0), "ran no test case (exit code 0)");
}

kit::Outcome RunOf(std::vector<std::string> passed, std::vector<std::string> failed,
                   std::string fault = "") {
  kit::Outcome outcome;
  outcome.results.passed = std::move(passed);
  outcome.results.failed = std::move(failed);
  outcome.fault = std::move(fault);
  return outcome;
}

TEST(KitMergeRerun, TheSecondRunDecidesAndEveryRerunIsNamed) {
  struct Case {
    const char* name;
    kit::Outcome first, second;
    std::vector<std::string> passed, failed;
    std::string fault;
    std::vector<std::string> rerun;
  } cases[] = {
      {"a failed case that passes again", RunOf({"A.Ok"}, {"A.Flaky"}), RunOf({"A.Flaky"}, {}),
       {"A.Ok", "A.Flaky"}, {}, "", {"A.Flaky"}},
      {"a failed case that fails again", RunOf({"A.Ok"}, {"A.Bad"}), RunOf({}, {"A.Bad"}),
       {"A.Ok"}, {"A.Bad"}, "", {}},
      {"a program that crashed, then ran clean",
       RunOf({"A.Ok"}, {}, "ended with exit code 5"), RunOf({"A.Ok", "A.Two"}, {}),
       {"A.Ok", "A.Two"}, {}, "", {"p, whole: ended with exit code 5"}},
      {"a program that crashed twice", RunOf({"A.Ok"}, {}, "ended with exit code 5"),
       RunOf({"A.Ok"}, {}, "ended with exit code 5"), {"A.Ok"}, {}, "ended with exit code 5", {}},
      {"a program that ran no case, then failed a case",
       RunOf({}, {}, "ran no test case (exit code 0)"), RunOf({}, {"A.Bad"}), {}, {"A.Bad"}, "",
       {}},
      {"a rerun of the failed cases that crashes counts none of them",
       RunOf({"A.Ok"}, {"A.Flaky"}), RunOf({"A.Flaky"}, {}, "ended with exit code 5"), {"A.Ok"},
       {"A.Flaky"}, "on its second run, ended with exit code 5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::Merged merged = kit::MergeRerun("p", c.first, c.second);
    EXPECT_EQ(merged.outcome.results.passed, c.passed);
    EXPECT_EQ(merged.outcome.results.failed, c.failed);
    EXPECT_EQ(merged.outcome.fault, c.fault);
    EXPECT_EQ(merged.rerun, c.rerun);
  }
}

}  // namespace
