#include "standins/storage/pagefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zq8 {
namespace {

constexpr char kPassword[] = "demo-Passw0rd";

Image demo() { return create(40, 10, kPassword); }

Counts only(Damage kind) {
  Counts c{};
  c[int(kind)] = 1;
  return c;
}

TEST(PageFile, CreatedFileHasFreeSpaceAndNoPasswordInTheClear) {
  Image im = demo();
  auto h = read_header(im);
  ASSERT_TRUE(h);
  EXPECT_GT(h->free_count, 0u);
  EXPECT_EQ(check(im), Counts{});
  auto docs = list_documents(im);
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->size(), 30u);
  EXPECT_TRUE(std::all_of(docs->begin(), docs->end(), [](const DocInfo& d) { return d.intact; }));
  EXPECT_TRUE(check_password(im, kPassword));
  EXPECT_FALSE(check_password(im, "demo-Passw0rD"));
  EXPECT_FALSE(check_password(im, ""));
  std::string bytes(im.begin(), im.end());
  EXPECT_EQ(bytes.find(kPassword), std::string::npos);
}

TEST(PageFile, CompactionKeepsEveryDocumentAndReleasesTheFreePages) {
  Image im = demo();
  auto before = *read_header(im);
  auto docs = *list_documents(im);
  ASSERT_TRUE(compact(im));
  auto after = *read_header(im);
  EXPECT_EQ(after.free_count, 0u);
  EXPECT_EQ(im.size(), std::size_t(before.page_count - before.free_count) * before.page_size);
  EXPECT_EQ(check(im), Counts{});
  auto kept = *list_documents(im);
  ASSERT_EQ(kept.size(), docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(docs[i].id);
    EXPECT_EQ(kept[i].id, docs[i].id);
    EXPECT_EQ(read_document(im, docs[i].id), expected_content(docs[i].id));
  }
  EXPECT_TRUE(check_password(im, kPassword));
}

TEST(PageFile, CompactionRefusesADamagedFile) {
  Image im = demo();
  ASSERT_TRUE(inject(im, Damage::broken_chain));
  Image copy = im;
  EXPECT_FALSE(compact(im));
  EXPECT_EQ(im, copy);
}

// Each kind of damage is counted alone, and repair fixes all but the damage
// inside a document's own bytes, which nothing in the file can restore.
TEST(PageFile, EachKindOfDamageIsCountedAndRepairedAsFarAsPossible) {
  for (int k = 0; k < kDamageKinds; ++k) {
    Damage kind = Damage(k);
    SCOPED_TRACE(damage_name(kind));
    Image im = demo();
    ASSERT_TRUE(inject(im, kind));
    EXPECT_EQ(check(im), only(kind));
    auto result = repair(im);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->found, only(kind));
    Counts left = kind == Damage::checksum ? only(kind) : Counts{};
    EXPECT_EQ(result->left, left);
    EXPECT_EQ(check(im), left);
    auto docs = *list_documents(im);
    auto intact = std::count_if(docs.begin(), docs.end(), [](const DocInfo& d) { return d.intact; });
    EXPECT_EQ(docs.size(), 30u);
    EXPECT_EQ(intact, kind == Damage::checksum ? 29 : 30);
  }
}

// A free page holds nothing, so its checksum damage is repaired in full.
TEST(PageFile, ChecksumDamageToAFreePageIsRepaired) {
  Image im = demo();
  auto h = *read_header(im);
  im[std::size_t(h.free_head) * h.page_size + 100] ^= 1;
  EXPECT_EQ(check(im), only(Damage::checksum));
  EXPECT_EQ(repair(im)->left, Counts{});
  EXPECT_EQ(read_header(im)->free_count, h.free_count);
}

TEST(PageFile, RepairOfEveryKindAtOnceLeavesOnlyTheChecksumDamage) {
  Image im = demo();
  for (int k = 0; k < kDamageKinds; ++k) ASSERT_TRUE(inject(im, Damage(k)));
  auto result = repair(im);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->found, (Counts{1, 1, 1, 1, 1}));
  EXPECT_EQ(result->repaired(), (Counts{0, 1, 1, 1, 1}));
  EXPECT_EQ(repair(im)->found, only(Damage::checksum));
}

TEST(PageFile, TruncatedOrGarbageFilesAreRefused) {
  Image good = demo();
  std::uint32_t page = read_header(good)->page_size;
  std::mt19937 rng(7);
  Image noise(4096);
  for (auto& b : noise) b = std::uint8_t(rng());
  Image flipped_header = good;
  flipped_header[13] ^= 1;
  struct Case {
    const char* name;
    Image image;
  } cases[] = {
      {"empty", {}},
      {"few bytes", Image(good.begin(), good.begin() + 10)},
      {"header page only", Image(good.begin(), good.begin() + page)},
      {"one page short", Image(good.begin(), good.end() - page)},
      {"half a page short", Image(good.begin(), good.end() - page / 2)},
      {"header bit flipped", flipped_header},
      {"noise", noise},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(check(c.image));
    EXPECT_FALSE(repair(c.image));
    EXPECT_FALSE(list_documents(c.image));
    EXPECT_FALSE(read_document(c.image, 1));
    EXPECT_FALSE(compact(c.image));
    EXPECT_FALSE(inject(c.image, Damage::orphan));
    EXPECT_FALSE(check_password(c.image, kPassword));
  }
}

// Random damage to the pages (the header intact) must never crash any operation.
TEST(PageFile, ScrambledPagesNeverCrash) {
  std::mt19937 rng(42);
  Image good = demo();
  std::uint32_t page = read_header(good)->page_size;
  for (int round = 0; round < 200; ++round) {
    Image im = good;
    for (int i = 0; i < 40; ++i)
      im[page + rng() % (im.size() - page)] = std::uint8_t(rng());
    ASSERT_TRUE(check(im));
    list_documents(im);
    auto result = repair(im);
    ASSERT_TRUE(result);
    compact(im);
    ASSERT_TRUE(check(im));
  }
}

}  // namespace
}  // namespace zq8
