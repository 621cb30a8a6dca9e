// korvelsetup.exe: prepares a machine for korveltools with the stand-ins, and
// damages or inspects a zq8.fil for tests. Usage in standins/README.md.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standins/storage/pagefile.h"
#include "standins/win/raii.h"
#include "standins/wire/protocol.h"

namespace {

constexpr char kDefaultPassword[] = "Korvel-demo-8";

struct Options {
  int docs = 40;
  int deleted = 12;
  std::string password = kDefaultPassword;
  std::string backup;
};

int usage() {
  std::puts(
      "usage: korvelsetup prepare <root> [/docs:N] [/deleted:N] [/password:TEXT] [/backup:DIR]\n"
      "       korvelsetup password <text>\n"
      "       korvelsetup damage <zq8.fil> checksum|type|freelist|chain|orphan|all...\n"
      "       korvelsetup check <zq8.fil>\n"
      "       korvelsetup verify <zq8.fil>");
  return 2;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "korvelsetup: %s\n", what.c_str());
  return false;
}

void make_folders(const std::string& path) {
  // The search starts at index 3 to step over a drive root such as C:\. For C:\a\b it finds the
  // separator at index 4 and creates C:\a, and the call after the loop creates C:\a\b. The results
  // go unchecked, as a failed call may only mean that the folder exists.
  for (std::size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
       at = path.find_first_of("\\/", at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
}

bool set_value(const std::string& key_path, const std::string& name, const std::string& value) {
  standins::RegKey key;
  // An existing key is opened rather than refused, so running prepare again overwrites the value.
  // KEY_ALL_ACCESS under HKLM normally needs an elevated process.
  return (key.create(HKEY_LOCAL_MACHINE, key_path) && key.write(name, value)) ||
         fail("cannot write HKLM\\" + key_path + " " + name);
}

// Wine's DPAPI blobs made by a 64-bit process do not open in a 32-bit one.
// Beside the shipped 32-bit programs (KORVEL_REGISTRY_VIEW=32) the 32-bit
// build of this tool, korvelsetup32.exe beside it, makes the blob, as the
// product's own 32-bit set-up would.
bool store_credential_32(const std::string& password) {
  const std::string exe =
      standins::module_folder(reinterpret_cast<const void*>(&usage)) + "\\korvelsetup32.exe";
  // The child takes its target folder from CommonFilesDir, so that value must be in the registry
  // before this call. Being 32-bit, it fails the pointer-size test in store_credential and writes
  // the blob itself instead of starting another child.
  std::string command_line = "\"" + exe + "\" password \"" + password + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info))
    return fail("cannot start " + exe);
  standins::Handle process(info.hProcess), thread(info.hThread);
  // Starts at 1 so that a failed GetExitCodeProcess counts as a password not stored.
  DWORD code = 1;
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, &code);
  return code == 0 || fail(exe + " could not store the password");
}

