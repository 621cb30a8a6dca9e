// The simulated back-end's copy keeps the copy contract, and a rename or a
// removal waits a bounded time for a file that another process holds.
#include <functional>

#include "platform/application.h"
#include "platform/files.h"
#include "sim_fixture.h"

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

// The simulated copy answers as the Windows copy does (the end-to-end
// contract table checks the Windows back-end against the same rules).
class SimCopyTest : public SimTest {
 protected:
  SimCopyTest() {
    world.AddFile("C:\\source", std::string(4096, 's'));
    world.AddFolder("D:\\Out");
    world.copyChunk = 1024;
  }
  static std::uint32_t Routine(std::int64_t, std::int64_t done, std::int64_t, std::int64_t,
                               std::uint32_t, std::uint32_t reason, void*, void*, void* data) {
    return (*static_cast<std::function<std::uint32_t(std::int64_t, std::uint32_t)>*>(data))(
        done, reason);
  }
  bool Copy(std::function<std::uint32_t(std::int64_t, std::uint32_t)> answer,
            std::uint32_t flags = 0) {
    return plat::fs::CopyFileWithProgress("C:\\source", kDestination, &Routine, &answer, &cancel,
                                          flags);
  }
  const char* kDestination = "D:\\Out\\copy";
  std::int32_t cancel = 0;
};

TEST_F(SimCopyTest, AnswersAndTheCancelFlag) {
  using plat::fs::kCallbackStreamSwitch;
  struct Case {
    const char* name;
    std::uint32_t answer;  // at the report after `at` bytes (the stream switch: -1)
    std::int64_t at;
    bool setFlag;          // set the cancel flag there instead
    bool result;
    const char* left;      // what the destination holds afterwards; null: none
  } cases[] = {
      {"cancel at the first report", plat::fs::kProgressCancel, -1, false, false, nullptr},
      {"cancel at the last report", plat::fs::kProgressCancel, 4096, false, false, nullptr},
      {"stop in the middle keeps what was written", plat::fs::kProgressStop, 2048, false, false,
       "2048"},
      {"quiet: no more calls", plat::fs::kProgressQuiet, -1, false, true, "4096"},
      {"flag set at the first report", 0, -1, true, false, nullptr},
      {"flag set at the last report: no chunk follows", 0, 4096, true, true, "4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.Remove(kDestination);
    cancel = 0;
    int calls = 0;
    const bool result = Copy([&](std::int64_t done, std::uint32_t reason) -> std::uint32_t {
      ++calls;
      const bool here = c.at < 0 ? reason == kCallbackStreamSwitch : done == c.at;
      if (!here) return plat::fs::kProgressContinue;
      if (c.setFlag) cancel = 1;
      return c.setFlag ? plat::fs::kProgressContinue : c.answer;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(world.Exists(kDestination), c.left != nullptr);
    if (c.left) {
      EXPECT_EQ(world.Content(kDestination).size(), std::stoul(c.left));
    }
    if (c.answer == plat::fs::kProgressQuiet) {
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST_F(SimCopyTest, AnExistingDestination) {
  world.AddFile(kDestination, "old");
  auto go_on = [](std::int64_t, std::uint32_t) { return plat::fs::kProgressContinue; };
  EXPECT_FALSE(Copy(go_on, plat::fs::kCopyFailIfExists));
  EXPECT_EQ(world.Content(kDestination), "old");
  world.File(kDestination)->readOnly = true;
  EXPECT_FALSE(Copy(go_on));
  EXPECT_EQ(world.Content(kDestination), "old");
  world.File(kDestination)->readOnly = false;
  EXPECT_TRUE(Copy(go_on));
  EXPECT_EQ(world.Content(kDestination), std::string(4096, 's'));
}

}  // namespace
