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

}  // namespace kit
