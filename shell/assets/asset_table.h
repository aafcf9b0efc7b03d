#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "perfect_hash.h"

namespace shell {

// One embedded file: its key ("/assets/x.css") and its bytes as one complete
// brotli stream with nothing before it.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

// The front end compiled into the program. All members view constant data, so
// a generated table is constant-initialised and needs no start-up work.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr AssetTable(std::uint64_t seed, std::span<const Displacement> displacements,
                       std::span<const std::uint32_t> slots, std::span<const AssetEntry> entries)
      : seed_(seed), displacements_(displacements), slots_(slots), entries_(entries) {}

  // Exact, case-sensitive; one hash and one comparison, no allocation.
  const AssetEntry* find(std::string_view key) const;

  // The decompressed bytes; nothing when the key is absent or its stream is corrupt.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

  std::size_t size() const { return entries_.size(); }
  // Entries in table order.
  std::span<const AssetEntry> entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::uint64_t seed_ = 0;
  std::span<const Displacement> displacements_;
  std::span<const std::uint32_t> slots_;
  std::span<const AssetEntry> entries_;
};

// Decodes one complete brotli stream; nothing when it is corrupt, truncated
// or followed by extra bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

}  // namespace shell
