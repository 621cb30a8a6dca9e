// korvelcli.dll stand-in: hands out the "__admin" password, kept beside the DLL
// only as a blob that the machine's user protection (DPAPI) can open.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>

#include "platform/callconv.h"
#include "standins/win/raii.h"
#include "standins/wire/protocol.h"

namespace {

bool unprotect(std::vector<std::uint8_t>& blob, std::string& secret) {
  DATA_BLOB in{DWORD(blob.size()), blob.data()}, out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  standins::LocalMemory owner(out.pbData);
  secret.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return true;
}

}  // namespace

// Returns 1 when the password was written, 0 otherwise. A password as long as
// `size` fills the buffer without a terminating NUL: never more than `size`.
extern "C" __declspec(dllexport) std::int32_t KORVEL_STDCALL GetDesktopInfo(char* buffer,
                                                                           std::int32_t size) {
  if (!buffer || size <= 0) return 0;
  const std::string folder =
      standins::module_folder(reinterpret_cast<const void*>(&GetDesktopInfo));
  standins::Handle fault = standins::open_file(folder + "\\" + wire::kCredentialFaultFile,
                                               GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (fault) {
    std::vector<std::uint8_t> kind;
    standins::read_whole(fault.get(), kind);
    if (std::string(kind.begin(), kind.end()) == wire::kHeapCorruptionFault) {
      constexpr DWORD kHeapCorruption = 0xC0000374;  // STATUS_HEAP_CORRUPTION
      RaiseException(kHeapCorruption, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    volatile char* volatile nowhere = nullptr;
    *nowhere = 1;  // an access violation, on request
  }
  std::string path = folder + "\\" + wire::kCredentialFile;
  standins::Handle file = standins::open_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  std::vector<std::uint8_t> blob;
  std::string secret;
  if (!file || !standins::read_whole(file.get(), blob) || !unprotect(blob, secret)) return 0;
  std::size_t n = std::min<std::size_t>(secret.size(), std::size_t(size));
  std::memcpy(buffer, secret.data(), n);
  if (n < std::size_t(size)) buffer[n] = '\0';
  SecureZeroMemory(&secret[0], secret.size());
  return 1;
}
