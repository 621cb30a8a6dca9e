// The simulated back-end's copy keeps the copy contract, and a rename or a
// removal waits a bounded time for a file that another process holds.
#include <functional>
#include <regex>
#include <string>

#include "platform/application.h"
#include "platform/files.h"
#include "sim_fixture.h"
#include "tests/e2e/platform/copy_contract.h"

using ::testing::ElementsAre;

namespace {

const char kTarget[] = "D:\\Backups\\korvel_db.bck";
const char kReplacement[] = "D:\\Backups\\korvel_db.tmp";
constexpr std::uint64_t kForever = ~std::uint64_t{0};

class HeldFileTest : public SimTest {
 protected:
  HeldFileTest() {
    world.AddFile(kTarget, "previous");
    world.AddFile(kReplacement, "new");
  }
};

TEST_F(HeldFileTest, ReplaceAndDeleteWaitForAHolderThatLetsGoWithinTheBound) {
  struct Case {
    const char* name;
    std::uint64_t heldUntil;  // of the target
    bool readOnly;
    bool done;
    std::uint64_t endsAt;  // the virtual time when the call returns
  } cases[] = {
      {"not held", 0, false, true, 0},
      // Tries at 0, 50, 150, 350, 750, 1550 ms: growing pauses.
      {"held for a second", 1000, false, true, 1550},
      // ..., 2550, 3550, 4550, and a last try at the bound.
      {"held until just before the bound", 4900, false, true, plat::fs::kHeldFileWaitMs},
      {"held past the bound", 6000, false, false, plat::fs::kHeldFileWaitMs},
      {"held for good", kForever, false, false, plat::fs::kHeldFileWaitMs},
      // A read-only file is no file held by a scanner: no wait.
      {"read-only", 0, true, false, 0},
  };
  for (bool replace : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(replace ? "replace, " : "delete, ") + c.name);
      FreshWorld();
      world.AddFile(kTarget, "previous");
      world.AddFile(kReplacement, "new");
      world.File(kTarget)->heldUntil = c.heldUntil;
      world.File(kTarget)->readOnly = c.readOnly;
      const bool done = replace ? plat::fs::ReplaceFileWhenFree(kReplacement, kTarget)
                                : plat::fs::DeleteFileWhenFree(kTarget);
      EXPECT_EQ(done, c.done);
      EXPECT_EQ(world.Now(), c.endsAt);
      if (replace) {
        EXPECT_EQ(world.Content(kTarget), c.done ? "new" : "previous");
        EXPECT_EQ(world.Exists(kReplacement), !c.done) << "nothing is lost";
      } else {
        EXPECT_EQ(world.Exists(kTarget), !c.done);
      }
    }
  }
}

TEST_F(HeldFileTest, AHeldReplacementIsWaitedForAsWell) {
  world.File(kReplacement)->heldUntil = 700;
  EXPECT_TRUE(plat::fs::ReplaceFileWhenFree(kReplacement, kTarget));
  EXPECT_EQ(world.Now(), 750u);
}

TEST_F(HeldFileTest, MessagesAreHandledWhileWaiting) {
  world.File(kTarget)->heldUntil = 3000;
  std::vector<std::uint64_t> handled;
  for (std::uint64_t at : {100u, 1200u, 2900u})
    world.At(at, [&] { world.Post([&] { handled.push_back(world.Now()); }); });
  EXPECT_TRUE(plat::fs::ReplaceFileWhenFree(kReplacement, kTarget));
  EXPECT_THAT(handled, ElementsAre(100u, 1200u, 2900u)) << "each when it came";
}

TEST_F(HeldFileTest, TheFirstPausesGrowAndTheWaitStopsAtTheBound) {
  std::vector<unsigned> pauses;
  unsigned sum = 0;
  for (unsigned tries = 1; sum < plat::fs::kHeldFileWaitMs; ++tries) {
    pauses.push_back(plat::fs::HeldFilePause(tries));
    sum += pauses.back();
  }
  EXPECT_THAT(pauses, ElementsAre(50u, 100u, 200u, 400u, 800u, 1000u, 1000u, 1000u, 1000u));
  EXPECT_GE(plat::fs::kHeldFileWaitMs, 2000u);
  EXPECT_LE(plat::fs::kHeldFileWaitMs, 10000u);
}

