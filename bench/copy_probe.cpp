// copy_probe SOURCE DESTINATION CHUNK_KIB [flush|noflush]: the Wine copy's
// loop alone (read, write, flush, no window), to tell the copy's own cost
// from what the program adds around it. Prints the ms.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  const DWORD chunk = DWORD(std::stoul(argv[3])) * 1024;
  const bool flush = argc < 5 || std::string(argv[4]) == "flush";
  const auto start = std::chrono::steady_clock::now();
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 2;
  std::vector<char> buffer(chunk);
  DWORD read = 0, written = 0;
  while (ReadFile(in, buffer.data(), chunk, &read, nullptr) && read > 0)
    if (!WriteFile(out, buffer.data(), read, &written, nullptr)) return 3;
  if (flush) FlushFileBuffers(out);
  CloseHandle(out);
  CloseHandle(in);
  std::printf("%.0f\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
