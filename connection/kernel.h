#pragma once
// The SQL client kernel (TARNKRNL8.DLL) and its presentation library
// (TARNPREZ8.DLL), bound through the import table.
//
// Results: cd_connect returns 0 or an error code. The other tested results are
// one-byte truth values (declared as such, so only the low byte of the return
// register is read): non-zero means failure for the cd_ calls and a running
// server for DetectLocalServer.
#include <cstdint>

#include "platform/callconv.h"

constexpr std::size_t kCdpSize = 20000;  // the kernel's client-data record

using KernelBool = std::uint8_t;

// The server instance this program starts, finds and connects to; also the
// name of its database.
constexpr char kInstanceName[] = "korvel_desktop8";

extern "C" {
std::int32_t KORVEL_STDCALL cdp_init(void* cdp);
std::int32_t KORVEL_STDCALL cd_connect(void* cdp, const char* server, std::int32_t mode);
KernelBool KORVEL_STDCALL cd_Login(void* cdp, const char* user, const char* password);
std::int32_t KORVEL_STDCALL cd_disconnect(void* cdp);
KernelBool KORVEL_STDCALL cd_Get_server_info(void* cdp, std::int32_t item, void* buffer,
                                             std::int32_t size);
KernelBool KORVEL_STDCALL cd_GetSet_fil_size(void* cdp, std::int32_t selector,
                                             std::uint32_t* size);
KernelBool KORVEL_STDCALL cd_Compact_database(void* cdp, std::int32_t flags);
KernelBool KORVEL_STDCALL cd_Database_integrity(void* cdp, std::int32_t repair,
                                                std::uint32_t* count1, std::uint32_t* count2,
                                                std::uint32_t* count3, std::uint32_t* count4,
                                                std::uint32_t* count5);
KernelBool KORVEL_STDCALL DetectLocalServer(const char* server);

// TARNPREZ8.DLL
std::int32_t KORVEL_STDCALL Kernel_error_box(std::int32_t code);
}

// korvelcli.dll, loaded at run time.
using GetDesktopInfoFn = std::int32_t(KORVEL_STDCALL*)(char* buffer, std::int32_t size);
