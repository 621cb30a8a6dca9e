// The 32-bit guarded call when the system's unwinding returns with other
// values in EBX, ESI and EDI, as Windows' RtlUnwind may and Wine's does not:
// korveltools_clobbering_unwind.exe is korveltools built with such an
// RtlUnwind (tests/unwind). A crash in the credential library still ends
// only the library call, with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "standins/wire/protocol.h"
#include "tools_session.h"

namespace {

using tools::Tools;

class UnwindTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_F(UnwindTest, ACrashInTheCredentialLibraryEndsInItsMessageWhateverUnwindingLeavesInRegisters) {
  const auto machine = tools::Prepare("unwind");
  ASSERT_TRUE(machine);
  ASSERT_TRUE(driver::WriteWholeFile(machine->Common() + "\\" + wire::kCredentialFaultFile, ""));

  Tools program("korveltools_clobbering_unwind.exe");
  ASSERT_TRUE(program.Start());
  const auto box = program.WaitForBox();
  EXPECT_TRUE(tools::IsBox(box, "Error", "Error accessing korvelcli.dll!"));
  ASSERT_TRUE(box && program.Reply(*box, IDOK));
  ASSERT_TRUE(program.WaitForWindow());
  EXPECT_EQ(program.Tabs(), std::vector<std::string>{"Backup/Restore"});
  EXPECT_TRUE(program.Close());
}

}  // namespace
