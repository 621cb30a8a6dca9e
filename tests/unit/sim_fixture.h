#pragma once
// Every unit test starts from a fresh simulated world with the program's strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/world.h"
#include "resources/string_table.h"
#include "tests/unit/sim_kernel.h"

// What the user is told when the system refuses a window or a timer.
inline const char kWindowRefusedBox[] =
    "box Error 'Windows could not create a window or timer that Korvel Desktop Tools needs "
    "(system error 1450).'";

class SimTest : public ::testing::Test {
 protected:
  SimTest() : world(plat::sim::World::Get()) { FreshWorld(); }

  // A new machine: for each row of a table of cases, as for each test.
  void FreshWorld() {
    ExpectNoFaults();
    world.Reset();
    world.LoadStrings(res::StringTable());
    SimKernel::Get().Reset();
  }
  ~SimTest() override { world.Reset(); }
  void TearDown() override { ExpectNoFaults(); }
  void ExpectNoFaults() {
    EXPECT_THAT(world.faults, ::testing::IsEmpty()) << "Windows would not have let it";
    world.faults.clear();
  }

  std::vector<std::string> Boxes() const { return world.Seen({"box "}); }

  plat::sim::World& world;
};
