/*
 * Builds, reads, checks, repairs and deliberately damages a paged database image held in memory.
 * The public operations on an existing image begin with read_header, which proves the geometry
 * that later page arithmetic relies on, and then work on a copy of the header. A change to a page
 * must be followed by a seal, and a change to the header copy by write_header, or the image no
 * longer matches its checksums. Creation appends documents page by page and then deletes some of
 * them; checking is a scan that counts damage by kind; repair frees unowned pages, relinks chains
 * and rebuilds the free list between two such scans.
 */
#include "standins/storage/pagefile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace zq8 {
namespace {

constexpr char kMagic[8] = {'Z', 'Q', '8', 'P', 'A', 'G', 'E', 'S'};
constexpr std::uint32_t kVersion = 1;

// Header page fields.
constexpr std::size_t kVersionAt = 8, kPageSizeAt = 12, kPageCountAt = 16, kFreeCountAt = 20,
                      kFreeHeadAt = 24, kNextDocAt = 28, kSaltAt = 32, kHashAt = 48,
                      kHeaderSumAt = 64, kHeaderBytes = 68;
constexpr std::size_t kSaltBytes = 16, kHashBytes = 16;

// Page fields; the checksum covers the whole page but its own field.
constexpr std::size_t kTypeAt = 0, kSumAt = 4, kNextAt = 8, kDocAt = 12, kSeqAt = 16,
                      kUsedAt = 20, kPayloadAt = 24;
// No type is 0, so a zeroed page is not mistaken for a free one.
constexpr std::uint32_t kFree = 1, kHead = 2, kData = 3;
// Far above the ids that create hands out, which count up from 1 and fit in an int, so no created
// head page claims it.
constexpr std::uint32_t kStrayDoc = 0xFFFFFFF0u;

// Assembles the value byte by byte, low byte first, so neither alignment nor the host's byte order
// matters. There is no bounds check: at + 3 must lie inside the image.
std::uint32_t get32(const Image& im, std::size_t at) {
  return std::uint32_t(im[at]) | std::uint32_t(im[at + 1]) << 8 | std::uint32_t(im[at + 2]) << 16 |
         std::uint32_t(im[at + 3]) << 24;
}

void put32(Image& im, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) im[at + i] = std::uint8_t(v >> (8 * i));
}

// Passing an earlier result as h continues the hash over a further range, which is how Pages::sum
// leaves out the checksum field.
std::uint32_t fnv32(const std::uint8_t* p, std::size_t n, std::uint32_t h = 2166136261u) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

using Hash = std::array<std::uint8_t, kHashBytes>;

// Two FNV-1a lanes, iterated so that guessing costs something even here.
Hash password_hash(const std::uint8_t* salt, const std::string& password) {
  // The stored hash depends on these constants, the round count and the mixing order; changing one
  // of them makes check_password reject the passwords of existing files.
  std::uint64_t a = 1469598103934665603ull, b = a ^ 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t prime = 1099511628211ull;
  for (int round = 0; round < 1000; ++round) {
    for (std::size_t i = 0; i < kSaltBytes; ++i) {
      a = (a ^ salt[i]) * prime;
      b = (b ^ salt[kSaltBytes - 1 - i]) * prime;
    }
    for (unsigned char c : password) {
      a = (a ^ c) * prime;
      b = (b ^ (c + round)) * prime;
    }
  }
  Hash h{};
  for (int i = 0; i < 8; ++i) {
    h[i] = std::uint8_t(a >> (8 * i));
    h[8 + i] = std::uint8_t(b >> (8 * i));
  }
  return h;
}

bool valid_page_size(std::uint32_t size) {
  // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is 512
  // and is refused. The minimum of 256 leaves room for the 68 header bytes and for a payload on
  // each page.
  return size >= 256 && size <= 65536 && (size & (size - 1)) == 0;
}

