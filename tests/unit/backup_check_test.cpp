// The check of backup and restore: a backup read back from its medium and
// compared before it replaces the previous one, its checksum file beside it,
// and a restore checked against that before it replaces the database.
#include "maintenance/KorvelDesktopTools.h"
#include "platform/files.h"
#include "program_fixture.h"
#include "progress/CopyCheck.h"

using plat::MsgResult;
using ::testing::ElementsAre;

namespace {

const char kChecksum[] = "D:\\Backups\\korvel_db.bck.sha256";
const char kNewChecksum[] = "D:\\Backups\\korvel_db.bck.sha256.tmp";
const char kDatabaseTemporary[] = "C:\\Korvel\\Data\\zq8.tmp";
const char kRestoreQuestion[] =
    "box Confirm 'Do you really want to restore your document storage from your last backup?'";
// The program's database at start: 65536 bytes 'd', and its SHA-256 by sha256sum.
const char kDatabaseDigest[] = "3fd6b8a3dea597918d2faf6199c8a08f76a7117efd42164b619ef6bd97496208";
const char kOtherBytes[] =
    "box Error 'The backup folder returned other bytes than were written: its disk, stick or "
    "network connection may be failing. The previous backup was left as it was.\nBackup failed!'";
const char kMismatch[] =
    "box Error 'The backup does not match the checksum written when it was made "
    "(korvel_db.bck.sha256): it is damaged, or another file was put in its place. The database "
    "was not changed. To restore this file anyway, remove korvel_db.bck.sha256 from the backup "
    "folder.'";
const char kUnreadable[] =
    "box Error 'The checksum file beside the backup (korvel_db.bck.sha256) cannot be read, or it "
    "holds no SHA-256 of korvel_db.bck. The database was not changed. To restore the backup "
    "without its check, remove korvel_db.bck.sha256 from the backup folder.'";

std::string DigestOf(const std::string& bytes) {
  plat::fs::Sha256 hash;
  plat::fs::Sha256::Digest digest{};
  EXPECT_TRUE(hash.Add(bytes) && hash.Finish(digest));
  std::string hex;
  for (const std::uint8_t byte : digest) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

class BackupCheckTest : public ProgramTest {
 protected:
  BackupCheckTest() { StartProgram(kBackupDir); }
  std::vector<std::string> Flow() const {
    return world.Seen({"box ", "kernel cd_disconnect", "kernel cd_Login", "show FrmProgress",
                       "show ProgressForm"});
  }
  // A previous backup with its own checksum file, as a checked backup leaves them.
  void PreviousCheckedBackup() {
    world.AddFile(kBackup, previous);
    world.AddFile(kChecksum, DigestOf(previous) + "  korvel_db.bck\n");
    form->UpdateBackupButtons();
  }
  // A new machine with a checked backup, arranged, for one job confirmed: for
  // each row of a table.
  void RestartWithCheckedBackup(const std::function<void()>& arrange) {
    FreshWorld();
    StartProgram(kBackupDir);
    PreviousCheckedBackup();
    arrange();
    world.ClearRecord();
    world.boxAnswers = {MsgResult::Yes};
  }
  // No moment leaves beside the backup a checksum of another file.
  ::testing::AssertionResult ChecksumBelongsToTheBackup() const {
    if (!world.Exists(kChecksum)) return ::testing::AssertionSuccess() << "no checksum file";
    const auto digest = ParseChecksumLine(world.Content(kChecksum), "korvel_db.bck");
    if (digest && world.Exists(kBackup) && *digest == DigestOf(world.Content(kBackup)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the checksum file belongs to another file";
  }
  // The medium of the backup folder (or of the database folder) returns other
  // bytes than were written from the given offset on.
  void MediumChangesBytes(const char* file, std::uint64_t from) {
    world.onMediumRead = [file, from](const std::string& path, std::uint64_t offset,
                                      std::string& chunk) {
      if (plat::sim::NormalizePath(path) != plat::sim::NormalizePath(file)) return true;
      for (std::uint64_t i = 0; i < chunk.size(); ++i)
        if (offset + i >= from) chunk[i] = '\0';
      return true;
    };
  }
  void PressCancelDuringTheCheck() {
    world.onMediumRead = [this](const std::string&, std::uint64_t offset, std::string&) {
      if (offset == 0) world.Post([] { FrmProgress->Button1.Click(); });
      world.Advance(plat::fs::kReadChunk / 4096);  // a reported pass
      return true;
    };
  }
  const std::string previous = "previous backup";
};

TEST_F(BackupCheckTest, ABackupIsReadBackAndLeavesItsChecksumInSha256sumsForm) {
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  EXPECT_THAT(Flow(), ElementsAre(kBackupQuestion, "show ProgressForm 'Please wait...'",
                                  "kernel cd_disconnect", "show FrmProgress 'Backup in progress...'",
                                  "show FrmProgress 'Checking the backup...'",
                                  "show ProgressForm 'Please wait...'", "kernel cd_Login",
                                  "box Information 'Backup finished.'"));
  EXPECT_TRUE(world.Content(kBackup) == database);
  EXPECT_EQ(world.Content(kChecksum), std::string(kDatabaseDigest) + "  korvel_db.bck\n");
  for (const char* left : {kTemporary, kNewChecksum}) EXPECT_FALSE(world.Exists(left)) << left;

  // The next backup replaces both, and the checksum follows the new content.
  world.File(kDatabaseFile)->data = "the database changed";
  world.File(kDatabaseFile)->size = 20;
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  EXPECT_EQ(world.Content(kBackup), "the database changed");
  EXPECT_TRUE(ChecksumBelongsToTheBackup());
}

// A failing or fake-capacity stick keeps what the cache gave it only there.
TEST_F(BackupCheckTest, AMediumThatReturnsOtherBytesFailsTheBackupAndKeepsThePreviousOne) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"bytes past the stick's real size", [this] { MediumChangesBytes(kTemporary, 40000); }},
      {"one byte in the middle", [this] { MediumChangesBytes(kTemporary, 65535); }},
      {"a read error",
       [this] {
         world.onMediumRead = [](const std::string&, std::uint64_t, std::string&) {
           return false;
         };
       }},
  };
  world.copyChunk = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviousCheckedBackup();
    const std::string checksum = world.Content(kChecksum);
    c.arrange();
    world.ClearRecord();
    world.boxAnswers = {MsgResult::Yes};
    form->BtnBackup.Click();

    const auto flow = Flow();
    EXPECT_THAT(flow, ElementsAre(kBackupQuestion, "show ProgressForm 'Please wait...'",
                                  "kernel cd_disconnect", "show FrmProgress 'Backup in progress...'",
                                  "show FrmProgress 'Checking the backup...'", kOtherBytes,
                                  "show ProgressForm 'Please wait...'", "kernel cd_Login"));
    EXPECT_TRUE(world.Content(kBackup) == previous);
    EXPECT_EQ(world.Content(kChecksum), checksum);
    for (const char* left : {kTemporary, kNewChecksum}) EXPECT_FALSE(world.Exists(left)) << left;
  }
}

