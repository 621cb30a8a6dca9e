// The stand-ins for the outside components, driven under Wine the way
// korveltools drives them: the kernel through its import library, the server,
// desktop server and set-up tool as processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "connection/kernel.h"
#include "driver.h"
#include "standins/storage/pagefile.h"
#include "standins/wire/protocol.h"

namespace {

const std::string kRoot = driver::WorkFolder("standins-e2e");
const std::string kDatabase = kRoot + "\\Database\\zq8.fil";
const char kPassword[] = "E2e-Passw0rd-8";
const char kServerClass[] = "ZQServerClass32";
const char kServerTitle[] = "TarnSQL Server: korvel_desktop8";
// The deleted documents are among the 36, so a fresh file is expected to hold 36 - 8 = 28 intact
// ones, before a compaction and after it.
constexpr int kDocs = 36, kDeleted = 8;

using Counts = std::array<std::uint32_t, 5>;

// A process that does not start, or does not end in time, gives STILL_ACTIVE (259), so neither can
// be taken for the exit code 0 of a success.
DWORD RunToEnd(const std::string& exe, const std::string& arguments) {
  driver::Process p = driver::Process::Start(driver::BinDir() + exe, arguments);
  if (!p || !p.WaitForExit()) return STILL_ACTIVE;
  return p.ExitCode();
}

bool Prepare() {
  return RunToEnd("korvelsetup.exe", std::string("prepare ") + kRoot + " /docs:" +
                                         std::to_string(kDocs) + " /deleted:" +
                                         std::to_string(kDeleted) + " /password:" + kPassword) == 0;
}

// Share mode 0 asks for the file alone, so the open fails while a server holds it, and also when
// the file is missing. The handle lasts only for the call, so the probe does not itself keep the
// file from the next user.
bool OpensExclusively(const std::string& path) {
  driver::Handle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(file);
}

// Reads the file without the server, so call it before one starts or after it has ended. A file
// that can't be loaded or listed gives an empty list, which the callers' check for 28 intact
// documents catches.
std::vector<zq8::DocInfo> Documents() {
  zq8::Image image;
  if (!zq8::load_file(kDatabase, image)) return {};
  return zq8::list_documents(image).value_or(std::vector<zq8::DocInfo>{});
}

int Intact(const std::vector<zq8::DocInfo>& docs) {
  int n = 0;
  for (const auto& d : docs) n += d.intact;
  return n;
}

// tarnsql8.exe for one test; ended as the session ends, so the file is free after.
class Server {
 public:
  // The process id is part of the search, so the window of another server with the same class and
  // title is not taken for this one. If no window comes up, window() stays null, which tests can
  // assert on.
  Server() : process_(driver::Process::Start(driver::BinDir() + "tarnsql8.exe", "&korvel_desktop8 /Q")) {
    window_ = driver::WaitForWindow({kServerClass, kServerTitle, process_.id(), false});
  }
  ~Server() { End(); }
  HWND window() const { return window_; }
  const driver::Process& process() const { return process_; }
  // True only for a server that was still running, took the message and exited with 0. Once the
  // process is gone it returns false without sending anything, so the destructor can follow an
  // explicit End().
  bool End() {
    if (!process_.Running()) return false;
    SendMessageA(window_, WM_ENDSESSION, TRUE, 0);
    return process_.WaitForExit() && process_.ExitCode() == 0;
  }

 private:
  driver::Process process_;
  HWND window_ = nullptr;
};

// Starts as zeros, the state of a record that cdp_init has not seen yet; the refusal test relies
// on this for its "zero-filled" case.
struct Record {
  std::vector<char> bytes = std::vector<char>(kCdpSize, 0);
  void* get() { return bytes.data(); }
};

struct Figures {
  std::int32_t page_size = 0, free_pages = 0;
  std::uint32_t file_size = 0;
};

// A connected, logged-in client record.
class Session {
 public:
  // The order is fixed: the kernel refuses to connect a record that was not initialised, and to
  // log in one that is not connected. EXPECT is used because ASSERT returns from the function,
  // which a constructor does not allow; a failed step is reported and the test goes on.
  Session() {
    EXPECT_EQ(cdp_init(record_.get()), 0);
    EXPECT_EQ(cd_connect(record_.get(), wire::kInstance, -1), 0);
    EXPECT_EQ(cd_Login(record_.get(), "__admin", kPassword), 0);
  }
  ~Session() { cd_disconnect(record_.get()); }
  void* get() { return record_.get(); }