// Page access once the header is known to be sane.
struct Pages {
  // A reference, so the header must outlive this object, and pages appended through the same
  // header are seen here at once.
  const Header& h;
  std::size_t at(std::uint32_t page, std::size_t field) const {
    return std::size_t(page) * h.page_size + field;
  }
  std::uint32_t get(const Image& im, std::uint32_t page, std::size_t field) const {
    return get32(im, at(page, field));
  }
  std::uint32_t sum(const Image& im, std::uint32_t page) const {
    const std::uint8_t* p = im.data() + at(page, 0);
    // Hashes bytes 0 to 3, then continues from byte 8 to the end of the page. With 512-byte pages
    // that is 4 + 504 bytes.
    return fnv32(p + kSumAt + 4, h.page_size - kSumAt - 4, fnv32(p, kSumAt));
  }
  bool sum_ok(const Image& im, std::uint32_t page) const {
    return sum(im, page) == get(im, page, kSumAt);
  }
  void seal(Image& im, std::uint32_t page) const { put32(im, at(page, kSumAt), sum(im, page)); }
  std::uint32_t payload_room() const { return h.page_size - std::uint32_t(kPayloadAt); }
};

void write_header(Image& im, const Header& h) {
  put32(im, kPageSizeAt, h.page_size);
  put32(im, kPageCountAt, h.page_count);
  put32(im, kFreeCountAt, h.free_count);
  put32(im, kFreeHeadAt, h.free_head);
  put32(im, kNextDocAt, h.next_doc_id);
  // Must come last, since the sum covers the 64 bytes before it: the fields just written and also
  // the magic, version, salt and password hash.
  put32(im, kHeaderSumAt, fnv32(im.data(), kHeaderSumAt));
}

// Returns the old page count, which is the index of the new page. Image and header copy grow
// together, but the stored page count is stale until write_header runs, and read_header refuses
// the image until then.
std::uint32_t append_page(Image& im, Header& h) {
  im.resize(im.size() + h.page_size, 0);
  return h.page_count++;
}

void make_page(Image& im, const Pages& pg, std::uint32_t page, std::uint32_t type,
               std::uint32_t doc, std::uint32_t seq) {
  // Clearing the whole page also sets its next link and used length to 0. A caller that fills
  // those in afterwards has to seal the page again.
  std::fill_n(im.begin() + pg.at(page, 0), pg.h.page_size, 0);
  put32(im, pg.at(page, kTypeAt), type);
  put32(im, pg.at(page, kDocAt), doc);
  put32(im, pg.at(page, kSeqAt), seq);
  pg.seal(im, page);
}

void append_document(Image& im, Header& h, std::uint32_t id, const std::string& content) {
  Pages pg{h};
  std::uint32_t prev = 0;
  std::size_t done = 0;
  // The seq == 0 test gives even an empty document a head page. With 512-byte pages the payload
  // room is 488, so 1019 bytes take three pages holding 488, 488 and 43.
  for (std::uint32_t seq = 0; seq == 0 || done < content.size(); ++seq) {
    std::uint32_t page = append_page(im, h);
    std::uint32_t used = std::uint32_t(std::min<std::size_t>(pg.payload_room(), content.size() - done));
    make_page(im, pg, page, seq == 0 ? kHead : kData, id, seq);
    put32(im, pg.at(page, kUsedAt), used);
    std::memcpy(im.data() + pg.at(page, kPayloadAt), content.data() + done, used);
    pg.seal(im, page);
    // The link can be set only once the following page exists, so the previous page is changed
    // after it was sealed and needs a new checksum.
    if (seq > 0) {
      put32(im, pg.at(prev, kNextAt), page);
      pg.seal(im, prev);
    }
    prev = page;
    done += used;
  }
}

