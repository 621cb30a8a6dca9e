// check_cost DATABASE BACKUP_FOLDER: a backup with and without its check
// pass, with the program's own code: the copy and flush of the database to
// korvel_db.tmp (what a backup did before it was checked), then the check
// pass the job now adds (read back past the cache, compared, hashed,
// reported every 40 ms), then one in-memory pass of the system's SHA-256
// over as many bytes. Prints the three times in ms and the number of reports.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "progress/CopyCheck.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  const std::string database = argv[1];
  const std::string copy = std::string(argv[2]) + "\\korvel_db.tmp";
  auto start = std::chrono::steady_clock::now();
  if (!plat::fs::CopyFileWithProgress(database, copy, nullptr, nullptr, nullptr, 0) ||
      plat::fs::TryFlushFile(copy) != plat::fs::FileStep::Done)
    return 2;
  const double copied = MsSince(start);

  int reports = 0;
  start = std::chrono::steady_clock::now();
  const CheckResult check = CheckCopy(copy, database, [&](std::uint64_t, std::uint64_t) {
    ++reports;
    return true;
  });
  const double checked = MsSince(start);
  if (check.outcome != CheckOutcome::Same) return 3;

  plat::fs::FileReader sized(copy, plat::fs::FileReader::From::Cache);
  const std::uint64_t bytes = sized.Size();
  std::vector<char> chunk(plat::fs::kReadChunk, '\x5a');
  start = std::chrono::steady_clock::now();
  plat::fs::Sha256 hash;
  for (std::uint64_t done = 0; done < bytes; done += chunk.size())
    hash.Add(std::string_view(chunk.data(),
                              bytes - done < chunk.size() ? bytes - done : chunk.size()));
  plat::fs::Sha256::Digest digest{};
  hash.Finish(digest);
  const double hashed = MsSince(start);
  plat::fs::DeleteFile(copy);
  std::printf("%.0f %.0f %.0f %d\n", copied, checked, hashed, reports);
  return 0;
}
