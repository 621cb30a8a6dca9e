// RunKorvel under Wine: what it starts for a storage key, its error box, and
// that it neither waits for Explorer nor starts anything without a key.
//
// Wine's own Explorer opens no storage folder, so the test puts a stub in its
// place (C:\windows\explorer.exe) that records how it was started; the
// desktop runs from system32 and is not affected. Only a throwaway Wine
// prefix allows that: on Windows the tests that start Explorer skip
// themselves, and the others see that nothing was started without it.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"

namespace {

const char kFolder[] = "{3C00B69E-51F9-4C2B-A88F-2DC8FDFD16B5}";
// Enumerates before kFolder and holds another key.
const char kOtherFolder[] = "{3C00B69D-51F9-4C2B-A88F-2DC8FDFD16B5}";
const char kRelease[] = "KorvelExplorerStubRelease";

std::string Settings(const std::string& folder) { return "CLSID\\" + folder + "\\Settings"; }

struct Started {
  DWORD processId;
  std::string commandLine;
};

// The stub's log: one "process id TAB command line" line per start.
std::vector<Started> ReadLog(const std::string& path) {
  std::vector<Started> started;
  std::istringstream lines(driver::ReadWholeFile(path).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    started.push_back({static_cast<DWORD>(std::stoul(line.substr(0, tab))), line.substr(tab + 1)});
  }
  return started;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ImagePath(DWORD processId) {
  const driver::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  char path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!process || !QueryFullProcessImageNameA(process.get(), 0, path, &length)) return "";
  return std::string(path, length);
}

// Processes alive now that the given process started from the program file.
// Wine may start its desktop (system32's explorer.exe) for the first program
// with windows, so children of other programs do not count.
std::vector<DWORD> ChildrenOf(DWORD parent, const std::string& program) {
  std::vector<DWORD> children;
  const driver::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && Lower(ImagePath(entry.th32ProcessID)) == Lower(program))
      children.push_back(entry.th32ProcessID);
  }
  return children;
}

