/*
 * Builds the seed and displacement tables for a perfect hash over distinct keys.
 * build_perfect_hash refuses duplicates, then tries seeds in turn. try_seed hashes every key once
 * and groups the keys into buckets of about five. It then places the largest buckets first,
 * searching displacement pairs until all of a bucket's keys land in free slots. The resulting
 * slots map one-to-one onto key indexes, read back at run time through the same hash_key and
 * displaced_slot.
 */
#include "perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace shell {
namespace {

constexpr std::size_t kKeysPerBucket = 5;
constexpr std::uint64_t kSeedTries = 10'000;

std::optional<PerfectHash> try_seed(std::span<const std::string_view> keys, std::uint64_t seed) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  // Rounds up, so 12 keys give (12 + 4) / 5 = 3 buckets and any non-empty set has at least one.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes.push_back(hash_key(keys[i], seed));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }

  // Largest buckets first: they are the hardest to place.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal-sized buckets in index order, so a given seed always places the same
  // way.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  // Key indexes are below n, so this value never collides with a real entry.
  constexpr std::uint32_t kFree = UINT32_MAX;
  PerfectHash out{seed, std::vector<Displacement>(bucket_count), std::vector<std::uint32_t>(n, kFree)};
  std::vector<std::uint32_t> placed;
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    bool done = false;
    // Tries every pair with d1 and d2 in [0, n), up to n squared attempts per bucket before this
    // seed is given up.
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        placed.clear();
        bool ok = true;
        for (std::uint32_t key : buckets[b]) {
          const std::uint32_t slot = displaced_slot(hashes[key], {d1, d2}, n);
          // Fails the pair on a clash with an earlier bucket or with a key of this same bucket
          // already placed.
          if (out.slots[slot] != kFree) {
            ok = false;
            break;
          }
          out.slots[slot] = key;
          placed.push_back(slot);
        }
        if (ok) {
          out.displacements[b] = {d1, d2};
          done = true;
        } else {
          // Undoes only this attempt's writes, so earlier buckets keep their slots.
          for (std::uint32_t slot : placed) out.slots[slot] = kFree;
        }
      }
    }
    if (!done) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  // Duplicate keys could never take distinct slots, so they are refused before any search.
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  if (keys.empty()) return PerfectHash{};
  for (std::uint64_t seed = 0; seed < kSeedTries; ++seed)
    if (auto found = try_seed(keys, seed)) return found;
  return std::nullopt;
}

}  // namespace shell