  Figures Read() {
    Figures f;
    EXPECT_EQ(cd_Get_server_info(get(), wire::kItemPageSize, &f.page_size, 4), 0);
    EXPECT_EQ(cd_Get_server_info(get(), wire::kItemFreePages, &f.free_pages, 4), 0);
    EXPECT_EQ(cd_GetSet_fil_size(get(), 1, &f.file_size), 0);
    return f;
  }
  // With repair 0 the counts are errors found, with 1 they are errors repaired, in the order
  // checksum, type, freelist, chain, orphan. The call itself has to return 0 even when it finds
  // damage.
  Counts Integrity(int repair) {
    Counts c{};
    EXPECT_EQ(cd_Database_integrity(get(), repair, &c[0], &c[1], &c[2], &c[3], &c[4]), 0);
    return c;
  }

 private:
  Record record_;
};

// Every call that needs a connection (or a login) fails on this record.
void ExpectRefused(void* cdp, bool connected) {
  std::int32_t value = 0;
  std::uint32_t size = 0, c = 0;
  // A record that is connected but not logged in may still log in or disconnect, and doing so
  // would change the state under test, so these two calls are tried only without a connection.
  if (!connected) {
    EXPECT_NE(cd_Login(cdp, "__admin", kPassword), 0);
    EXPECT_NE(cd_disconnect(cdp), 0);
  }
  EXPECT_NE(cd_Get_server_info(cdp, wire::kItemPageSize, &value, 4), 0);
  EXPECT_NE(cd_GetSet_fil_size(cdp, 1, &size), 0);
  EXPECT_NE(cd_Compact_database(cdp, 0), 0);
  EXPECT_NE(cd_Database_integrity(cdp, 0, &c, &c, &c, &c, &c), 0);
}

class StandinsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Prepare()); }
  static void TearDownTestSuite() {
    // Registry entries outlive the process, so they are removed once, after the last test; until
    // then CommonFilesDir is needed to find the credential file and its library.
    driver::DeleteKey(HKEY_LOCAL_MACHINE, std::string(wire::kDatabaseKey) + wire::kInstance);
    driver::DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brennik", "CommonFilesDir");
  }
};

TEST_F(StandinsTest, KernelRefusesRecordsThatAreNotConnected) {
  // A server is running throughout, so a refusal comes from the state of the record and not from
  // the lack of anyone to connect to.
  Server server;
  ASSERT_TRUE(server.window());
  Record zeroed, prepared, failed, ended, not_logged_in;
  ASSERT_EQ(cdp_init(prepared.get()), 0);
  ASSERT_EQ(cdp_init(failed.get()), 0);
  EXPECT_NE(cd_connect(failed.get(), "no_such_instance", -1), 0);
  EXPECT_NE(cd_connect(zeroed.get(), wire::kInstance, -1), 0);
  ASSERT_EQ(cdp_init(ended.get()), 0);
  ASSERT_EQ(cd_connect(ended.get(), wire::kInstance, -1), 0);
  ASSERT_EQ(cd_Login(ended.get(), "__admin", kPassword), 0);
  ASSERT_EQ(cd_disconnect(ended.get()), 0);
  ASSERT_EQ(cdp_init(not_logged_in.get()), 0);
  ASSERT_EQ(cd_connect(not_logged_in.get(), wire::kInstance, -1), 0);
  const struct {
    const char* name;
    Record& record;
    bool connected;
  } cases[] = {{"zero-filled", zeroed, false},     {"never connected", prepared, false},
               {"connect failed", failed, false},  {"disconnected", ended, false},
               {"not logged in", not_logged_in, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.record.get(), c.connected);
  }
  EXPECT_NE(cdp_init(nullptr), 0);
  ExpectRefused(nullptr, false);
}

