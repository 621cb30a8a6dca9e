// Drives the stand-ins as korveltools will, through the import libraries.
//   standins_check              calls every export on records that must be refused
//   standins_check <root>       also prepares a machine under <root> (which must
//                               not hold one yet) and runs a whole session
// Exit code 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection/kernel.h"
#include "standins/storage/pagefile.h"
#include "standins/win/raii.h"
#include "standins/wire/protocol.h"

namespace {

int g_passed = 0, g_failed = 0;

#define CHECK(...) check_that((__VA_ARGS__), #__VA_ARGS__, __LINE__)

bool check_that(bool ok, const char* what, int line) {
  ++(ok ? g_passed : g_failed);
  if (!ok) std::printf("FAILED line %d: %s\n", line, what);
  return ok;
}

constexpr char kPassword[] = "Check-Passw0rd-8";
constexpr char kServerClass[] = "ZQServerClass32";
constexpr char kServerTitle[] = "TarnSQL Server: korvel_desktop8";
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

std::string here() { return standins::module_folder(reinterpret_cast<const void*>(&check_that)); }

standins::Handle start(const std::string& command_line) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return {};
  CloseHandle(pi.hThread);
  return standins::Handle(pi.hProcess);
}

DWORD finish(const standins::Handle& process, DWORD ms = 10000) {
  DWORD code = kAll;
  if (WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
  return code;
}

DWORD run(const std::string& command_line) { return finish(start(command_line), 30000); }

HWND wait_window(const char* cls, const char* title) {
  for (int i = 0; i < 200; ++i) {
    if (HWND w = FindWindowA(cls, title)) return w;
    Sleep(50);
  }
  return nullptr;
}

struct Counts5 {
  std::uint32_t c[5] = {kAll, kAll, kAll, kAll, kAll};
  bool operator==(const std::vector<std::uint32_t>& v) const {
    return std::equal(v.begin(), v.end(), c);
  }
};

Counts5 integrity(void* cdp, int repair) {
  Counts5 r;
  if (cd_Database_integrity(cdp, repair, &r.c[0], &r.c[1], &r.c[2], &r.c[3], &r.c[4]) != 0) r.c[0] = kAll - 1;
  return r;
}

void expect_refused(void* cdp) {
  std::int32_t value = 0;
  std::uint32_t size = 0;
  CHECK(cd_Login(cdp, "__admin", kPassword) != 0);
  CHECK(cd_Get_server_info(cdp, wire::kItemPageSize, &value, 4) != 0);
  CHECK(cd_GetSet_fil_size(cdp, 1, &size) != 0);
  CHECK(cd_Compact_database(cdp, 0) != 0);
  CHECK(integrity(cdp, 0).c[0] == kAll - 1);
  CHECK(cd_disconnect(cdp) != 0);
}

void refused_records() {
  std::vector<char> zeroed(kCdpSize, 0);
  CHECK(cd_connect(zeroed.data(), wire::kInstance, -1) != 0);
  expect_refused(zeroed.data());
  std::vector<char> prepared(kCdpSize, 0);
  CHECK(cdp_init(prepared.data()) == 0);
  expect_refused(prepared.data());
  CHECK(cd_connect(prepared.data(), "no_such_instance", -1) != 0);
  expect_refused(prepared.data());
  CHECK(DetectLocalServer("no_such_instance") == 0);
}

void error_box_names_the_code() {
  std::thread box([] { Kernel_error_box(wire::kNoServer); });
  HWND dialog = wait_window("#32770", "TarnSQL Client");
  char text[512] = {};
  if (CHECK(dialog != nullptr)) {
    for (int i = 0; i < 100 && !IsWindowVisible(dialog); ++i) Sleep(20);
    GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);
    CHECK(std::strstr(text, "8002") != nullptr);
    SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  }
  box.join();
}

void credential(const std::string& common) {
  HMODULE cli = LoadLibraryA((common + "\\korvelcli.dll").c_str());
  if (!CHECK(cli != nullptr)) return;
  auto get = reinterpret_cast<GetDesktopInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(cli, "GetDesktopInfo")));
  char buf[64];
  if (CHECK(get != nullptr)) {
    std::memset(buf, 'x', sizeof buf);
    CHECK(get(buf, sizeof buf) == 1 && std::string(buf) == kPassword);
    std::memset(buf, 'x', sizeof buf);
    std::int32_t exact = std::int32_t(std::strlen(kPassword));
    CHECK(get(buf, exact) == 1 && std::string(buf, exact) == kPassword && buf[exact] == 'x');
  }
  FreeLibrary(cli);
}

