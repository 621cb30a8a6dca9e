#pragma once
// What a GoogleTest program's output says about its tests: the kit's runner
// reads the log of each test program it ran. Portable: no Windows call.
#include <string>
#include <vector>

namespace kit {

struct Skipped {
  std::string name;
  std::string reason;  // the message the test skipped with; may be empty
};

struct Results {
  std::vector<std::string> passed;
  // Failed, or started and never finished (the program crashed or was ended).
  std::vector<std::string> failed;
  std::vector<Skipped> skipped;
};

// Reads "[ RUN      ]", "[       OK ]", "[  FAILED  ]" and "[  SKIPPED ]"
// lines; a result counts only for the test that ran last, so the lists
// GoogleTest repeats at its end are not counted twice.
Results ReadLog(const std::string& log);

// One run of a test program: its cases, and why the program as a whole
// failed beyond them (empty when it did not).
struct Outcome {
  Results results;
  std::string fault;
};

// Why a program that ended with this exit code failed beyond its cases: a
// non-zero exit code with no failed case (a crash, a failed set-up or
// tear-down), or no case run at all. Empty when it did not.
std::string ProgramFault(const Results& results, unsigned long exitCode);

// A program that failed runs once more: with its failed cases, or whole when
// it failed beyond them. The second run decides: a failed case that passed
// there counts as passed, and is named in `rerun`, as is a program whose
// whole second run was clean ("NAME, whole: FIRST FAULT"). A second run that
// failed beyond its cases counts none of its cases.
struct Merged {
  Outcome outcome;
  std::vector<std::string> rerun;
};
Merged MergeRerun(const std::string& program, const Outcome& first, const Outcome& second);

}  // namespace kit