TEST_F(BackupCheckTest, TheCheckAdvancesOnTheBarAndCancelsAsTheCopy) {
  world.AddSyntheticFile(kDatabaseFile, 8 * plat::fs::kReadChunk);
  PreviousCheckedBackup();
  const std::string checksum = world.Content(kChecksum);
  {
    SCOPED_TRACE("the bar");
    std::vector<int> positions;
    world.onMediumRead = [&](const std::string&, std::uint64_t, std::string&) {
      positions.push_back(FrmProgress->ProgressBar1.Position());
      world.Advance(50);  // a medium that takes its time: the bar moves between chunks
      return true;
    };
    world.boxAnswers = {MsgResult::Yes};
    form->BtnBackup.Click();
    EXPECT_EQ(Boxes().back(), "box Information 'Backup finished.'");
    ASSERT_EQ(positions.size(), 8u);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GT(positions.back(), positions.front());
    EXPECT_EQ(FrmProgress->ProgressBar1.Position(), FrmProgress->ProgressBar1.Max());
  }
  struct Case {
    const char* name;
    MsgResult answer;
    const char* outcome;
  } cases[] = {
      {"cancelled", MsgResult::Yes, "box Error 'Backup failed!'"},
      {"not cancelled", MsgResult::No, "box Information 'Backup finished.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviousCheckedBackup();
    world.ClearRecord();
    PressCancelDuringTheCheck();
    world.boxAnswers = {MsgResult::Yes, c.answer};
    form->BtnBackup.Click();
    EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion,
                                     "box Confirm 'Do you want to cancel the Backup?' over FrmProgress",
                                     c.outcome));
    const bool cancelled = c.answer == MsgResult::Yes;
    EXPECT_TRUE(world.Content(kBackup) == (cancelled ? previous : world.Content(kDatabaseFile)));
    EXPECT_EQ(world.Content(kChecksum) == checksum, cancelled);
    EXPECT_TRUE(ChecksumBelongsToTheBackup());
    EXPECT_FALSE(world.Exists(kTemporary));
  }
}