TEST_F(StandinsTest, LoginChecksUserAndPasswordAgainstTheFile) {
  Server server;
  Record record;
  ASSERT_EQ(cdp_init(record.get()), 0);
  ASSERT_EQ(cd_connect(record.get(), wire::kInstance, -1), 0);
  // All the attempts use one connection: a refused login must leave it usable, so that the right
  // user and password still get in at the end.
  EXPECT_NE(cd_Login(record.get(), "__admin", "wrong"), 0);
  EXPECT_NE(cd_Login(record.get(), "__admin", ""), 0);
  EXPECT_NE(cd_Login(record.get(), "someone", kPassword), 0);
  EXPECT_NE(cd_Login(record.get(), nullptr, kPassword), 0);
  EXPECT_EQ(cd_Login(record.get(), "__admin", kPassword), 0);
  EXPECT_EQ(cd_disconnect(record.get()), 0);
}

TEST_F(StandinsTest, ErrorBoxNamesTheCode) {
  // The call returns only when its box is answered, so it needs a thread of its own while this one
  // finds the box and presses OK.
  std::thread box([] { Kernel_error_box(wire::kNoServer); });
  auto shown = driver::WaitForMessageBox(GetCurrentProcessId());
  // A plain test instead of an ASSERT, which would return before the join; destroying a thread
  // that is still joinable ends the whole test program.
  if (shown) {
    EXPECT_EQ(shown->title, "TarnSQL Client");
    EXPECT_NE(shown->text.find("8002"), std::string::npos) << shown->text;
    EXPECT_TRUE(driver::Answer(*shown, IDOK));
  }
  box.join();
  EXPECT_TRUE(shown);
}

TEST_F(StandinsTest, CredentialComesBackFromItsProtectedBlob) {
  auto common = driver::ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brennik", "CommonFilesDir");
  ASSERT_TRUE(common);
  auto blob = driver::ReadWholeFile(common->data + "\\" + wire::kCredentialFile);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find(kPassword), std::string::npos);
  HMODULE cli = LoadLibraryA((common->data + "\\korvelcli.dll").c_str());
  ASSERT_TRUE(cli);
  auto get = reinterpret_cast<GetDesktopInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(cli, "GetDesktopInfo")));
  ASSERT_TRUE(get);
  const std::int32_t length = std::int32_t(std::strlen(kPassword));
  // Room to spare gets a NUL; exactly the password's length gets no NUL and
  // nothing past it; less gets no more than it has room for.
  for (std::int32_t size : {64, length, length - 4}) {
    SCOPED_TRACE(size);
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(get(buffer, size), 1);
    // The password has 14 characters, so sizes 64, 14 and 10 give 14, 14 and 10 characters
    // written. The 'x' filler shows what was left alone: even with size 64 only one NUL follows
    // the text, and the rest is not padded.
    const std::size_t written = std::size_t(std::min(size, length));
    EXPECT_EQ(std::string_view(buffer, written), std::string_view(kPassword).substr(0, written));
    EXPECT_EQ(buffer[written], size > length ? '\0' : 'x');
    EXPECT_EQ(buffer[written + 1], 'x');
  }
  FreeLibrary(cli);
}

TEST_F(StandinsTest, ServerHoldsItsFileUntilTheSessionEnds) {
  EXPECT_FALSE(DetectLocalServer(wire::kInstance));
  Server server;
  ASSERT_TRUE(server.window());
  EXPECT_FALSE(driver::IsVisible(server.window()));
  EXPECT_FALSE(OpensExclusively(kDatabase));
  EXPECT_TRUE(DetectLocalServer(wire::kInstance));
  EXPECT_FALSE(DetectLocalServer("no_such_instance"));
  // The first server still holds the file here, so the second has to give up and exit by itself
  // with an error.
  EXPECT_NE(RunToEnd("tarnsql8.exe", "&korvel_desktop8 /Q"), 0u) << "a second server on a held file";
  EXPECT_TRUE(server.End());
  EXPECT_TRUE(OpensExclusively(kDatabase));
  EXPECT_FALSE(DetectLocalServer(wire::kInstance));
}

