#pragma once
// zq8.fil: the database file of the stand-in server. The whole file is held in
// memory as an image; the server reads and writes it through its own handle.
//
// Page 0 is the header. Every other page starts with a small page header and a
// checksum. A document is a chain: a head page (seq 0) then data pages (seq 1,
// 2, ...), each page also naming its document, so broken chains can be relinked
// from the pages themselves. Deleted documents leave free pages on a list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq8 {

using Image = std::vector<std::uint8_t>;

// The five kinds of damage, in the order the kernel reports them.
enum class Damage { checksum, unknown_type, free_list, broken_chain, orphan };
constexpr int kDamageKinds = 5;
using Counts = std::array<std::uint32_t, kDamageKinds>;

struct Header {
  std::uint32_t page_size = 0;
  std::uint32_t page_count = 0;
  std::uint32_t free_count = 0;
  std::uint32_t free_head = 0;
  std::uint32_t next_doc_id = 0;
};

struct DocInfo {
  std::uint32_t id = 0;
  std::uint32_t length = 0;
  bool intact = false;  // readable and equal to the content it was created with
};

struct RepairResult {
  Counts found{};
  Counts left{};
  Counts repaired() const;
};

// A new file with `docs` documents of deterministic content, of which `deleted`
// (spread over the file) are then deleted.
Image create(int docs, int deleted, const std::string& admin_password,
             std::uint32_t page_size = 512);

// Reads the header; nullopt for anything that is not a whole, sane file.
std::optional<Header> read_header(const Image& image);

bool check_password(const Image& image, const std::string& password);

std::string expected_content(std::uint32_t id);
std::optional<std::string> read_document(const Image& image, std::uint32_t id);
std::optional<std::vector<DocInfo>> list_documents(const Image& image);
bool delete_document(Image& image, std::uint32_t id);

std::optional<Counts> check(const Image& image);
std::optional<RepairResult> repair(Image& image);
// Refuses a damaged file: moving pages of a broken file would lose more.
bool compact(Image& image);
bool inject(Image& image, Damage kind);

std::optional<Damage> damage_from_name(const std::string& name);
const char* damage_name(Damage kind);

bool load_file(const std::string& path, Image& image);
bool save_file(const std::string& path, const Image& image);

}  // namespace zq8
