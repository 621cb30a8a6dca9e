#pragma once
// The check of a new copy: read back from its medium, compared with the file
// it was copied from and hashed, in one pass.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum class CheckOutcome {
  Same,        // read back whole, and equal to the original where one was given
  Differs,     // the medium returned other bytes than the original holds
  ReadFailed,  // the copy or the original could not be opened or read
  Cancelled,   // the report answered false, or the check never ran
};

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::Cancelled;
  std::string digest;  // the copy's SHA-256 in lowercase hex, when Same
};

// Called with the bytes in all and the bytes checked so far, before the first
// chunk and after chunks; false ends the check as Cancelled.
using CheckReport = std::function<bool(std::uint64_t total, std::uint64_t done)>;

// Reads `copy` from its medium (past the system's cache) and hashes it; with
// an `original`, compares the two byte for byte in the same pass. Reports
// after the chunk that ends kCheckReportEveryMs or more after the last report
// began, and after the last one.
CheckResult CheckCopy(const std::string& copy, const std::string& original,
                      const CheckReport& report);
constexpr std::uint64_t kCheckReportEveryMs = 40;

// The checksum file's line, as sha256sum writes it: the digest, two spaces
// (text mode) and the file's name, ended by a line feed.
std::string ChecksumLine(const std::string& digest, const std::string& fileName);
// The digest a checksum file holds for the file of that name (lowercase), or
// nothing when the text is not one such line. The name is compared as Windows
// compares names; sha256sum's binary marker ('*' for the second space) and a
// carriage return before the line feed are accepted.
std::optional<std::string> ParseChecksumLine(const std::string& text, const std::string& fileName);