std::uint64_t size_on_disk(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool opens_exclusively(const std::string& path) {
  return bool(standins::open_file(path, GENERIC_READ, 0, OPEN_EXISTING));
}

standins::Handle start_server(const std::string& db) {
  standins::Handle server = start("\"" + here() + "\\tarnsql8.exe\" &korvel_desktop8 /Q");
  CHECK(wait_window(kServerClass, kServerTitle) != nullptr);
  CHECK(!opens_exclusively(db));
  return server;
}

void end_server(const standins::Handle& server, const std::string& db) {
  SendMessageA(FindWindowA(kServerClass, kServerTitle), WM_ENDSESSION, TRUE, 0);
  CHECK(finish(server) == 0);
  CHECK(opens_exclusively(db));
}

void log_in(void* cdp) {
  CHECK(cdp_init(cdp) == 0);
  CHECK(cd_connect(cdp, wire::kInstance, -1) == 0);
  std::int32_t value = 0;
  CHECK(cd_Get_server_info(cdp, wire::kItemPageSize, &value, 4) != 0);
  CHECK(cd_Login(cdp, "__admin", "wrong") != 0);
  CHECK(cd_Login(cdp, "someone", kPassword) != 0);
  CHECK(cd_Login(cdp, "__admin", kPassword) == 0);
}

struct Figures {
  std::int32_t page_size = 0, free_pages = 0;
  std::uint32_t file_size = 0;
};

Figures figures(void* cdp) {
  Figures f;
  CHECK(cd_Get_server_info(cdp, wire::kItemPageSize, &f.page_size, 4) == 0);
  CHECK(cd_Get_server_info(cdp, wire::kItemFreePages, &f.free_pages, 4) == 0);
  CHECK(cd_GetSet_fil_size(cdp, 1, &f.file_size) == 0);
  return f;
}

std::size_t intact_documents(const std::string& db) {
  zq8::Image image;
  std::size_t intact = 0;
  auto docs = zq8::load_file(db, image) ? zq8::list_documents(image) : std::nullopt;
  if (docs)
    for (const auto& d : *docs) intact += d.intact;
  return intact;
}

void compaction(const std::string& db) {
  standins::Handle server = start_server(db);
  CHECK(DetectLocalServer(wire::kInstance) != 0);
  CHECK(finish(start("\"" + here() + "\\tarnsql8.exe\" &korvel_desktop8 /Q"), 5000) != 0);
  std::vector<char> cdp(kCdpSize);
  log_in(cdp.data());
  Figures before = figures(cdp.data());
  CHECK(before.page_size == 512 && before.free_pages > 0 && before.file_size == size_on_disk(db));
  CHECK(integrity(cdp.data(), 0) == std::vector<std::uint32_t>{0, 0, 0, 0, 0});
  CHECK(cd_Compact_database(cdp.data(), 0) == 0);
  Figures after = figures(cdp.data());
  CHECK(after.free_pages == 0 && after.page_size == before.page_size);
  CHECK(after.file_size == before.file_size - std::uint32_t(before.page_size * before.free_pages));
  CHECK(after.file_size == size_on_disk(db));
  CHECK(cd_disconnect(cdp.data()) == 0);
  expect_refused(cdp.data());
  end_server(server, db);
  CHECK(intact_documents(db) == 28);
}

void damage_and_repair(const std::string& db) {
  CHECK(run("\"" + here() + "\\korvelsetup.exe\" damage \"" + db + "\" all") == 0);
  standins::Handle server = start_server(db);
  std::vector<char> cdp(kCdpSize);
  log_in(cdp.data());
  CHECK(integrity(cdp.data(), 0) == std::vector<std::uint32_t>{1, 1, 1, 1, 1});
  CHECK(cd_Compact_database(cdp.data(), 0) != 0);
  CHECK(integrity(cdp.data(), 1) == std::vector<std::uint32_t>{0, 1, 1, 1, 1});
  CHECK(integrity(cdp.data(), 0) == std::vector<std::uint32_t>{1, 0, 0, 0, 0});
  end_server(server, db);
  CHECK(intact_documents(db) == 27);
}

void desktop_server(const char* option, bool closes) {
  standins::Handle desk = start("\"" + here() + "\\tarndesk.exe\"" + option);
  HWND w = wait_window("TarnDesk_server_class", nullptr);
  CHECK(w != nullptr && !IsWindowVisible(w));
  PostMessageA(w, WM_CLOSE, 0, 0);
  CHECK((finish(desk, 3000) == 0) == closes);
  if (!closes) TerminateProcess(desk.get(), 0);
  finish(desk);
}

void session(const std::string& root) {
  std::string db = root + "\\Database\\zq8.fil";
  CHECK(run("\"" + here() + "\\korvelsetup.exe\" prepare \"" + root + "\" /docs:36 /deleted:8 /password:" + kPassword) == 0);
  CHECK(run("\"" + here() + "\\korvelsetup.exe\" verify \"" + db + "\"") == 0);
  CHECK(DetectLocalServer(wire::kInstance) == 0);
  credential(root + "\\Common");
  compaction(db);
  damage_and_repair(db);
  desktop_server("", true);
  desktop_server(" /ignoreclose", false);
}

}  // namespace

int main(int argc, char** argv) {
  refused_records();
  error_box_names_the_code();
  if (argc > 1) session(argv[1]);
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