std::map<std::uint32_t, std::uint32_t> head_pages(const Image& im, const Header& h) {
  Pages pg{h};
  std::map<std::uint32_t, std::uint32_t> heads;  // document id -> head page
  // Checksums are not consulted here. If two head pages name the same document, emplace keeps the
  // one with the lower page number.
  for (std::uint32_t p = 1; p < h.page_count; ++p)
    if (pg.get(im, p, kTypeAt) == kHead) heads.emplace(pg.get(im, p, kDocAt), p);
  return heads;
}

struct Scan {
  Counts counts{};
  std::vector<bool> on_free_list;
};

void check_free_list(const Image& im, const Header& h, Scan& s) {
  Pages pg{h};
  std::uint32_t walked = 0;
  for (std::uint32_t p = h.free_head; p != 0; p = pg.get(im, p, kNextAt)) {
    // The range test must come first, as the other two index by p. A page already marked means
    // that the list loops, and stopping there keeps the walk finite.
    if (p >= h.page_count || s.on_free_list[p] || pg.get(im, p, kTypeAt) != kFree) {
      ++s.counts[int(Damage::free_list)];
      break;
    }
    s.on_free_list[p] = true;
    ++walked;
  }
  // A walk cut short usually differs from the stored count as well, so one bad link can add 2 to
  // this kind.
  if (walked != h.free_count) ++s.counts[int(Damage::free_list)];
}

bool chain_intact(const Image& im, const Header& h, std::uint32_t head, std::uint32_t data_pages) {
  Pages pg{h};
  std::uint32_t doc = pg.get(im, head, kDocAt), seq = 1;
  std::vector<bool> seen(h.page_count, false);
  for (std::uint32_t p = pg.get(im, head, kNextAt); p != 0; p = pg.get(im, p, kNextAt), ++seq) {
    if (p >= h.page_count || seen[p] || pg.get(im, p, kTypeAt) != kData ||
        pg.get(im, p, kDocAt) != doc || pg.get(im, p, kSeqAt) != seq)
      return false;
    seen[p] = true;
  }
  // Leaving the loop, seq is one more than the number of pages followed: two data pages end it at
  // 3. A smaller figure than data_pages means that some page names this document but is not linked
  // to it.
  return seq - 1 == data_pages;
}

Scan scan(const Image& im, const Header& h) {
  Pages pg{h};
  Scan s;
  s.on_free_list.assign(h.page_count, false);
  // Has to run before the page loop, whose orphan test needs the marks. If the list breaks after 2
  // of 5 free pages, the other 3 are counted as orphans.
  check_free_list(im, h, s);
  auto heads = head_pages(im, h);
  std::map<std::uint32_t, std::uint32_t> data_pages;
  for (std::uint32_t p = 1; p < h.page_count; ++p) {
    std::uint32_t type = pg.get(im, p, kTypeAt);
    bool sum_ok = pg.sum_ok(im, p);
    if (!sum_ok) ++s.counts[int(Damage::checksum)];
    // The type is judged only under a valid checksum, so a page whose type bytes were garbled
    // counts once, as a checksum error.
    if (sum_ok && type != kFree && type != kHead && type != kData)
      ++s.counts[int(Damage::unknown_type)];
    if (type == kData) ++data_pages[pg.get(im, p, kDocAt)];
    bool stray = (type == kData && !heads.count(pg.get(im, p, kDocAt))) ||
                 (type == kFree && !s.on_free_list[p]);
    if (stray) ++s.counts[int(Damage::orphan)];
  }
  for (const auto& [doc, head] : heads)
    if (!chain_intact(im, h, head, data_pages[doc])) ++s.counts[int(Damage::broken_chain)];
  return s;
}