bool Running(DWORD processId) {
  const driver::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  DWORD code = 0;
  return process && GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

void WaitForExitOf(DWORD processId) {
  const driver::Handle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (process) WaitForSingleObject(process.get(), static_cast<DWORD>(driver::Ms(driver::kStateBudget).count()));
}

// The program of a command line (quoted or up to the first blank) and the rest.
std::pair<std::string, std::string> SplitProgram(const std::string& commandLine) {
  std::size_t end;
  std::string program;
  if (!commandLine.empty() && commandLine[0] == '"') {
    end = commandLine.find('"', 1);
    program = commandLine.substr(1, end - 1);
    ++end;
  } else {
    end = commandLine.find(' ');
    program = commandLine.substr(0, end);
  }
  const std::size_t rest = commandLine.find_first_not_of(' ', end);
  return {program, rest == std::string::npos ? "" : commandLine.substr(rest)};
}

class LauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_GT(length, 0u);
    explorer_ = std::string(windows, length) + "\\explorer.exe";
    saved_ = explorer_ + ".korvel-original";
    char temp[MAX_PATH];
    log_ = std::string(temp, GetTempPathA(MAX_PATH, temp)) + "explorer-stub.log";
    // The stub and RunKorvel inherit it.
    ASSERT_TRUE(SetEnvironmentVariableA("KORVEL_EXPLORER_STUB_LOG", log_.c_str()));
    release_ = CreateEventA(nullptr, TRUE, FALSE, kRelease);
    ASSERT_NE(release_, nullptr);
    if (!driver::UnderWine()) return;
    // A run interrupted before restoring left the original saved already.
    if (!driver::FileExists(saved_)) {
      ASSERT_TRUE(MoveFileA(explorer_.c_str(), saved_.c_str())) << "error " << GetLastError();
    }
    ASSERT_TRUE(CopyFileA((driver::BinDir() + "explorer_stub.exe").c_str(), explorer_.c_str(), FALSE))
        << "error " << GetLastError();
    stubbed_ = true;
  }

  static void TearDownTestSuite() {
    if (driver::FileExists(saved_)) {
      EXPECT_TRUE(MoveFileExA(saved_.c_str(), explorer_.c_str(), MOVEFILE_REPLACE_EXISTING))
          << "Explorer not restored, error " << GetLastError();
    }
    if (release_) CloseHandle(release_);
  }

  void SetUp() override {
    ResetEvent(release_);
    DeleteFileA(log_.c_str());
  }

  void TearDown() override {
    // Let every stub go, and wait for them: a running stub keeps its file in use.
    SetEvent(release_);
    for (const Started& stub : ReadLog(log_)) WaitForExitOf(stub.processId);
    for (const REGSAM view : {driver::RegistryView(), driver::OtherRegistryView()}) {
      for (const char* folder : {kFolder, kOtherFolder})
        EXPECT_TRUE(driver::DeleteKey(HKEY_CLASSES_ROOT, std::string("CLSID\\") + folder, view));
    }
  }

  static driver::Process RunKorvel(const std::string& arguments) {
    return driver::Process::Start(driver::BinDir() + "RunKorvel.exe", arguments);
  }

  // What RunKorvel, ended, left behind: nothing of its own running, no stub started.
  static void ExpectNothingStarted(const driver::Process& launcher) {
    EXPECT_TRUE(ChildrenOf(launcher.id(), explorer_).empty());
    EXPECT_FALSE(driver::FileExists(log_));
  }

  static void ExpectEndsOpeningNothing(const driver::Process& launcher) {
    ASSERT_TRUE(launcher.WaitForExit());
    EXPECT_EQ(launcher.ExitCode(), 0u);
    ExpectNothingStarted(launcher);
  }

  // RunKorvel started Explorer on the folder, once, and ended without waiting for it.
  static void ExpectOpens(const driver::Process& launcher, const std::string& folder) {
    // The stub stays until released: a launcher that waited for it would not end.
    ASSERT_TRUE(launcher.WaitForExit());
    EXPECT_EQ(launcher.ExitCode(), 0u);
    std::vector<Started> started;
    ASSERT_TRUE(driver::PollUntil([&] { return !(started = ReadLog(log_)).empty(); }))
        << "Explorer was not started";
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(Running(started[0].processId));
    EXPECT_EQ(ChildrenOf(launcher.id(), explorer_), std::vector<DWORD>{started[0].processId});
    const auto [program, parameters] = SplitProgram(started[0].commandLine);
    EXPECT_EQ(Lower(program), Lower(explorer_)) << started[0].commandLine;
    EXPECT_EQ(parameters, "::" + folder) << started[0].commandLine;
  }

  // Why a test that starts Explorer cannot run here; null when it can. On
  // Windows the real Explorer would open (or fail to open) the test's made-up
  // folder on the tester's desktop, and what it was started with goes unseen.
  static const char* CannotWatchExplorer() {
    return stubbed_ ? nullptr
                    : "it starts Explorer, which only a throwaway Wine prefix lets the test "
                      "replace with a stub that records its command line";
  }

  static void ExpectReadError(const driver::Process& launcher) {
    const auto box = driver::WaitForMessageBox(launcher.id());
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->title, "Error");
    EXPECT_EQ(box->text, "Invalid data type for 'KorvelKey'");
    EXPECT_TRUE(driver::Answer(*box, IDOK));
    ASSERT_TRUE(launcher.WaitForExit());
    EXPECT_EQ(launcher.ExitCode(), 1u);
    ExpectNothingStarted(launcher);
  }

  static std::string explorer_, saved_, log_;
  static HANDLE release_;
  // Whether the stub stands in Explorer's place.
  static bool stubbed_;
};

std::string LauncherTest::explorer_, LauncherTest::saved_, LauncherTest::log_;
HANDLE LauncherTest::release_ = nullptr;
bool LauncherTest::stubbed_ = false;

// Why a test of both registry views cannot run here; null when it can: on
// 32-bit Windows what the test writes into "the other" view lands in the
// programs' own.
const char* OneRegistryView() {
  const bool twoViews = sizeof(void*) == 8 || driver::Is32Bit(GetCurrentProcess());
  return twoViews ? nullptr : "32-bit Windows has one registry view";
}

struct Match {
  const char* name;
  const char* key;
  DWORD type;
  const char* arguments;
};

class LauncherMatchTest : public LauncherTest, public ::testing::WithParamInterface<Match> {};

TEST_P(LauncherMatchTest, MatchingKeyStartsExplorerOnTheFolderWithoutWaiting) {
  if (const char* why = CannotWatchExplorer()) GTEST_SKIP() << why;
  const Match& match = GetParam();
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kOtherFolder), "KorvelKey", "Other"));
  ASSERT_TRUE(
      driver::WriteString(HKEY_CLASSES_ROOT, Settings(kFolder), "KorvelKey", match.key, match.type));

  const driver::Process launcher = RunKorvel(match.arguments);
  ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
  ExpectOpens(launcher, kFolder);
}