TEST_F(StandinsTest, ServerRefusesToStartWithoutItsFile) {
  ASSERT_TRUE(MoveFileA(kDatabase.c_str(), (kDatabase + ".away").c_str()));
  // Three reasons to refuse, each on its own: a known instance whose file is gone, an instance
  // that was never set up, and no instance name at all.
  EXPECT_NE(RunToEnd("tarnsql8.exe", "&korvel_desktop8 /Q"), 0u);
  EXPECT_NE(RunToEnd("tarnsql8.exe", "&no_such_instance /Q"), 0u);
  EXPECT_NE(RunToEnd("tarnsql8.exe", "/Q"), 0u);
  EXPECT_TRUE(MoveFileA((kDatabase + ".away").c_str(), kDatabase.c_str()));
}

TEST_F(StandinsTest, CompactionShrinksTheFileAndKeepsEveryDocument) {
  // Taken before the server starts, because from then on the server keeps the file to itself.
  auto before_docs = Documents();
  ASSERT_EQ(Intact(before_docs), kDocs - kDeleted);
  Server server;
  {
    Session session;
    Figures before = session.Read();
    EXPECT_EQ(before.page_size, 512);
    EXPECT_GT(before.free_pages, 0);
    EXPECT_EQ(before.file_size, driver::FileSize(kDatabase));
    // Compaction refuses a damaged file, so a clean check first means that a failure on the next
    // line is not due to the data.
    EXPECT_EQ(session.Integrity(0), Counts{});
    ASSERT_EQ(cd_Compact_database(session.get(), 0), 0);
    Figures after = session.Read();
    EXPECT_EQ(after.page_size, before.page_size);
    EXPECT_EQ(after.free_pages, 0);
    // The file has to shrink by exactly its free pages: with 10 of them, 10 * 512 = 5120 bytes.
    // The size on disk is compared while the server still runs, so the cut can't be put off until
    // it ends.
    EXPECT_EQ(after.file_size, before.file_size - std::uint32_t(before.page_size * before.free_pages));
    EXPECT_EQ(after.file_size, driver::FileSize(kDatabase));
  }
  ASSERT_TRUE(server.End());
  auto after_docs = Documents();
  EXPECT_EQ(Intact(after_docs), kDocs - kDeleted);
  ASSERT_EQ(after_docs.size(), before_docs.size());
  // Compared place by place, so compaction must keep the order of the documents as well as their
  // ids.
  for (std::size_t i = 0; i < after_docs.size(); ++i) EXPECT_EQ(after_docs[i].id, before_docs[i].id);
}

