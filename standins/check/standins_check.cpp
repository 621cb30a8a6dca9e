// Links against the kernel and presentation DLLs through their import
// libraries and calls every export once, so both the 32-bit stdcall imports
// and the 64-bit ones are proven to resolve. Run (64-bit, under Wine) it also
// shows that a record the kernel never prepared is refused without a crash.
// Exit code 0 when every call was refused as it should be.
#include <cstdio>
#include <vector>

#include "connection/kernel.h"

int main(int argc, char**) {
  std::vector<char> zeroed(kCdpSize, 0);
  void* cdp = zeroed.data();
  std::int32_t value = 0;
  std::uint32_t n = 0;
  int accepted = (cd_connect(cdp, "korvel_desktop8", -1) == 0) + (cd_Login(cdp, "__admin", "x") == 0) +
                 (cd_Get_server_info(cdp, 17, &value, 4) == 0) + (cd_GetSet_fil_size(cdp, 1, &n) == 0) +
                 (cd_Compact_database(cdp, 0) == 0) +
                 (cd_Database_integrity(cdp, 0, &n, &n, &n, &n, &n) == 0) + (cd_disconnect(cdp) == 0) +
                 (DetectLocalServer("no_such_instance") != 0) + (cdp_init(nullptr) == 0);
  // The error box waits for an answer: only shown when asked for.
  if (argc > 1) Kernel_error_box(8002);
  std::printf("%d of 9 calls wrongly accepted\n", accepted);
  return accepted == 0 ? 0 : 1;
}
