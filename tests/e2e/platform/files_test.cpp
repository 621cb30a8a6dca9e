// The copy's contract, as a table: under Wine this runs the back-end's own
// chunked copy; on Windows the same program runs CopyFileExA, so the table
// holds only what Windows documents. Then the replacement's, the removal's
// and the flush's: what each try answers and what it leaves.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>

#include "copy_contract.h"
#include "driver.h"
#include "platform/files.h"

namespace {

// The copy takes the source's read-only attribute along.
void Remove(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

using contract::At;
using contract::CopyRow;
using contract::Does;
using contract::Left;

// What the routine sees and does in one copy.
struct CopyRun {
  explicit CopyRun(const CopyRow& r) : row(&r) {}
  const CopyRow* row;
  std::int32_t cancel = 0;
  std::string reasons;
  bool acted = false;
};

std::uint32_t Routine(std::int64_t total, std::int64_t done, std::int64_t, std::int64_t,
                               std::uint32_t, std::uint32_t reason, void*, void*, void* data) {
  CopyRun& run = *static_cast<CopyRun*>(data);
  run.reasons += reason == plat::fs::kCallbackStreamSwitch  ? 'S'
                 : reason == plat::fs::kCallbackChunkFinished ? 'C'
                                                              : '?';
  const bool here = !run.acted && ((run.row->at == At::First && run.reasons.size() == 1) ||
                                   (run.row->at == At::Middle && done > 0 && done < total) ||
                                   (run.row->at == At::Last && reason == plat::fs::kCallbackChunkFinished &&
                                    done == total));
  if (run.row->at == At::Middle && run.reasons.size() == 1) {
    // An engine that spaces its reports in time (40 ms under Wine) reports
    // the next chunk after a report that took this long; Windows reports
    // every chunk anyway.
    Sleep(100);
  }
  if (!here) return plat::fs::kProgressContinue;
  run.acted = true;
  switch (run.row->does) {
    case Does::Cancel: return plat::fs::kProgressCancel;
    case Does::Stop: return plat::fs::kProgressStop;
    case Does::Quiet: return plat::fs::kProgressQuiet;
    case Does::SetFlag: run.cancel = 1; return plat::fs::kProgressContinue;
  }
  return plat::fs::kProgressContinue;
}

constexpr std::uint64_t kSize = 16u << 20;

DWORD Attributes(contract::Existing existing) {
  switch (existing) {
    case contract::Existing::ReadOnly: return FILE_ATTRIBUTE_READONLY;
    case contract::Existing::Hidden: return FILE_ATTRIBUTE_HIDDEN;
    default: return FILE_ATTRIBUTE_NORMAL;
  }
}

DWORD ErrorCode(contract::Error error) {
  switch (error) {
    case contract::Error::Aborted: return ERROR_REQUEST_ABORTED;
    case contract::Error::FileExists: return ERROR_FILE_EXISTS;
    case contract::Error::AccessDenied: return ERROR_ACCESS_DENIED;
    default: return ERROR_SUCCESS;
  }
}

class CopyContractTest : public ::testing::TestWithParam<CopyRow> {};

TEST_P(CopyContractTest, ResultErrorDestinationAndReasons) {
  const CopyRow& row = GetParam();
  const std::string source = driver::BinDir() + "contract-source.bin";
  const std::string destination = driver::BinDir() + "contract-destination.bin";
  const std::string old = "an earlier destination";
  std::string content(row.emptySource ? 0 : kSize, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  Remove(destination);
  ASSERT_TRUE(driver::WriteWholeFile(source, content));
  if (row.existing != contract::Existing::None) {
    ASSERT_TRUE(driver::WriteWholeFile(destination, old));
    ASSERT_TRUE(SetFileAttributesA(destination.c_str(), Attributes(row.existing)));
  }

  CopyRun run(row);
  SetLastError(0);
  const bool result = plat::fs::CopyFileWithProgress(
      source, destination, &Routine, &run, &run.cancel,
      row.failIfExists ? plat::fs::kCopyFailIfExists : 0);
  const DWORD error = GetLastError();

  EXPECT_EQ(result, row.result);
  if (!row.result) {
    EXPECT_EQ(error, ErrorCode(row.error));
  }
  EXPECT_TRUE(std::regex_match(run.reasons, std::regex(row.reasons))) << run.reasons;
  EXPECT_EQ(run.acted, row.at != At::Never) << "the report to act on came";
  EXPECT_EQ(driver::FileExists(destination), row.left != Left::Nothing);
  switch (row.left) {
    case Left::Nothing: break;
    case Left::TheCopy: EXPECT_TRUE(driver::SameFile(destination, source)); break;
    case Left::Part:
      EXPECT_LT(driver::FileSize(destination), kSize) << "what was written, kept";
      break;
    case Left::Old: EXPECT_EQ(driver::ReadWholeFile(destination), old); break;
  }
  Remove(destination);
  Remove(source);
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyContractTest, ::testing::ValuesIn(contract::kCopyRows),
                         [](const ::testing::TestParamInfo<CopyRow>& param) {
                           return contract::TestName(param.param);
                         });

TEST(CopyContract, AMissingSourceFailsWithoutAReport) {
  CopyRun run(contract::kCopyRows[0]);
  const std::string destination = driver::BinDir() + "contract-destination.bin";
  Remove(destination);
  EXPECT_FALSE(plat::fs::CopyFileWithProgress(driver::BinDir() + "no-such-file.bin", destination,
                                              &Routine, &run, &run.cancel, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(run.reasons, "");
  EXPECT_FALSE(driver::FileExists(destination));
}

// ---- the replacement, the removal and the flush

enum class Target { Missing, File, ReadOnly, Folder, Held };

// The access lists the files get. Wine keeps no Windows security and its
// ReplaceFile is a rename: rows with an access list of their own run on
// Windows only (the kit).
enum class Acl {
  Folders,                // what the folder gives a new file
  TargetOwn,              // the target has one of its own, which the replacement keeps
  OwnerWithoutWriteDac,   // the replacement's owner may change it (Modify) but not its
                          // access list: an OWNER RIGHTS entry takes the owner's implicit
                          // WRITE_DAC away, as a share granting Change does
};

struct ReplaceRow {
  const char* name;
  Target target;
  bool replacementIsFolder;
  plat::fs::FileStep step;
  Acl acl = Acl::Folders;
};

void PrintTo(const ReplaceRow& row, std::ostream* out) { *out << row.name; }

const ReplaceRow kReplaceRows[] = {
    {"existing target", Target::File, false, plat::fs::FileStep::Done},
    {"missing target", Target::Missing, false, plat::fs::FileStep::Done},
    {"read-only target", Target::ReadOnly, false, plat::fs::FileStep::Failed},
    {"a folder where the target should be", Target::Folder, false, plat::fs::FileStep::Failed},
    {"a folder where the replacement should be", Target::File, true, plat::fs::FileStep::Failed},
    // As a scanner holds a file for a moment: open, without delete sharing.
    {"target held by another program", Target::Held, false, plat::fs::FileStep::Held},
    {"target with an access list of its own", Target::File, false, plat::fs::FileStep::Done,
     Acl::TargetOwn},
    // ReplaceFile needs WRITE_DAC on the replacement: the rename takes its place.
    {"replacement without WRITE_DAC for its owner", Target::File, false,
     plat::fs::FileStep::Done, Acl::OwnerWithoutWriteDac},
};

// Everyone full control, and Backup Operators read: an entry no folder hands down.
const char kTargetOwnAcl[] = "D:P(A;;FA;;;WD)(A;;FR;;;BO)";
// OWNER RIGHTS (S-1-3-4) may Modify: read, write, execute and delete.
const char kOwnerModifyAcl[] = "D:P(A;;0x1301BF;;;OW)";

// Gives the file exactly this access list, none inherited.
bool SetAcl(const std::string& path, const char* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  const bool set =
      GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
      SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

// The file's access list in the system's text form.
std::string AclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  char* text = nullptr;
  std::string acl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    acl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return acl;
}

// The file's times as the system keeps them.
FILETIME CreationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftCreationTime;
}

void RemoveAny(const std::string& path) {
  Remove(path);
  RemoveDirectoryA(path.c_str());
}

class ReplaceContractTest : public ::testing::TestWithParam<ReplaceRow> {};

TEST_P(ReplaceContractTest, StepAndWhatStandsUnderEachName) {
  const ReplaceRow& row = GetParam();
  if (row.acl != Acl::Folders && driver::UnderWine())
    GTEST_SKIP() << "Wine keeps no Windows access lists and its ReplaceFile is a rename that "
                    "needs no WRITE_DAC: only Windows shows this row";
  const std::string replacement = driver::BinDir() + "contract-replacement.bin";
  const std::string target = driver::BinDir() + "contract-target.bin";
  RemoveAny(replacement);
  RemoveAny(target);
  if (row.replacementIsFolder) {
    ASSERT_TRUE(CreateDirectoryA(replacement.c_str(), nullptr));
  } else {
    ASSERT_TRUE(driver::WriteWholeFile(replacement, "the new content"));
  }
  driver::Handle holder;
  FILETIME created{};
  switch (row.target) {
    case Target::Missing: break;
    case Target::Folder: ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr)); break;
    case Target::File:
    case Target::ReadOnly:
    case Target::Held: {
      ASSERT_TRUE(driver::WriteWholeFile(target, "the old content"));
      // Marks the target's own: an attribute, and a creation time long past.
      const FILETIME past{0x2A3B4C00, 0x01D00000};
      driver::Handle file(CreateFileA(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(SetFileTime(file.get(), &past, nullptr, nullptr));
      file.reset();
      created = CreationTime(target);
      const DWORD own = row.target == Target::ReadOnly
                            ? FILE_ATTRIBUTE_READONLY
                            : FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), own));
      if (row.target == Target::Held)
        holder = driver::Handle(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
      break;
    }
  }
  if (row.acl == Acl::TargetOwn) {
    ASSERT_TRUE(SetAcl(target, kTargetOwnAcl)) << GetLastError();
  }
  if (row.acl == Acl::OwnerWithoutWriteDac) {
    ASSERT_TRUE(SetAcl(replacement, kOwnerModifyAcl)) << GetLastError();
    driver::Handle probe(CreateFileA(replacement.c_str(), WRITE_DAC, 0, nullptr, OPEN_EXISTING,
                                     0, nullptr));
    ASSERT_FALSE(probe) << "the owner can still change the access list";
  }

  EXPECT_EQ(plat::fs::TryReplaceFile(replacement, target), row.step);

  holder.reset();
  if (row.step == plat::fs::FileStep::Done) {
    EXPECT_EQ(driver::ReadWholeFile(target), "the new content");
    EXPECT_FALSE(driver::FileExists(replacement));
    // Wine's ReplaceFile renames and keeps neither; Windows documents both.
    if (row.target == Target::File && !driver::UnderWine()) {
      EXPECT_EQ(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                static_cast<DWORD>(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
          << "the target's own attributes stay";
      const FILETIME now = CreationTime(target);
      EXPECT_EQ(CompareFileTime(&now, &created), 0) << "the target's creation time stays";
    }
    if (row.acl == Acl::TargetOwn) {
      EXPECT_NE(AclOf(target).find(";;;BO)"), std::string::npos)
          << "the target's access list stays: " << AclOf(target);
    }
    EXPECT_FALSE(driver::FileExists(plat::fs::AsideName(target))) << "nothing left aside";
  } else {
    if (!row.replacementIsFolder) {
      EXPECT_EQ(driver::ReadWholeFile(replacement), "the new content") << "nothing changed";
    }
    if (row.target != Target::Folder) {
      EXPECT_EQ(driver::ReadWholeFile(target), "the old content") << "nothing changed";
    }
  }
  RemoveAny(replacement);
  RemoveAny(target);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceContractTest, ::testing::ValuesIn(kReplaceRows),
                         [](const ::testing::TestParamInfo<ReplaceRow>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A folder where a file should be is no file held by another program: the
// removal and the flush fail at once, where a held file is waited for.
TEST(RemoveAndFlushContract, AFolderFailsAndAHeldFileIsHeld) {
  const std::string path = driver::BinDir() + "contract-entry";
  RemoveAny(path);
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  EXPECT_EQ(plat::fs::TryDeleteFile(path), plat::fs::FileStep::Failed);
  EXPECT_EQ(plat::fs::TryFlushFile(path), plat::fs::FileStep::Failed);
  EXPECT_TRUE(RemoveDirectoryA(path.c_str())) << "the folder stays as it was";

  ASSERT_TRUE(driver::WriteWholeFile(path, "held"));
  {
    driver::Handle holder(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(plat::fs::TryDeleteFile(path), plat::fs::FileStep::Held);
    EXPECT_EQ(plat::fs::TryFlushFile(path), plat::fs::FileStep::Held);
  }
  EXPECT_EQ(plat::fs::TryDeleteFile(path), plat::fs::FileStep::Done);
}

}  // namespace