void relink(Image& im, const Header& h, std::uint32_t head) {
  Pages pg{h};
  std::uint32_t doc = pg.get(im, head, kDocAt);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chain{{0, head}};  // (seq, page)
  for (std::uint32_t p = 1; p < h.page_count; ++p)
    if (pg.get(im, p, kTypeAt) == kData && pg.get(im, p, kDocAt) == doc)
      chain.emplace_back(pg.get(im, p, kSeqAt), p);
  // The head stays first whatever its fields say; data pages follow by sequence number, then by
  // page number. A gap is not filled: pages 1 and 3 are linked to each other, and chain_intact
  // still reports the chain.
  std::sort(chain.begin() + 1, chain.end());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::uint32_t page = chain[i].second;
    std::uint32_t next = i + 1 < chain.size() ? chain[i + 1].second : 0;
    if (pg.get(im, page, kNextAt) == next) continue;
    // A page whose content is already bad keeps its bad checksum: resealing
    // it would pass the damage off as data.
    bool was_ok = pg.sum_ok(im, page);
    put32(im, pg.at(page, kNextAt), next);
    if (was_ok) pg.seal(im, page);
  }
}

void rebuild_free_list(Image& im, Header& h) {
  Pages pg{h};
  h.free_head = 0;
  h.free_count = 0;
  // Running downwards makes the list ascend. Free pages 3, 5 and 9 are met as 9, 5, 3, which
  // leaves 3 as the head, linked to 5 and then 9. The unsigned p ends the loop at 0, before the
  // header page.
  for (std::uint32_t p = h.page_count - 1; p >= 1; --p) {
    if (pg.get(im, p, kTypeAt) != kFree) continue;
    put32(im, pg.at(p, kNextAt), h.free_head);
    pg.seal(im, p);
    h.free_head = p;
    ++h.free_count;
  }
  write_header(im, h);
}

std::optional<std::uint32_t> find_page(const Image& im, const Header& h, std::uint32_t type,
                                       bool with_next) {
  Pages pg{h};
  for (std::uint32_t p = 1; p < h.page_count; ++p)
    if (pg.get(im, p, kTypeAt) == type && pg.sum_ok(im, p) &&
        (!with_next || pg.get(im, p, kNextAt) != 0))
      return p;
  return std::nullopt;
}

}  // namespace

Counts RepairResult::repaired() const {
  Counts r{};
  // The min keeps the unsigned subtraction from wrapping when a repair leaves more of a kind than
  // it found: found 1 and left 2 gives 0.
  for (int i = 0; i < kDamageKinds; ++i) r[i] = found[i] - std::min(found[i], left[i]);
  return r;
}

Image create(int docs, int deleted, const std::string& admin_password, std::uint32_t page_size) {
  if (!valid_page_size(page_size) || docs < 0) return {};
  Header h{page_size, 1, 0, 0, std::uint32_t(docs) + 1};
  Image im(page_size, 0);
  std::memcpy(im.data(), kMagic, sizeof kMagic);
  put32(im, kVersionAt, kVersion);
  std::random_device rd;
  for (std::size_t i = 0; i < kSaltBytes; ++i) im[kSaltAt + i] = std::uint8_t(rd());
  Hash hash = password_hash(im.data() + kSaltAt, admin_password);
  std::copy(hash.begin(), hash.end(), im.begin() + kHashAt);
  for (int id = 1; id <= docs; ++id) append_document(im, h, std::uint32_t(id), expected_content(id));
  // delete_document starts with read_header, so the header must be complete and summed before the
  // deletions below.
  write_header(im, h);
  deleted = std::min(deleted, docs);
  // Takes the middle of each of `deleted` equal slices of the ids. For 40 documents and 12
  // deletions, k = 0 gives 1 + 40 / 24 = 2, k = 1 gives 6 and k = 11 gives 39. As deleted is at
  // most docs, no id comes up twice.
  for (int k = 0; k < deleted; ++k) delete_document(im, std::uint32_t(1 + (2 * k + 1) * docs / (2 * deleted)));
  return im;
}

