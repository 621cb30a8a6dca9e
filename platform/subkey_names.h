#pragma once
// The listing of a key's subkey names, the same in both back-ends: the
// registry hands out the name at an index into the caller's buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class EnumResult { Success, MoreData, NoMoreItems, Failed };

// Lists the names from index 0 until the registry reports no more items. A
// name that does not fit the buffer (in a multi-byte code page a name of 255
// characters takes more than 256 bytes) is asked for again at the same index,
// the buffer grown to what `longestName()` reports (in bytes, with the NUL)
// and at least doubled, since keys may come or go meanwhile. Any other
// failure (the key deleted meanwhile, say) ends the list where it is.
//   EnumResult nameAt(std::uint32_t index, char* buffer, std::size_t& length):
//     length holds the buffer's size, and on success the name's length.
template <typename NameAt, typename LongestName>
std::vector<std::string> ListSubkeyNames(NameAt nameAt, LongestName longestName) {
  std::vector<std::string> names;
  std::vector<char> buffer(256);  // enough for any name in a single-byte code page
  for (std::uint32_t index = 0;;) {
    std::size_t length = buffer.size();
    switch (nameAt(index, buffer.data(), length)) {
      case EnumResult::Success:
        names.emplace_back(buffer.data(), length);
        ++index;
        break;
      case EnumResult::MoreData:
        buffer.resize(std::max(buffer.size() * 2, static_cast<std::size_t>(longestName())));
        break;
      case EnumResult::NoMoreItems:
      case EnumResult::Failed:
        return names;
    }
  }
}

}  // namespace plat