// Check counts one error of the injected kind; repair reports it repaired,
// except damage inside a document's bytes, which nothing can restore.
TEST_F(StandinsTest, IntegrityCheckAndRepairPerKindOfDamage) {
  const struct {
    const char* kind;
    Counts found, repaired;
  } cases[] = {
      {"checksum", {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {"type", {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}},
      {"freelist", {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}}, {"chain", {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}},
      {"orphan", {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},   {"all", {1, 1, 1, 1, 1}, {0, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each kind starts from an undamaged file. The server of the round before ended with its
    // scope, so the file is free for the tool to write.
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(RunToEnd("korvelsetup.exe", std::string("damage ") + kDatabase + " " + c.kind), 0u);
    Server server;
    Session session;
    EXPECT_EQ(session.Integrity(0), c.found);
    EXPECT_NE(cd_Compact_database(session.get(), 0), 0) << "compacting a damaged file";
    EXPECT_EQ(session.Integrity(1), c.repaired);
    Counts left;
    // What a repair did not count as repaired must still be found afterwards: for "all",
    // {1,1,1,1,1} - {0,1,1,1,1} leaves {1,0,0,0,0}, and for "chain" nothing is left.
    for (int k = 0; k < 5; ++k) left[k] = c.found[k] - c.repaired[k];
    EXPECT_EQ(session.Integrity(0), left);
  }
}

// The kernel's detection probe opens the pipe the moment it exists and closes
// it again, often before the server has begun to wait on that instance; the
// program's connection follows at once. It must be answered, never left on
// an instance no thread of the server waits on.
TEST_F(StandinsTest, AProbeAtTheServersStartLeavesTheNextClientAnswered) {
  const std::string name = wire::pipe_name(wire::kInstance);
  for (int start = 1; start <= 20; ++start) {
    SCOPED_TRACE("server start " + std::to_string(start));
    // Started directly and not through Server, whose constructor waits for the window; the probe
    // has to reach the pipe before that.
    driver::Process server =
        driver::Process::Start(driver::BinDir() + "tarnsql8.exe", "&korvel_desktop8 /Q");
    ASSERT_TRUE(server);
    // Polls without a pause, to hit the pipe as soon as it can be opened. The handle closes when
    // the lambda returns, so the probe is gone before the client connects.
    ASSERT_TRUE(driver::PollUntil(
        [&] {
          const driver::Handle probe(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
          return static_cast<bool>(probe);
        },
        driver::kStateBudget, driver::Ms{0}));
    // -1 means no answer yet, 2 that the connection failed, and anything else is the result of the
    // login, where 0 is success.
    std::atomic<int> login{-1};
    std::thread client([&] {
      Record record;
      cdp_init(record.get());
      login = cd_connect(record.get(), wire::kInstance, -1) == 0
                  ? cd_Login(record.get(), "__admin", kPassword)
                  : 2;
      cd_disconnect(record.get());
    });
    const bool answered = driver::PollUntil([&] { return login != -1; });
    // The client may be blocked inside a kernel call, so the join would hang without this. The
    // assertion comes only after the join, since leaving with a joinable thread would end the test
    // program.
    if (!answered) server.Terminate();  // its pipe breaks: the client's call returns
    client.join();
    ASSERT_TRUE(answered) << "the login was never answered";
    EXPECT_EQ(login, 0);
    const HWND window = driver::WaitForWindow({kServerClass, kServerTitle, server.id(), false});
    ASSERT_TRUE(window);
    SendMessageA(window, WM_ENDSESSION, TRUE, 0);
    ASSERT_TRUE(server.WaitForExit());
  }
}

// While every instance of the server's pipe is taken the kernel waits for one
// to come free, as long as the test bed waits for any state: on a busy
// machine the server's next instance can come seconds after the last client.
// Here a pipe of one instance is taken for three seconds, then given back.
TEST(Kernel, ConnectWaitsWhileEveryInstanceOfThePipeIsTaken) {
  const char kServer[] = "busy-e2e";
  const std::string name = wire::pipe_name(kServer);
  // The limit of one instance makes the pipe busy as soon as a single client has opened it, and no
  // further instance can be made until the old one is closed.
  const auto listen = [&] {
    return driver::Handle(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           1, sizeof(wire::Reply), sizeof(wire::Request), 0,
                                           nullptr));
  };
  driver::Handle instance = listen();
  ASSERT_TRUE(instance);
  driver::Handle taken(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(taken);
  std::thread giveBack([&] {
    Sleep(3000);
    taken.reset();
    // The old instance must be closed before listen() runs: the assignment alone would create the
    // new one first, while the old still counts against the limit of one, and that would fail.
    instance.reset();
    instance = listen();  // a new instance listens at once
  });
  Record record;
  ASSERT_EQ(cdp_init(record.get()), 0);
  // Nothing reads from this pipe, so the 0 shows only that the kernel waited for a free instance
  // and opened it; no login is tried.
  EXPECT_EQ(cd_connect(record.get(), kServer, -1), 0);
  giveBack.join();
  cd_disconnect(record.get());
}

TEST(DesktopServer, EndsOnCloseUnlessToldToIgnoreIt) {
  for (const char* option : {"", "/ignoreclose"}) {
    SCOPED_TRACE(option);
    auto desk = driver::Process::Start(driver::BinDir() + "tarndesk.exe", option);
    HWND window = driver::WaitForWindow({"TarnDesk_server_class", "", desk.id(), false});
    ASSERT_TRUE(window);
    EXPECT_FALSE(driver::IsVisible(window));
    PostMessageA(window, WM_CLOSE, 0, 0);
    // One that ignores the close is still there a second later.
    const bool ends = *option == '\0';
    // The plain case returns as soon as the process exits and may take the full budget; the other
    // uses up its whole second and must come back false.
    EXPECT_EQ(desk.WaitForExit(ends ? driver::kStateBudget : driver::Ms(1000)), ends);
  }
}

}  // namespace
