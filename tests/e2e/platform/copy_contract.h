#pragma once
// The copy's contract as rows, one table for both back-ends: the unit tests
// run it against the simulated copy, and the platform's end-to-end test runs
// it against the real one (the chunked copy under Wine, CopyFileExA on
// Windows). Only what CopyFileEx documents is in it. Portable: no Windows
// header; the end-to-end test maps the attributes and errors to Windows'.
#include <ostream>
#include <string>

namespace contract {

// When the routine acts, and what it does then.
enum class At { Never, First, Middle, Last };
enum class Does { Cancel, Stop, Quiet, SetFlag };
// What the destination holds afterwards.
enum class Left { Nothing, TheCopy, Part, Old };
// An existing destination's attributes.
enum class Existing { None, Ordinary, ReadOnly, Hidden };
// The last error after a failure.
enum class Error { None, Aborted, FileExists, AccessDenied };

struct CopyRow {
  const char* name;
  At at;
  Does does;
  bool emptySource;
  Existing existing;
  bool failIfExists;
  bool result;
  Error error;
  Left left;
  const char* reasons;  // the reasons in order, as a pattern: S stream switch, C chunk finished
};

inline void PrintTo(const CopyRow& row, std::ostream* out) { *out << row.name; }

inline const CopyRow kCopyRows[] = {
    {"cancel at the first report", At::First, Does::Cancel, false, Existing::None, false, false,
     Error::Aborted, Left::Nothing, "S"},
    {"cancel at a middle report", At::Middle, Does::Cancel, false, Existing::None, false, false,
     Error::Aborted, Left::Nothing, "SC+"},
    {"cancel at the last report", At::Last, Does::Cancel, false, Existing::None, false, false,
     Error::Aborted, Left::Nothing, "SC+"},
    {"stop at a middle report", At::Middle, Does::Stop, false, Existing::None, false, false,
     Error::Aborted, Left::Part, "SC+"},
    {"cancel flag set during the first report", At::First, Does::SetFlag, false, Existing::None,
     false, false, Error::Aborted, Left::Nothing, "S"},
    // The flag is tested before a next chunk, and none follows.
    {"cancel flag set during the last report", At::Last, Does::SetFlag, false, Existing::None,
     false, true, Error::None, Left::TheCopy, "SC+"},
    {"quiet at the first report", At::First, Does::Quiet, false, Existing::None, false, true,
     Error::None, Left::TheCopy, "S"},
    // Whether an empty stream also gets a chunk report is not documented.
    {"empty source", At::Never, Does::Cancel, true, Existing::None, false, true, Error::None,
     Left::TheCopy, "SC*"},
    {"existing destination", At::Never, Does::Cancel, false, Existing::Ordinary, false, true,
     Error::None, Left::TheCopy, "SC+"},
    {"existing destination, fail if exists", At::Never, Does::Cancel, false, Existing::Ordinary,
     true, false, Error::FileExists, Left::Old, ""},
    {"read-only destination", At::Never, Does::Cancel, false, Existing::ReadOnly, false, false,
     Error::AccessDenied, Left::Old, ""},
    {"hidden destination", At::Never, Does::Cancel, false, Existing::Hidden, false, false,
     Error::AccessDenied, Left::Old, ""},
};

// A row's name as a test name.
inline std::string TestName(const CopyRow& row) {
  std::string name;
  for (const char* c = row.name; *c; ++c)
    name += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ? *c
                                                                                            : '_';
  return name;
}

}  // namespace contract