// "*" stays a key: the runtime expands no wildcards into the names of files.
INSTANTIATE_TEST_SUITE_P(Keys, LauncherMatchTest,
                         ::testing::Values(Match{"String", "E2E Key", REG_SZ, "\"e2e key\" other"},
                                           Match{"ExpandableString", "E2E Key", REG_EXPAND_SZ,
                                                 "\"e2e key\""},
                                           Match{"Wildcard", "*", REG_SZ, "*"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotAString {
  const char* name;
  DWORD type;
  std::string data;
};

class LauncherNotAStringTest : public LauncherTest,
                               public ::testing::WithParamInterface<NotAString> {};

// Only a missing KorvelKey reads as empty: another type is the read error,
// with data or without.
TEST_P(LauncherNotAStringTest, ShowsTheErrorAndEndsWithOne) {
  const NotAString& value = GetParam();
  ASSERT_TRUE(driver::WriteValue(HKEY_CLASSES_ROOT, Settings(kFolder), "KorvelKey", value.type,
                                 value.data));

  const driver::Process launcher = RunKorvel("abc");
  ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
  ExpectReadError(launcher);
}

INSTANTIATE_TEST_SUITE_P(Types, LauncherNotAStringTest,
                         ::testing::Values(NotAString{"Dword", REG_DWORD,
                                                      std::string("\x01\x00\x00\x00", 4)},
                                           NotAString{"BinaryWithoutData", REG_BINARY, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

// A 32-bit RunKorvel on 64-bit Windows searches its own, 32-bit, registry
// view and then the 64-bit one, from which the (64-bit) Explorer opens
// folders too; a 64-bit RunKorvel searches its own view alone. kOtherFolder
// enumerates first: a search of both views at once would find it.
TEST_F(LauncherTest, AFolderInTheOtherViewOnlyOpensFromA32BitLauncher) {
  if (const char* why = OneRegistryView()) GTEST_SKIP() << why;
  if (const char* why = CannotWatchExplorer()) GTEST_SKIP() << why;
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kOtherFolder), "KorvelKey",
                                  "E2E Key", REG_SZ, driver::OtherRegistryView()));

  const driver::Process launcher = RunKorvel("\"e2e key\"");
  ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
  if (driver::Is32Bit(launcher.handle()))
    ExpectOpens(launcher, kOtherFolder);
  else
    ExpectEndsOpeningNothing(launcher);
}

TEST_F(LauncherTest, AFolderInBothViewsOpensFromTheOwnView) {
  if (const char* why = OneRegistryView()) GTEST_SKIP() << why;
  if (const char* why = CannotWatchExplorer()) GTEST_SKIP() << why;
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kOtherFolder), "KorvelKey",
                                  "E2E Key", REG_SZ, driver::OtherRegistryView()));
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kFolder), "KorvelKey", "E2E Key"));

  const driver::Process launcher = RunKorvel("\"e2e key\"");
  ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
  ExpectOpens(launcher, kFolder);
}

TEST_F(LauncherTest, AKeyThatIsNotAStringInTheOtherViewOnlyIsAReadErrorFromA32BitLauncher) {
  if (const char* why = OneRegistryView()) GTEST_SKIP() << why;
  ASSERT_TRUE(driver::WriteDword(HKEY_CLASSES_ROOT, Settings(kOtherFolder), "KorvelKey", 1,
                                 driver::OtherRegistryView()));

  const driver::Process launcher = RunKorvel("abc");
  ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
  if (driver::Is32Bit(launcher.handle()))
    ExpectReadError(launcher);
  else
    ExpectEndsOpeningNothing(launcher);
}

TEST_F(LauncherTest, NoKeyEndsAtOnceAndStartsNothing) {
  // A missing KorvelKey reads as empty: a launcher that searched for an empty
  // key would find it; one that fell through to the second argument would
  // find the other folder.
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kFolder), "Unrelated", "x"));
  ASSERT_TRUE(driver::WriteString(HKEY_CLASSES_ROOT, Settings(kOtherFolder), "KorvelKey", "abc"));
  for (const char* arguments : {"", "\"\" abc"}) {
    SCOPED_TRACE(arguments);
    const driver::Process launcher = RunKorvel(arguments);
    ASSERT_TRUE(launcher) << "CreateProcess error " << launcher.lastError();
    ExpectEndsOpeningNothing(launcher);
  }
}

}  // namespace