bool store_credential(const std::string& folder, const std::string& password) {
  if (sizeof(void*) == 8 && standins::RegKey::view() != 0) return store_credential_32(password);
  // The blob covers the characters without a terminating zero, so whoever decrypts it must go by
  // the returned length.
  DATA_BLOB in{DWORD(password.size()), reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
  DATA_BLOB out{};
  // Without CRYPTPROTECT_LOCAL_MACHINE the blob is tied to the Windows account that runs the tool.
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
  if (!CryptProtectData(&in, L"korvel", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return fail("CryptProtectData failed");
  standins::LocalMemory owner(out.pbData);
  std::string path = folder + "\\" + wire::kCredentialFile;
  standins::Handle file =
      standins::open_file(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  return (file && standins::write_whole(file.get(), std::vector<std::uint8_t>(
                                                          out.pbData, out.pbData + out.cbData))) ||
         fail("cannot write " + path);
}

bool option(const std::string& arg, const std::string& prefix, std::string& value) {
  // On a mismatch value keeps what it had, which lets parse hand in Options fields directly and
  // keep their defaults.
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

bool parse(const std::vector<std::string>& args, Options& o) {
  for (const std::string& a : args) {
    std::string v;
    if (option(a, "/docs:", v)) o.docs = std::atoi(v.c_str());
    else if (option(a, "/deleted:", v)) o.deleted = std::atoi(v.c_str());
    else if (option(a, "/password:", o.password) || option(a, "/backup:", o.backup)) continue;
    else return fail("unknown option " + a);
  }
  // At least one document must survive the deletions. With the default of 12 deletions, /docs:10
  // alone is refused, since 12 is not below 10. Text that is not a number becomes 0 in atoi, so
  // /docs:abc is refused too.
  return (o.docs > 0 && o.deleted >= 0 && o.deleted < o.docs) || fail("bad document counts");
}

bool prepare(const std::string& root, const Options& o) {
  std::string database = root + "\\Database", common = root + "\\Common";
  make_folders(database);
  make_folders(common);
  if (!zq8::save_file(database + "\\" + wire::kDatabaseFile, zq8::create(o.docs, o.deleted, o.password)))
    return fail("cannot write the database file in " + database);
  std::string dll = standins::module_folder(reinterpret_cast<const void*>(&usage)) + "\\korvelcli.dll";
  if (!CopyFileA(dll.c_str(), (common + "\\korvelcli.dll").c_str(), FALSE))
    return fail("cannot copy " + dll);
  // CommonFilesDir must be written before store_credential runs, because the 32-bit child looks it
  // up. The chain stops at the first failure and leaves in place what was written before it.
  if (!set_value(std::string(wire::kDatabaseKey) + wire::kInstance, "Path", database) ||
      !set_value("SOFTWARE\\Brennik", "CommonFilesDir", common) ||
      !store_credential(common, o.password))
    return false;
  if (o.backup.empty()) return true;
  make_folders(o.backup);
  return set_value("SOFTWARE\\Brennik\\Korvel Desktop", "BackupDir", o.backup);
}

// Rewrites only the credential file. The password hash inside the database stays as prepare made
// it, so the two match only if the same text is given here.
bool restore_password(const std::string& password) {
  standins::RegKey key;
  std::string common;
  if (!key.open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brennik", KEY_READ) ||
      !key.read("CommonFilesDir", common))
    return fail("no CommonFilesDir: run prepare first");
  return store_credential(common, password);
}

// Success means that read_header accepted the image, the one condition on which zq8::check and
// list_documents depend for a value. The check and verify commands rely on this when they
// dereference those results without a test.
bool load(const std::string& path, zq8::Image& image) {
  return (zq8::load_file(path, image) && zq8::read_header(image)) ||
         fail(path + " is missing or not a database file");
}

bool damage(const std::string& path, const std::vector<std::string>& kinds) {
  zq8::Image image;
  if (!load(path, image)) return false;
  // Every injection is made in memory and the file is saved once at the end, so an unknown name or
  // a kind that cannot be injected leaves the file as it was.
  for (const std::string& name : kinds) {
    for (int k = 0; k < zq8::kDamageKinds; ++k) {
      zq8::Damage kind = zq8::Damage(k);
      if ((name == "all" || name == zq8::damage_name(kind)) && !zq8::inject(image, kind))
        return fail(std::string("cannot inject ") + zq8::damage_name(kind));
    }
    if (name != "all" && !zq8::damage_from_name(name)) return fail("unknown damage " + name);
  }
  return zq8::save_file(path, image) || fail("cannot write " + path);
}

// Exit code 0 clean, 1 damaged, 2 unreadable.
int check(const std::string& path) {
  zq8::Image image;
  if (!load(path, image)) return 2;
  zq8::Counts c = *zq8::check(image);
  for (int k = 0; k < zq8::kDamageKinds; ++k) std::printf("%s %u\n", zq8::damage_name(zq8::Damage(k)), c[k]);
  return c == zq8::Counts{} ? 0 : 1;
}

// Stricter than check: each document is also compared with the text expected for its id, so
// altered content under a valid checksum is caught. The exit codes are those of check.
int verify(const std::string& path) {
  zq8::Image image;
  if (!load(path, image)) return 2;
  int bad = 0;
  std::vector<zq8::DocInfo> docs = *zq8::list_documents(image);
  for (const zq8::DocInfo& d : docs) {
    std::printf("%u %u %s\n", d.id, d.length, d.intact ? "intact" : "DAMAGED");
    bad += !d.intact;
  }
  return bad == 0 && *zq8::check(image) == zq8::Counts{} ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  const std::string command = args[0], target = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  Options options;
  if (command == "prepare") return parse(rest, options) && prepare(target, options) ? 0 : 1;
  if (command == "password" && rest.empty()) return restore_password(target) ? 0 : 1;
  if (command == "damage" && !rest.empty()) return damage(target, rest) ? 0 : 1;
  if (command == "check" && rest.empty()) return check(target);
  if (command == "verify" && rest.empty()) return verify(target);
  return usage();
}
