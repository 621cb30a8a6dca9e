#pragma once
// What the kernel and the server say to each other over the instance's pipe:
// one fixed-size request, one fixed-size reply, in message mode.
#include <cstdint>
#include <string>

namespace wire {

// Where the stand-ins find each other on a machine.
constexpr char kInstance[] = "korvel_desktop8";
constexpr char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\";
constexpr char kDatabaseFile[] = "zq8.fil";
constexpr char kCredentialFile[] = "korvelcli.key";  // beside korvelcli.dll
// Beside korvelcli.dll, it makes every GetDesktopInfo fault, as a damaged
// library would: an access violation, or with kHeapCorruptionFault as its
// contents the exception the system raises for a heap it found corrupt.
constexpr char kCredentialFaultFile[] = "korvelcli.fault";
constexpr char kHeapCorruptionFault[] = "heap";
// Beside zq8.fil, it holds the milliseconds that tarnsql8.exe takes to come
// up (before it opens the file, serves the pipe and waits for messages).
constexpr char kStartDelayFile[] = "tarnsql8.delay";

inline std::string pipe_name(const std::string& instance) {
  return "\\\\.\\pipe\\tarnsql8-" + instance;
}

enum class Op : std::uint32_t { login = 1, server_info, file_size, compact, integrity };

// The server-info items.
constexpr std::int32_t kItemPageSize = 17;
constexpr std::int32_t kItemFreePages = 23;

struct Request {
  Op op;
  std::int32_t arg;
  char user[64];
  char password[192];
};

struct Reply {
  std::int32_t status;  // 0 or a kernel error code
  std::uint32_t values[5];
};

// Kernel error codes; TARNPREZ8 describes them.
enum Error : std::int32_t {
  kOk = 0,
  kBadRecord = 8001,
  kNoServer = 8002,
  kLinkLost = 8003,
  kNotLoggedIn = 8004,
  kBadLogin = 8005,
  kBadArgument = 8006,
  kDamaged = 8007,
  kUnreadable = 8008,
  kClosed = 8009,
};

inline const char* describe(std::int32_t code) {
  switch (code) {
    case kOk: return "The operation succeeded.";
    case kBadRecord: return "The client record is not prepared or not connected.";
    case kNoServer: return "The SQL server is not running or does not accept connections.";
    case kLinkLost: return "The connection to the SQL server was lost.";
    case kNotLoggedIn: return "The client is not logged in.";
    case kBadLogin: return "The user name or password is not valid.";
    case kBadArgument: return "A parameter of the request is not valid.";
    case kDamaged: return "The database file is damaged; check and repair it first.";
    case kUnreadable: return "The database file cannot be read or written.";
    case kClosed: return "The server has closed the database.";
    default: return "Unknown error.";
  }
}

}  // namespace wire
