// tarnsql8.exe stand-in: holds one instance's zq8.fil for its whole life and
// serves the kernel over the instance's pipe, one thread per client, while the
// main thread pumps its hidden window's messages.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "standins/storage/pagefile.h"
#include "standins/win/raii.h"
#include "standins/wire/protocol.h"

namespace {

using standins::Handle;

constexpr char kWindowClass[] = "ZQServerClass32";

// The file is read once and kept: nobody else can open it while the server
// lives, so the copy in memory stays true until a request changes it, and
// that request writes it back before it is answered.
struct Database {
  std::mutex lock;
  Handle file;
  zq8::Image image;
  bool loaded = false;
};

Database g_db;

wire::Reply answer(const wire::Request& rq, zq8::Image& image, bool& logged_in) {
  wire::Reply reply{wire::kOk, {}};
  auto header = zq8::read_header(image);
  if (rq.op == wire::Op::login) {
    logged_in = std::strcmp(rq.user, "__admin") == 0 &&
                zq8::check_password(image, std::string(rq.password, strnlen(rq.password, sizeof rq.password)));
    reply.status = logged_in ? wire::kOk : wire::kBadLogin;
  } else if (!logged_in) {
    reply.status = wire::kNotLoggedIn;
  } else if (rq.op == wire::Op::file_size) {
    reply.values[0] = std::uint32_t(image.size());
  } else if (!header) {
    reply.status = wire::kUnreadable;
  } else if (rq.op == wire::Op::server_info) {
    bool known = rq.arg == wire::kItemPageSize || rq.arg == wire::kItemFreePages;
    reply.status = known ? wire::kOk : wire::kBadArgument;
    reply.values[0] = rq.arg == wire::kItemPageSize ? header->page_size : header->free_count;
  } else if (rq.op == wire::Op::compact) {
    reply.status = zq8::compact(image) ? wire::kOk : wire::kDamaged;
  } else if (rq.op == wire::Op::integrity) {
    auto counts = rq.arg == 1 ? zq8::repair(image)->repaired() : *zq8::check(image);
    std::copy(counts.begin(), counts.end(), reply.values);
  } else {
    reply.status = wire::kBadArgument;
  }
  return reply;
}

bool changes_file(const wire::Request& rq) {
  return rq.op == wire::Op::compact || (rq.op == wire::Op::integrity && rq.arg == 1);
}

wire::Reply serve(const wire::Request& rq, bool& logged_in) {
  std::lock_guard<std::mutex> hold(g_db.lock);
  if (!g_db.file) return {wire::kClosed, {}};
  if (!g_db.loaded && !standins::read_whole(g_db.file.get(), g_db.image))
    return {wire::kUnreadable, {}};
  g_db.loaded = true;
  if (!changes_file(rq)) return answer(rq, g_db.image, logged_in);
  zq8::Image before = g_db.image;
  wire::Reply reply = answer(rq, g_db.image, logged_in);
  if (g_db.image != before && !standins::write_whole(g_db.file.get(), g_db.image)) {
    reply.status = wire::kUnreadable;
    g_db.loaded = false;  // the file is whatever the failed write left: read it again
  }
  return reply;
}

void serve_client(HANDLE pipe) {
  bool logged_in = false;
  for (;;) {
    wire::Request rq{};
    DWORD got = 0, put = 0;
    if (!ReadFile(pipe, &rq, sizeof rq, &got, nullptr) || got != sizeof rq) break;
    wire::Reply reply = serve(rq, logged_in);
    if (!WriteFile(pipe, &reply, sizeof reply, &put, nullptr)) break;
  }
  DisconnectNamedPipe(pipe);
}

HANDLE new_pipe_instance(const std::string& name) {
  return CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, sizeof(wire::Reply), sizeof(wire::Request), 0,
                          nullptr);
}

bool open_instance(const std::string& name);

// Every instance has a thread waiting on it from the moment it exists, so a
// client only ever reaches an instance that will be answered. A client that
// came and went before the wait began (the kernel's detection probe, the
// moment the pipe appears) is let go and the instance listens again; once a
// client stays, the next instance is opened for whoever comes after, and
// until then a client finds the pipe busy and tries again.
void attend(std::string name, HANDLE raw) {
  Handle pipe(raw);
  while (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    if (GetLastError() != ERROR_NO_DATA || !DisconnectNamedPipe(pipe.get())) return;
  }
  open_instance(name);
  serve_client(pipe.get());
}

bool open_instance(const std::string& name) {
  HANDLE instance = new_pipe_instance(name);
  if (instance == INVALID_HANDLE_VALUE) return false;
  std::thread(attend, name, instance).detach();
  return true;
}

void close_database() {
  std::lock_guard<std::mutex> hold(g_db.lock);
  g_db.file.reset();
  g_db.image = {};
  g_db.loaded = false;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        close_database();
        PostQuitMessage(0);
      }
      return 0;
    case WM_DESTROY:
      close_database();
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

std::string instance_from(const char* cmdline) {
  std::istringstream words(cmdline ? cmdline : "");
  std::string word;
  while (words >> word)
    if (word.size() > 1 && word[0] == '&') return word.substr(1);
  return {};
}

std::string database_folder(const std::string& instance) {
  standins::RegKey key;
  std::string path;
  if (!key.open(HKEY_LOCAL_MACHINE, wire::kDatabaseKey + instance, KEY_READ) ||
      !key.read("Path", path))
    return {};
  return path;
}

// A server on a loaded machine takes its time to come up: as long as the
// delay file beside the database asks, if there is one.
void start_slowly(const std::string& folder) {
  standins::Handle file = standins::open_file(folder + "\\" + wire::kStartDelayFile, GENERIC_READ,
                                              FILE_SHARE_READ, OPEN_EXISTING);
  std::vector<std::uint8_t> text;
  if (!file || !standins::read_whole(file.get(), text)) return;
  Sleep(std::strtoul(std::string(text.begin(), text.end()).c_str(), nullptr, 10));
}

bool create_window(HINSTANCE inst, const std::string& instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassA(&wc)) return false;
  std::string title = "TarnSQL Server: " + instance;
  return CreateWindowExA(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                         CW_USEDEFAULT, 300, 200, nullptr, nullptr, inst, nullptr) != nullptr;
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmdline, int) {
  std::string instance = instance_from(cmdline);
  std::string folder = database_folder(instance);
  if (instance.empty() || folder.empty()) return 2;
  start_slowly(folder);
  // Share mode 0: while the server lives, nobody else opens the file.
  g_db.file = standins::open_file(folder + "\\" + wire::kDatabaseFile,
                                  GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  if (!g_db.file) return 3;
  // The pipe exists before the window does: whoever finds the window can connect.
  if (!open_instance(wire::pipe_name(instance))) return 4;
  if (!create_window(inst, instance)) return 5;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