std::optional<Header> read_header(const Image& im) {
  if (im.size() < kHeaderBytes || std::memcmp(im.data(), kMagic, sizeof kMagic) != 0 ||
      get32(im, kHeaderSumAt) != fnv32(im.data(), kHeaderSumAt) || get32(im, kVersionAt) != kVersion)
    return std::nullopt;
  Header h{get32(im, kPageSizeAt), get32(im, kPageCountAt), get32(im, kFreeCountAt),
           get32(im, kFreeHeadAt), get32(im, kNextDocAt)};
  // The product is taken in 64 bits because 65536 pages of 65536 bytes would wrap to 0 in 32. Once
  // it equals the image size, every page index below page_count lies inside the image.
  if (!valid_page_size(h.page_size) || h.page_count < 1 ||
      std::uint64_t(h.page_size) * h.page_count != im.size() || h.free_head >= h.page_count)
    return std::nullopt;
  return h;
}

bool check_password(const Image& im, const std::string& password) {
  if (!read_header(im)) return false;
  Hash hash = password_hash(im.data() + kSaltAt, password);
  return std::equal(hash.begin(), hash.end(), im.begin() + kHashAt);
}

std::string expected_content(std::uint32_t id) {
  std::string text = "Korvel document #" + std::to_string(id) + "\n";
  // Lengths run from 600 to 3099; id 1 gives 600 + 419 = 1019. Changing this formula or the
  // generator below makes list_documents report the documents of existing files as not intact.
  std::size_t length = 600 + (std::size_t(id) * 7919) % 2500;
  std::uint32_t state = id * 2654435761u + 1;
  while (text.size() < length) {
    state = state * 1664525u + 1013904223u;
    text.push_back(char(' ' + (state >> 24) % 95));
  }
  return text;
}

std::optional<std::string> read_document(const Image& im, std::uint32_t id) {
  auto h = read_header(im);
  if (!h) return std::nullopt;
  auto heads = head_pages(im, *h);
  auto it = heads.find(id);
  if (it == heads.end()) return std::nullopt;
  Pages pg{*h};
  std::string content;
  std::uint32_t seq = 0;
  for (std::uint32_t p = it->second; p != 0; p = pg.get(im, p, kNextAt), ++seq) {
    // One failed test rejects the whole document, so a caller never gets partial text. The range
    // test precedes the reads that depend on it.
    if (p >= h->page_count || seq >= h->page_count || !pg.sum_ok(im, p) ||
        pg.get(im, p, kDocAt) != id || pg.get(im, p, kSeqAt) != seq ||
        pg.get(im, p, kTypeAt) != (seq == 0 ? kHead : kData))
      return std::nullopt;
    std::uint32_t used = pg.get(im, p, kUsedAt);
    if (used > pg.payload_room()) return std::nullopt;
    auto from = im.begin() + pg.at(p, kPayloadAt);
    content.append(from, from + used);
  }
  return content;
}

std::optional<std::vector<DocInfo>> list_documents(const Image& im) {
  auto h = read_header(im);
  if (!h) return std::nullopt;
  std::vector<DocInfo> docs;
  for (const auto& entry : head_pages(im, *h)) {
    auto content = read_document(im, entry.first);
    docs.push_back({entry.first, content ? std::uint32_t(content->size()) : 0,
                    content && *content == expected_content(entry.first)});
  }
  return docs;
}

bool delete_document(Image& im, std::uint32_t id) {
  auto h = read_header(im);
  if (!h) return false;
  auto heads = head_pages(im, *h);
  auto it = heads.find(id);
  if (it == heads.end()) return false;
  Pages pg{*h};
  std::vector<bool> seen(h->page_count, false);
  for (std::uint32_t p = it->second; p != 0 && p < h->page_count && !seen[p];) {
    seen[p] = true;
    // Read before make_page clears the page, or the rest of the chain would be lost. Each freed
    // page goes to the front of the list, so pages 4, 5, 6 come out as 6, 5, 4.
    std::uint32_t next = pg.get(im, p, kNextAt);
    make_page(im, pg, p, kFree, 0, 0);
    put32(im, pg.at(p, kNextAt), h->free_head);
    pg.seal(im, p);
    h->free_head = p;
    ++h->free_count;
    p = next;
  }
  write_header(im, *h);
  return true;
}