// Each step after the check can fail: whatever it leaves, a checksum file
// beside the backup is the backup's own, or there is none.
TEST_F(BackupCheckTest, NoFailureLeavesAChecksumOfAnotherFileBesideTheBackup) {
  constexpr std::uint64_t kForever = ~std::uint64_t{0};
  struct Case {
    const char* name;
    std::function<void()> arrange;  // once the copy is checked
    const char* outcome;
    bool backupReplaced;
  } cases[] = {
      {"the new checksum cannot be written", [this] { world.AddFolder(kNewChecksum); },
       "box Error 'Backup failed!'", false},
      {"the old checksum cannot be removed",
       [this] { world.File(kChecksum)->heldUntil = kForever; }, "box Error 'Backup failed!'",
       false},
      {"the previous backup cannot be replaced",
       [this] { world.File(kBackup)->heldUntil = kForever; }, "box Error 'Backup failed!'", false},
      {"a read-only old checksum", [this] { world.File(kChecksum)->readOnly = true; },
       "box Information 'Backup finished.'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithCheckedBackup([] {});
    // The check dialog closes when the check has ended.
    FrmProgress->OnClose = [&] {
      if (FrmProgress->Text() == "Checking the backup...") c.arrange();
    };
    form->BtnBackup.Click();

    EXPECT_EQ(Boxes().back(), c.outcome);
    EXPECT_TRUE(world.Content(kBackup) == (c.backupReplaced ? database : previous));
    EXPECT_TRUE(ChecksumBelongsToTheBackup());
    FrmProgress->OnClose = nullptr;
    for (const char* path : {kBackup, kChecksum})
      if (world.File(path)) world.File(path)->heldUntil = 0;
  }
}

TEST_F(BackupCheckTest, ARestoreIsCheckedAgainstTheChecksumBeforeItReplacesTheDatabase) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> boxes;  // after the question
    bool restored;
  } cases[] = {
      {"the backup as it was made", [] {}, {"box Information 'Restore is complete!'"}, true},
      {"a byte changed in the backup",
       [this] { world.File(kBackup)->data[7] ^= 1; },
       {kMismatch, "box Error 'Restore has failed!'"}, false},
      {"another file in its place",
       [this] { world.AddFile(kBackup, "another storage's database"); },
       {kMismatch, "box Error 'Restore has failed!'"}, false},
      // The backup is sound, the database folder's medium is not.
      {"the restored copy reads back otherwise",
       [this] { MediumChangesBytes(kDatabaseTemporary, 3); },
       {kMismatch, "box Error 'Restore has failed!'"}, false},
      {"the restored copy cannot be read back",
       [this] {
         world.onMediumRead = [](const std::string&, std::uint64_t, std::string&) {
           return false;
         };
       },
       {"box Error 'Restore has failed!'"}, false},
      {"no checksum file: as before", [this] { world.Remove(kChecksum); },
       {"box Information 'Restore is complete!'"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithCheckedBackup(c.arrange);
    const std::string backup = world.Content(kBackup);
    form->BtnRestore.Click();

    std::vector<std::string> boxes{kRestoreQuestion};
    boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_THAT(Boxes(), ::testing::ElementsAreArray(boxes));
    EXPECT_TRUE(world.Content(kDatabaseFile) == (c.restored ? backup : database));
    EXPECT_FALSE(world.Exists(kDatabaseTemporary));
    const bool checked = world.Exists(kChecksum);
    EXPECT_EQ(world.Seen({"show FrmProgress 'Checking the restored copy...'"}).size(),
              checked ? 1u : 0u);
    if (!c.restored) {
      // The refusal comes first, then the reconnection, then the failure.
      const auto flow = Flow();
      EXPECT_EQ(flow[flow.size() - 2], "kernel cd_Login");
    }
  }
}

TEST_F(BackupCheckTest, AChecksumFileThatCannotBeReadOrParsedRefusesTheRestoreBeforeTheCopy) {
  constexpr std::uint64_t kForever = ~std::uint64_t{0};
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"empty", [this] { world.AddFile(kChecksum, ""); }},
      {"not a digest", [this] { world.AddFile(kChecksum, "backup of 12 May\n"); }},
      {"another file's name",
       [this] { world.AddFile(kChecksum, std::string(kDatabaseDigest) + "  zq8.fil\n"); }},
      {"a digit short",
       [this] {
         world.AddFile(kChecksum, std::string(kDatabaseDigest).substr(1) + "  korvel_db.bck\n");
       }},
      {"held by another program for good",
       [this] { world.File(kChecksum)->heldUntil = kForever; }},
      {"too large to be one", [this] { world.AddFile(kChecksum, std::string(1 << 20, 'a')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithCheckedBackup(c.arrange);
    form->BtnRestore.Click();

    EXPECT_THAT(Flow(), ElementsAre(kRestoreQuestion, "show ProgressForm 'Please wait...'",
                                    "kernel cd_disconnect", kUnreadable,
                                    "show ProgressForm 'Please wait...'", "kernel cd_Login",
                                    "box Error 'Restore has failed!'"));
    EXPECT_TRUE(world.Content(kDatabaseFile) == database);
    EXPECT_FALSE(world.Exists(kDatabaseTemporary));
  }
}

TEST_F(BackupCheckTest, ACancelledRestoreCheckLeavesTheDatabase) {
  PreviousCheckedBackup();
  world.ClearRecord();
  PressCancelDuringTheCheck();
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};
  form->BtnRestore.Click();
  EXPECT_THAT(Boxes(), ElementsAre(kRestoreQuestion,
                                   "box Confirm 'Do you want to cancel the Restore?' over FrmProgress",
                                   "box Error 'Restore has failed!'"));
  EXPECT_TRUE(world.Content(kDatabaseFile) == database);
  EXPECT_FALSE(world.Exists(kDatabaseTemporary));
}

TEST(ChecksumLine, ReadsWhatSha256sumWritesAndNothingElse) {
  const std::string digest(kDatabaseDigest);
  const std::string upper = "3FD6B8A3DEA597918D2FAF6199C8A08F76A7117EFD42164B619EF6BD97496208";
  EXPECT_EQ(ChecksumLine(digest, "korvel_db.bck"), digest + "  korvel_db.bck\n");
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {digest + "  korvel_db.bck\n", true},
      {digest + "  korvel_db.bck", true},
      {digest + "  korvel_db.bck\r\n", true},  // saved by a Windows editor
      {digest + " *korvel_db.bck\n", true},    // sha256sum --binary
      {upper + "  KORVEL_DB.BCK\n", true},     // certutil's digits, Windows' names
      {digest + " korvel_db.bck\n", false},
      {digest + "  korvel_db.bck\n\n", false},
      {digest + "  zq8.fil\n", false},
      {digest.substr(0, 63) + "g  korvel_db.bck\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseChecksumLine(c.text, "korvel_db.bck");
    EXPECT_EQ(parsed.has_value(), c.read);
    if (parsed) {
      EXPECT_EQ(*parsed, digest);
    }
  }
}

TEST(CheckCopy, ComparesWhatTheMediumReturnsAndHashesInOnePass) {
  auto& world = plat::sim::World::Get();
  world.Reset();
  world.AddFolder("C:\\F");
  world.AddFile("C:\\F\\a", "abc");
  world.AddFile("C:\\F\\b", "abc");
  world.AddFile("C:\\F\\c", "abd");
  world.AddFile("C:\\F\\d", "abcd");
  int mediumReads = 0;
  world.onMediumRead = [&](const std::string& path, std::uint64_t, std::string&) {
    EXPECT_EQ(plat::sim::NormalizePath(path), "C:\\F\\B") << "the original is not read back";
    ++mediumReads;
    return true;
  };
  const CheckResult same = CheckCopy("C:\\F\\b", "C:\\F\\a", nullptr);
  EXPECT_EQ(same.outcome, CheckOutcome::Same);
  EXPECT_EQ(same.digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(mediumReads, 1) << "one pass";
  world.onMediumRead = nullptr;
  EXPECT_EQ(CheckCopy("C:\\F\\c", "C:\\F\\a", nullptr).outcome, CheckOutcome::Differs);
  EXPECT_EQ(CheckCopy("C:\\F\\d", "C:\\F\\a", nullptr).outcome, CheckOutcome::Differs);
  EXPECT_EQ(CheckCopy("C:\\F\\missing", "C:\\F\\a", nullptr).outcome, CheckOutcome::ReadFailed);
  world.Reset();
}

}  // namespace
