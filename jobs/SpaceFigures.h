#pragma once
// The Clean tab's figures from what the kernel reports.
#include <cstdint>

struct SpaceFigures {
  std::int64_t reservedKb;  // the file's size
  std::int64_t usedKb;      // the size less the free space
  int bar;                  // share of the file that holds data, 0..100
};

// size: the file's size in bytes; item23 * item17: the free space in bytes.
SpaceFigures ComputeSpaceFigures(std::uint32_t size, std::int32_t item23, std::int32_t item17);
