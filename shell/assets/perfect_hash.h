#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace shell {

// CHD-style perfect hash: one seeded 64-bit hash per key gives a bucket and
// two factors; each bucket's displacement pair moves its keys to free slots.
// The generator and the run-time lookup must agree on every function here.

struct Displacement {
  std::uint32_t d1 = 0, d2 = 0;
};

struct KeyHashes {
  std::uint32_t g, f1, f2;
};

constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// FNV-1a started from the seed, then a finaliser so that every output bit
// depends on every input byte.
constexpr KeyHashes hash_key(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ mix64(seed);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  h = mix64(h ^ key.size());
  const std::uint64_t h2 = mix64(h + 0x9e3779b97f4a7c15ull);
  return {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(h2)};
}

constexpr std::uint32_t displaced_slot(const KeyHashes& h, Displacement d, std::uint32_t slots) {
  const std::uint64_t v = std::uint64_t{d.d1} * h.f1 + d.d2 + h.f2;
  return static_cast<std::uint32_t>(v % slots);
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;  // one per bucket
  std::vector<std::uint32_t> slots;         // slot -> key index
};

// Finds a seed and displacements for distinct keys; nothing for duplicates
// or when no seed works within the search budget.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace shell
