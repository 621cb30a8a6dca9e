#include "progress/CopyCheck.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "platform/system.h"

namespace {

std::string Hex(const plat::fs::Sha256::Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// The digits and the file's name are ASCII: compared and lowered here, as the
// C runtime's locale-bound functions are imports Windows 7 need not have.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHexDigit(char c) {
  const char lower = LowerAscii(c);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

bool SameNameOnWindows(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The check's pass over the copy, with the original beside it when given.
class CheckPass {
 public:
  CheckPass(const std::string& copy, const std::string& original, const CheckReport& report)
      : copy_(copy, plat::fs::FileReader::From::Medium),
        original_(original.empty() ? nullptr
                                   : std::make_unique<plat::fs::FileReader>(
                                         original, plat::fs::FileReader::From::Cache)),
        report_(report) {}

  CheckResult Run() {
    if (!copy_.Valid() || (original_ && !original_->Valid()) || !hash_.Valid())
      return {CheckOutcome::ReadFailed, {}};
    if (original_ && original_->Size() != copy_.Size()) return {CheckOutcome::Differs, {}};
    const std::uint64_t total = copy_.Size();
    if (!Report(total, 0)) return {CheckOutcome::Cancelled, {}};
    std::uint64_t lastReport = plat::os::TickCount();
    std::uint64_t done = 0;
    std::uint64_t reported = 0;
    while (done < total) {
      std::string_view chunk;
      if (!copy_.Next(chunk) || chunk.empty()) return {CheckOutcome::ReadFailed, {}};
      const CheckOutcome compared = CompareWithOriginal(chunk);
      if (compared != CheckOutcome::Same) return {compared, {}};
      if (!hash_.Add(chunk)) return {CheckOutcome::ReadFailed, {}};
      done += chunk.size();
      if (done >= total || plat::os::TickCount() - lastReport >= kCheckReportEveryMs) {
        lastReport = plat::os::TickCount();  // from its start: a long report does not delay the next
        reported = done;
        if (!Report(total, done)) return {CheckOutcome::Cancelled, {}};
      }
    }
    if (reported != done && !Report(total, done)) return {CheckOutcome::Cancelled, {}};
    plat::fs::Sha256::Digest digest{};
    if (!hash_.Finish(digest)) return {CheckOutcome::ReadFailed, {}};
    return {CheckOutcome::Same, Hex(digest)};
  }

 private:
  bool Report(std::uint64_t total, std::uint64_t done) const {
    return !report_ || report_(total, done);
  }

  // The original is read in chunks of its own: a read that returns fewer
  // bytes than asked (a network folder may) shifts no comparison.
  CheckOutcome CompareWithOriginal(std::string_view chunk) {
    while (original_ && !chunk.empty()) {
      if (pending_.empty() && (!original_->Next(pending_) || pending_.empty()))
        return CheckOutcome::ReadFailed;
      const std::size_t length = std::min(pending_.size(), chunk.size());
      if (pending_.substr(0, length) != chunk.substr(0, length)) return CheckOutcome::Differs;
      pending_.remove_prefix(length);
      chunk.remove_prefix(length);
    }
    return CheckOutcome::Same;
  }

  plat::fs::FileReader copy_;
  std::unique_ptr<plat::fs::FileReader> original_;
  std::string_view pending_;  // what the original's last read holds and is not compared yet
  plat::fs::Sha256 hash_;
  const CheckReport& report_;
};

}  // namespace

CheckResult CheckCopy(const std::string& copy, const std::string& original,
                      const CheckReport& report) {
  return CheckPass(copy, original, report).Run();
}

std::string ChecksumLine(const std::string& digest, const std::string& fileName) {
  return digest + "  " + fileName + "\n";
}

std::optional<std::string> ParseChecksumLine(const std::string& text,
                                             const std::string& fileName) {
  std::string_view line = text;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  constexpr std::size_t kDigits = 64;
  if (line.size() != kDigits + 2 + fileName.size() || line[kDigits] != ' ' ||
      (line[kDigits + 1] != ' ' && line[kDigits + 1] != '*') ||
      !SameNameOnWindows(line.substr(kDigits + 2), fileName))
    return std::nullopt;
  std::string digest;
  for (const char c : line.substr(0, kDigits)) {
    if (!IsHexDigit(c)) return std::nullopt;
    digest += LowerAscii(c);
  }
  return digest;
}
