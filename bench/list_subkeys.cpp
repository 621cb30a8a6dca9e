// Lists the subkeys of HKEY_CLASSES_ROOT\CLSID once and reads nothing else:
// the yardstick for RunKorvel's search.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  char name[256];
  DWORD index = 0;
  for (;; ++index) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
  }
  RegCloseKey(key);
  return index > 0 ? 0 : 2;
}
