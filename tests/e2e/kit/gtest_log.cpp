#include "gtest_log.h"

#include <algorithm>
#include <sstream>

namespace kit {
namespace {

const char kRun[] = "[ RUN      ] ";
const char kOk[] = "[       OK ] ";
const char kFailed[] = "[  FAILED  ] ";
const char kSkipped[] = "[  SKIPPED ] ";

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The test's name after the marker: up to the time or the parameter
// ("Suite.Name (12 ms)", "Rows/Suite.Name/3, where GetParam() = ...").
std::string NameAfter(const std::string& line, const char* marker) {
  const std::string rest = line.substr(std::char_traits<char>::length(marker));
  return rest.substr(0, rest.find_first_of(" ,\r"));
}

}  // namespace

Results ReadLog(const std::string& log) {
  Results results;
  std::istringstream lines(log);
  std::string line, running, lastMessage;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, kRun)) {
      if (!running.empty()) results.failed.push_back(running);  // no result: it never ended
      running = NameAfter(line, kRun);
      lastMessage.clear();
      continue;
    }
    const bool ok = StartsWith(line, kOk), failed = StartsWith(line, kFailed),
               skipped = StartsWith(line, kSkipped);
    if (!ok && !failed && !skipped) {
      if (!running.empty() && !line.empty()) lastMessage = line;
      continue;
    }
    const std::string name = NameAfter(line, ok ? kOk : failed ? kFailed : kSkipped);
    if (running.empty() || name != running) continue;
    if (ok) results.passed.push_back(name);
    if (failed) results.failed.push_back(name);
    if (skipped) results.skipped.push_back({name, lastMessage});
    running.clear();
  }
  if (!running.empty()) results.failed.push_back(running);
  return results;
}

std::string ProgramFault(const Results& results, unsigned long exitCode) {
  if (results.passed.empty() && results.failed.empty() && results.skipped.empty())
    return "ran no test case (exit code " + std::to_string(exitCode) + ")";
  if (exitCode != 0 && results.failed.empty())
    return "ended with exit code " + std::to_string(exitCode);
  return {};
}

Merged MergeRerun(const std::string& program, const Outcome& first, const Outcome& second) {
  Merged merged;
  if (!first.fault.empty()) {
    merged.outcome = second;
    if (second.fault.empty() && second.results.failed.empty())
      merged.rerun.push_back(program + ", whole: " + first.fault);
    return merged;
  }
  merged.outcome = first;
  if (!second.fault.empty()) {
    merged.outcome.fault = "on its second run, " + second.fault;
    return merged;
  }
  Results& results = merged.outcome.results;
  std::vector<std::string> stillFailed;
  for (const std::string& name : first.results.failed) {
    const auto& passed = second.results.passed;
    if (std::find(passed.begin(), passed.end(), name) != passed.end()) {
      merged.rerun.push_back(name);
      results.passed.push_back(name);
    } else {
      stillFailed.push_back(name);
    }
  }
  results.failed = stillFailed;
  return merged;
}

}  // namespace kit