std::optional<Counts> check(const Image& im) {
  auto h = read_header(im);
  if (!h) return std::nullopt;
  return scan(im, *h).counts;
}

std::optional<RepairResult> repair(Image& im) {
  auto h = read_header(im);
  if (!h) return std::nullopt;
  Pages pg{*h};
  Scan before = scan(im, *h);
  auto heads = head_pages(im, *h);
  for (std::uint32_t p = 1; p < h->page_count; ++p) {
    std::uint32_t type = pg.get(im, p, kTypeAt);
    // Data pages without a head page are wiped, content included, as are pages of unknown type.
    // Free pages are rewritten too, which clears a bad checksum on them; one on an owned page
    // remains and shows up in the second scan.
    bool owned = type == kHead || (type == kData && heads.count(pg.get(im, p, kDocAt)));
    if (!owned) make_page(im, pg, p, kFree, 0, 0);
  }
  for (const auto& entry : heads) relink(im, *h, entry.second);
  rebuild_free_list(im, *h);
  return RepairResult{before.counts, scan(im, *h).counts};
}

bool compact(Image& im) {
  auto h = read_header(im);
  auto counts = check(im);
  if (!h || *counts != Counts{}) return false;
  // Copying the header page carries over the salt and password hash, so the password still works.
  // The page count restarts at 1, while next_doc_id is kept.
  Image out(im.begin(), im.begin() + h->page_size);
  Header nh{h->page_size, 1, 0, 0, h->next_doc_id};
  for (const auto& entry : head_pages(im, *h)) {
    auto content = read_document(im, entry.first);
    if (!content) return false;
    append_document(out, nh, entry.first, *content);
  }
  write_header(out, nh);
  im.swap(out);
  return true;
}

bool inject(Image& im, Damage kind) {
  auto h = read_header(im);
  if (!h) return false;
  Pages pg{*h};
  switch (kind) {
    case Damage::checksum: {
      auto p = find_page(im, *h, kData, false);
      if (!p) return false;
      // Left unsealed on purpose, so the checksum no longer matches. The header does not change,
      // and a repeated injection picks another page, since find_page skips those with a bad
      // checksum.
      im[pg.at(*p, kPayloadAt)] ^= 0x5A;
      return true;
    }
    case Damage::unknown_type:
    case Damage::orphan: {
      std::uint32_t p = append_page(im, *h);
      // make_page seals the page, so it counts only as an orphan or an unknown type and not as a
      // checksum error too.
      make_page(im, pg, p, kind == Damage::orphan ? kData : 0x7F, kStrayDoc, 1);
      break;
    }
    case Damage::free_list:
      ++h->free_count;
      break;
    case Damage::broken_chain: {
      auto p = find_page(im, *h, kHead, true);
      if (!p) return false;
      // Points past the last page, where chain_intact stops; with 100 pages the link becomes 107.
      // Sealing afterwards keeps the damage to this one kind.
      put32(im, pg.at(*p, kNextAt), h->page_count + 7);
      pg.seal(im, *p);
      break;
    }
  }
  write_header(im, *h);
  return true;
}

namespace {
// Indexed by the Damage value, so the order must follow the enum. These are also the words that
// the damage command accepts.
constexpr const char* kDamageNames[kDamageKinds] = {"checksum", "type", "freelist", "chain",
                                                    "orphan"};
}

std::optional<Damage> damage_from_name(const std::string& name) {
  for (int i = 0; i < kDamageKinds; ++i)
    if (name == kDamageNames[i]) return Damage(i);
  return std::nullopt;
}

const char* damage_name(Damage kind) { return kDamageNames[int(kind)]; }

bool load_file(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Stream buffer iterators take the raw bytes, whitespace included, and binary mode prevents
  // line-end translation.
  image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool save_file(const std::string& path, const Image& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return bool(out);
}

}  // namespace zq8
