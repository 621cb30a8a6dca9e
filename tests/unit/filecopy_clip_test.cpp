// The copy dialog's clip as the build makes it (resources/pictures/filecopy.py):
// what the animation control of every Windows plays, read with a parser of
// the test's own. Under Wine the control also plays clips Windows refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/layouts.h"

namespace {

struct Chunk {
  std::string id;    // the list's type for a RIFF or LIST chunk
  std::string data;  // for a list: what follows its type
};

std::uint32_t U32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  if (at + 4 <= data.size()) std::memcpy(&value, data.data() + at, 4);
  return value;
}

// The chunks of a list's data, in order; lists named by their type.
std::vector<Chunk> Chunks(const std::string& data) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 0; at + 8 <= data.size();) {
    const std::string id = data.substr(at, 4);
    const std::uint32_t size = U32(data, at + 4);
    std::string body = data.substr(at + 8, size);
    if (id == "RIFF" || id == "LIST")
      chunks.push_back({body.substr(0, 4), body.substr(4)});
    else
      chunks.push_back({id, body});
    at += 8 + size + (size & 1);
  }
  return chunks;
}

std::map<std::string, std::vector<std::string>> ById(const std::string& data) {
  std::map<std::string, std::vector<std::string>> found;
  for (const Chunk& chunk : Chunks(data)) found[chunk.id].push_back(chunk.data);
  return found;
}

// BI_RLE8, as GDI decodes it; the pixels from the bottom row up. Empty when
// the data runs past the picture, ends early or uses deltas (a frame that
// leaves pixels to the one before cannot be shown first).
std::vector<std::uint8_t> DecodeRle8(const std::string& data, int width, int height) {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> row;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data.at(at)); };
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    const int count = byte(at), value = byte(at + 1);
    if (count > 0) {
      row.insert(row.end(), static_cast<std::size_t>(count), static_cast<std::uint8_t>(value));
    } else if (value == 0 || value == 1) {  // end of line, end of bitmap
      if (static_cast<int>(row.size()) != width) return {};
      pixels.insert(pixels.end(), row.begin(), row.end());
      row.clear();
      if (value == 1) break;
    } else if (value == 2) {
      return {};
    } else {  // absolute run, padded to a whole word
      for (int i = 0; i < value; ++i) row.push_back(byte(at + 2 + static_cast<std::size_t>(i)));
      at += static_cast<std::size_t>((value + 1) & ~1);
    }
    if (static_cast<int>(row.size()) > width) return {};
  }
  if (static_cast<int>(pixels.size()) != width * height) return {};
  return pixels;
}

class FileCopyClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(KORVEL_FILECOPY_CLIP, std::ios::binary);
    ASSERT_TRUE(file) << KORVEL_FILECOPY_CLIP;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto riff = Chunks(bytes);
    ASSERT_EQ(riff.size(), 1u);
    ASSERT_EQ(riff[0].id, "AVI ");
    top = ById(riff[0].data);
    ASSERT_EQ(top["hdrl"].size(), 1u);
    ASSERT_EQ(top["movi"].size(), 1u);
    header = ById(top["hdrl"][0]);
  }
  std::map<std::string, std::vector<std::string>> top, header;
};

TEST_F(FileCopyClipTest, IsOneVideoStreamOfTheAnimationsSizeAndFrames) {
  ASSERT_EQ(header["avih"].size(), 1u);
  const std::string& avih = header["avih"][0];
  const plat::Bounds& area = layout::Animate1.bounds;
  EXPECT_EQ(U32(avih, 16), static_cast<std::uint32_t>(layout::kFileCopyClip.lastFrame + 1))
      << "frames";
  EXPECT_EQ(U32(avih, 24), 1u) << "streams";
  EXPECT_EQ(U32(avih, 32), static_cast<std::uint32_t>(area.width));
  EXPECT_EQ(U32(avih, 36), static_cast<std::uint32_t>(area.height));

  ASSERT_EQ(header["strl"].size(), 1u) << "one stream: no sound";
  auto stream = ById(header["strl"][0]);
  ASSERT_EQ(stream["strh"].size(), 1u);
  EXPECT_EQ(stream["strh"][0].substr(0, 4), "vids");
  ASSERT_EQ(stream["strf"].size(), 1u);
  const std::string& format = stream["strf"][0];
  EXPECT_EQ(U32(format, 4), static_cast<std::uint32_t>(area.width));
  EXPECT_EQ(U32(format, 8), static_cast<std::uint32_t>(area.height)) << "bottom-up rows";
  EXPECT_EQ(U32(format, 12) >> 16, 8u) << "bits a pixel";
  EXPECT_EQ(U32(format, 16), 1u) << "BI_RLE8";
  const std::uint32_t colours = U32(format, 32);
  EXPECT_GT(colours, 0u);
  EXPECT_LE(colours, 256u);
  EXPECT_EQ(format.size(), 40 + 4 * colours) << "the palette follows the header";
}

// Each frame decodes on its own to the whole picture; the clip moves from
// each frame to the next; no palette changes among the frames; the upper-left
// pixel of the first frame (the colour the control makes transparent) is
// that of no other palette entry.
TEST_F(FileCopyClipTest, EveryFrameIsAWholePictureAndTheNextOneDiffers) {
  const std::string format = ById(header["strl"][0])["strf"][0];
  const plat::Bounds& area = layout::Animate1.bounds;
  const auto frames = Chunks(top["movi"][0]);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(layout::kFileCopyClip.lastFrame + 1));
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const Chunk& frame : frames) {
    SCOPED_TRACE(pictures.size());
    EXPECT_EQ(frame.id, "00dc");
    pictures.push_back(DecodeRle8(frame.data, area.width, area.height));
    ASSERT_FALSE(pictures.back().empty());
    EXPECT_LE(frame.data.size(), U32(format, 20)) << "larger than biSizeImage";
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    EXPECT_NE(pictures[i], pictures[(i + 1) % pictures.size()]) << "frame " << i;

  const std::size_t upperLeft = static_cast<std::size_t>((area.height - 1) * area.width);
  const std::uint8_t background = pictures[0][upperLeft];
  const std::uint32_t colours = U32(format, 32);
  ASSERT_LT(background, colours);
  std::set<std::uint32_t> others;
  for (std::uint32_t entry = 0; entry < colours; ++entry)
    if (entry != background) others.insert(U32(format, 40 + 4 * entry));
  EXPECT_EQ(others.count(U32(format, 40 + 4u * background)), 0u);

  ASSERT_EQ(top["idx1"].size(), 1u);
  EXPECT_EQ(top["idx1"][0].size(), 16 * frames.size()) << "an index entry a frame";
}

}  // namespace