// What the system's replacement may answer, and what stands under each name
// afterwards: the target whole under its name, the old content or the new.
TEST_F(HeldFileTest, EveryAnswerOfTheSystemsReplacementLeavesTheTargetWhole) {
  using plat::sim::ReplaceFault;
  const std::string aside = std::string(kTarget) + ".old";
  struct Case {
    const char* name;
    std::function<void(plat::sim::World&)> arrange;
    bool done;
    const char* target;    // its content afterwards; null: missing
    bool replacementLeft;
    bool asideLeft;
    const char* security;  // the target's afterwards, when it is there
  } cases[] = {
      {"the system carries the security", [](auto&) {}, true, "new", false, false, "the target's"},
      // A share that grants Change gives no WRITE_DAC, which ReplaceFile needs.
      {"a share granting Change", [](auto& w) { w.File("D:\\Backups")->changeOnly = true; }, true,
       "new", false, false, "the folder's"},
      {"a file system that refuses the merge",
       [](auto& w) { w.File("D:\\Backups")->refusesMerge = true; }, true, "new", false, false,
       "the folder's"},
      // The rename that takes the place of the replacement still waits for a holder.
      {"a share granting Change, the target held",
       [](auto& w) {
         w.File("D:\\Backups")->changeOnly = true;
         w.File(kTarget)->heldUntil = kForever;
       },
       false, "previous", true, false, "the target's"},
      {"ERROR_UNABLE_TO_REMOVE_REPLACED",
       [](auto& w) { w.replaceFault = ReplaceFault::RemoveReplaced; }, false, "previous", true,
       false, "the target's"},
      {"ERROR_UNABLE_TO_MOVE_REPLACEMENT",
       [](auto& w) { w.replaceFault = ReplaceFault::MoveReplacement; }, false, "previous", true,
       false, "the target's"},
      {"ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the replaced file is put back",
       [](auto& w) { w.replaceFault = ReplaceFault::MoveReplacement2; }, false, "previous", true,
       false, "the target's"},
      {"ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, and no rename works",
       [](auto& w) {
         w.replaceFault = ReplaceFault::MoveReplacement2;
         w.renamesFail = true;
       },
       false, nullptr, true, true, nullptr},
      {"an aside file an earlier replacement left",
       [&aside](auto& w) { w.AddFile(aside, "older"); }, true, "new", false, false,
       "the target's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    world.AddFile(kTarget, "previous");
    world.AddFile(kReplacement, "new");
    world.File(kTarget)->security = "the target's";
    world.File(kReplacement)->security = "the folder's";
    c.arrange(world);
    EXPECT_EQ(plat::fs::ReplaceFileWhenFree(kReplacement, kTarget), c.done);
    EXPECT_EQ(world.Exists(kTarget), c.target != nullptr);
    if (c.target && world.Exists(kTarget)) {
      EXPECT_EQ(world.Content(kTarget), c.target);
      EXPECT_EQ(world.File(kTarget)->security, c.security);
    }
    EXPECT_EQ(world.Exists(kReplacement), c.replacementLeft);
    if (c.replacementLeft) {
      EXPECT_EQ(world.Content(kReplacement), "new") << "the new content is kept whole";
    }
    EXPECT_EQ(world.Exists(aside), c.asideLeft);
    if (c.asideLeft) {
      EXPECT_EQ(world.Content(aside), "previous") << "the old content is kept whole";
    }
    // Where the system cannot carry the security, nothing waits for it.
    if (c.done) {
      EXPECT_EQ(world.Now(), 0u);
    }
  }
}

// The simulated copy keeps the copy contract: the same rows that the
// platform's end-to-end test runs against the Windows back-end. The simulated
// copy sets no last error; the rows' errors are checked there.
class SimCopyContractTest : public SimTest,
                            public ::testing::WithParamInterface<contract::CopyRow> {
 protected:
  static constexpr std::uint64_t kSize = 4096;
  struct Run {
    const contract::CopyRow* row = nullptr;
    std::int32_t cancel = 0;
    std::string reasons;
    bool acted = false;
  };
  static std::uint32_t Routine(std::int64_t total, std::int64_t done, std::int64_t, std::int64_t,
                               std::uint32_t, std::uint32_t reason, void*, void*, void* data) {
    using contract::At;
    Run& run = *static_cast<Run*>(data);
    run.reasons += reason == plat::fs::kCallbackStreamSwitch ? 'S' : 'C';
    const At at = run.row->at;
    const bool here = !run.acted && ((at == At::First && run.reasons.size() == 1) ||
                                     (at == At::Middle && done > 0 && done < total) ||
                                     (at == At::Last && done == total &&
                                      reason == plat::fs::kCallbackChunkFinished));
    if (!here) return plat::fs::kProgressContinue;
    run.acted = true;
    switch (run.row->does) {
      case contract::Does::Cancel: return plat::fs::kProgressCancel;
      case contract::Does::Stop: return plat::fs::kProgressStop;
      case contract::Does::Quiet: return plat::fs::kProgressQuiet;
      case contract::Does::SetFlag: run.cancel = 1; return plat::fs::kProgressContinue;
    }
    return plat::fs::kProgressContinue;
  }
};

TEST_P(SimCopyContractTest, ResultDestinationAndReasons) {
  const contract::CopyRow& row = GetParam();
  const char* source = "C:\\source";
  const char* destination = "D:\\Out\\copy";
  const std::string content(row.emptySource ? 0 : kSize, 's');
  world.AddFile(source, content);
  world.AddFolder("D:\\Out");
  world.copyChunk = 1024;
  if (row.existing != contract::Existing::None) {
    world.AddFile(destination, "old");
    world.File(destination)->readOnly = row.existing == contract::Existing::ReadOnly;
    world.File(destination)->hidden = row.existing == contract::Existing::Hidden;
  }
  Run run;
  run.row = &row;
  const bool result = plat::fs::CopyFileWithProgress(
      source, destination, &Routine, &run, &run.cancel,
      row.failIfExists ? plat::fs::kCopyFailIfExists : 0);
  EXPECT_EQ(result, row.result);
  EXPECT_TRUE(std::regex_match(run.reasons, std::regex(row.reasons))) << run.reasons;
  EXPECT_EQ(run.acted, row.at != contract::At::Never) << "the report to act on came";
  EXPECT_EQ(world.Exists(destination), row.left != contract::Left::Nothing);
  switch (row.left) {
    case contract::Left::Nothing: break;
    case contract::Left::TheCopy: EXPECT_EQ(world.Content(destination), content); break;
    case contract::Left::Part:
      EXPECT_LT(world.Content(destination).size(), kSize) << "what was written, kept";
      break;
    case contract::Left::Old: EXPECT_EQ(world.Content(destination), "old"); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SimCopyContractTest, ::testing::ValuesIn(contract::kCopyRows),
                         [](const ::testing::TestParamInfo<contract::CopyRow>& param) {
                           return contract::TestName(param.param);
                         });

}  // namespace
