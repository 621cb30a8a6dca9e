// TARNKRNL8.DLL stand-in: the client kernel. All state lives in the caller's
// record, so every call first proves the record is one it prepared itself.
#include <windows.h>

#include <cstring>

#include "connection/kernel.h"
#include "standins/win/budget.h"
#include "standins/wire/protocol.h"

namespace {

enum class State : std::uint32_t { prepared = 1, connected, logged_in };

struct Client {
  std::uintptr_t stamp;
  State state;
  HANDLE pipe;
};
static_assert(sizeof(Client) <= kCdpSize);

// Tied to the record's address, so a zero-filled or copied record is refused.
std::uintptr_t stamp_for(const void* cdp) {
  return reinterpret_cast<std::uintptr_t>(cdp) ^ std::uintptr_t(0x4B524E4C384B524Eull);
}

Client* client(void* cdp, State at_least) {
  auto* c = static_cast<Client*>(cdp);
  if (!c || c->stamp != stamp_for(cdp) || c->state < at_least) return nullptr;
  return c;
}

void drop_link(Client& c) {
  if (c.pipe) CloseHandle(c.pipe);
  c.pipe = nullptr;
  c.state = State::prepared;
}

// While every instance is taken (the server opens the next one a moment
// after a client came), tries again until the test bed's budget is spent: on
// a busy machine that moment can be long.
HANDLE open_pipe(const char* server) {
  std::string name = wire::pipe_name(server);
  const ULONGLONG deadline =
      GetTickCount64() + std::chrono::milliseconds(standins::kStateBudget).count();
  for (;;) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_PIPE_BUSY || GetTickCount64() >= deadline) return nullptr;
    // Wine's WaitNamedPipeA does not wait, so a short pause stands in for it.
    if (!WaitNamedPipeA(name.c_str(), 100)) Sleep(50);
  }
}

std::int32_t ask(Client& c, wire::Request request, wire::Reply& reply) {
  DWORD got = 0;
  if (!TransactNamedPipe(c.pipe, &request, sizeof request, &reply, sizeof reply, &got, nullptr) ||
      got != sizeof reply) {
    drop_link(c);
    return wire::kLinkLost;
  }
  return reply.status;
}

// A request that needs a logged-in client; nonzero (failure) when it fails.
KernelBool ask_logged_in(void* cdp, wire::Op op, std::int32_t arg, wire::Reply& reply) {
  Client* c = client(cdp, State::logged_in);
  if (!c) return 1;
  wire::Request request{op, arg, {}, {}};
  return ask(*c, request, reply) == wire::kOk ? 0 : 1;
}

}  // namespace

extern "C" {

__declspec(dllexport) std::int32_t KORVEL_STDCALL cdp_init(void* cdp) {
  if (!cdp) return wire::kBadRecord;
  std::memset(cdp, 0, kCdpSize);
  auto* c = static_cast<Client*>(cdp);
  c->stamp = stamp_for(cdp);
  c->state = State::prepared;
  return 0;
}

__declspec(dllexport) std::int32_t KORVEL_STDCALL cd_connect(void* cdp, const char* server,
                                                            std::int32_t) {
  Client* c = client(cdp, State::prepared);
  if (!c) return wire::kBadRecord;
  if (!server || !*server) return wire::kBadArgument;
  drop_link(*c);
  c->pipe = open_pipe(server);
  if (!c->pipe) return wire::kNoServer;
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(c->pipe, &mode, nullptr, nullptr);
  c->state = State::connected;
  return 0;
}

__declspec(dllexport) KernelBool KORVEL_STDCALL cd_Login(void* cdp, const char* user,
                                                        const char* password) {
  Client* c = client(cdp, State::connected);
  wire::Request request{wire::Op::login, 0, {}, {}};
  if (!c || !user || !password || std::strlen(user) >= sizeof request.user ||
      std::strlen(password) >= sizeof request.password)
    return 1;
  std::strcpy(request.user, user);
  std::strcpy(request.password, password);
  wire::Reply reply{};
  if (ask(*c, request, reply) != wire::kOk) return 1;
  c->state = State::logged_in;
  return 0;
}

__declspec(dllexport) std::int32_t KORVEL_STDCALL cd_disconnect(void* cdp) {
  Client* c = client(cdp, State::connected);
  if (!c) return wire::kBadRecord;
  drop_link(*c);
  return 0;
}

__declspec(dllexport) KernelBool KORVEL_STDCALL cd_Get_server_info(void* cdp, std::int32_t item,
                                                                  void* buffer,
                                                                  std::int32_t size) {
  wire::Reply reply{};
  if (!buffer || size < 4 || ask_logged_in(cdp, wire::Op::server_info, item, reply) != 0) return 1;
  std::int32_t value = std::int32_t(reply.values[0]);
  std::memcpy(buffer, &value, sizeof value);
  return 0;
}

__declspec(dllexport) KernelBool KORVEL_STDCALL cd_GetSet_fil_size(void* cdp,
                                                                  std::int32_t selector,
                                                                  std::uint32_t* size) {
  wire::Reply reply{};
  if (selector != 1 || !size || ask_logged_in(cdp, wire::Op::file_size, 0, reply) != 0) return 1;
  *size = reply.values[0];
  return 0;
}

__declspec(dllexport) KernelBool KORVEL_STDCALL cd_Compact_database(void* cdp, std::int32_t flags) {
  wire::Reply reply{};
  return ask_logged_in(cdp, wire::Op::compact, flags, reply);
}

__declspec(dllexport) KernelBool KORVEL_STDCALL cd_Database_integrity(
    void* cdp, std::int32_t repair, std::uint32_t* count1, std::uint32_t* count2,
    std::uint32_t* count3, std::uint32_t* count4, std::uint32_t* count5) {
  wire::Reply reply{};
  if ((repair != 0 && repair != 1) ||
      ask_logged_in(cdp, wire::Op::integrity, repair, reply) != 0)
    return 1;
  std::uint32_t* counts[] = {count1, count2, count3, count4, count5};
  for (int i = 0; i < 5; ++i)
    if (counts[i]) *counts[i] = reply.values[i];
  return 0;
}

__declspec(dllexport) KernelBool KORVEL_STDCALL DetectLocalServer(const char* server) {
  if (!server || !*server) return 0;
  HANDLE h = open_pipe(server);
  if (!h) return 0;
  CloseHandle(h);
  return 1;
}

}  // extern "C"
