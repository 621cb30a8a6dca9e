#pragma once
// Registry values made from fuzz input: any type, any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include "platform/sim/world.h"

inline plat::sim::RegValue TakeValue(FuzzedDataProvider& input) {
  plat::sim::RegValue value;
  // Mostly strings, which is what the programs expect; sometimes anything.
  value.type = input.ConsumeBool() ? plat::sim::kRegSz : input.ConsumeIntegralInRange(0u, 11u);
  value.data = input.ConsumeRandomLengthString(600);
  return value;
}
