// The copy with progress, which under Wine the back-end does in chunks itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver.h"
#include "platform/files.h"

namespace {

// The copy takes the source's read-only attribute along.
void Remove(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

// A file of the Linux kernel's sysfs states the size of a page and ends after
// its few bytes: a source that ends before the size it had when the copy began.
TEST(CopyFileWithProgress, ASourceThatEndsEarlyIsAFailedCopy) {
  const std::string source = "Z:\\sys\\devices\\system\\cpu\\online";
  const auto content = driver::ReadWholeFile(source);
  if (!content || driver::FileSize(source) <= content->size())
    GTEST_SKIP() << source << " is not a file that ends before its stated size here";
  const std::string destination = driver::BinDir() + "short-copy.tmp";
  Remove(destination);
  const std::int32_t cancel = 0;
  EXPECT_FALSE(plat::fs::CopyFileWithProgress(source, destination, nullptr, nullptr, &cancel, 0));
  EXPECT_FALSE(driver::FileExists(destination)) << "no partial copy is left";
  Remove(destination);
}

}  // namespace
