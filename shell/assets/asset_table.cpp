/*
 * Looks up embedded assets through a precomputed perfect hash and decompresses their brotli bytes.
 * find hashes the key with the table's seed, takes the bucket's displacement pair and maps it to
 * one slot. Any string lands on some slot, so find confirms the hit by comparing the stored key.
 * lookup adds decompression on top of find, and brotli_decompress streams the stored span through
 * fixed 4096-byte buffers.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {
namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderFree>;

constexpr std::size_t kChunk = 4096;

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
  // An empty or inconsistent table answers nothing, which also keeps both modulo operations from
  // dividing by zero.
  if (entries_.empty() || displacements_.empty() || slots_.size() != entries_.size()) return nullptr;
  const KeyHashes h = hash_key(key, seed_);
  const Displacement d = displacements_[h.g % displacements_.size()];
  const std::uint32_t index = slots_[displaced_slot(h, d, static_cast<std::uint32_t>(slots_.size()))];
  // A slot value past the entries is treated as a miss rather than read.
  if (index >= entries_.size()) return nullptr;
  const AssetEntry& entry = entries_[index];
  // A key outside the table still hashes to some real entry's slot, so only this comparison tells
  // a hit from a miss.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::lookup(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->stored);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  // DecoderFree destroys the state on every return path.
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::array<std::uint8_t, kChunk> in_buf{};
  std::array<std::uint8_t, kChunk> out_buf{};
  std::size_t fed = 0;

  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  for (;;) {
    // The buffer is refilled only once the decoder has used up the previous chunk; a 10000-byte
    // stream is fed as 4096, 4096 and 1808 bytes.
    if (avail_in == 0 && fed < stored.size()) {
      avail_in = std::min(kChunk, stored.size() - fed);
      std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(fed), avail_in, in_buf.begin());
      fed += avail_in;
      next_in = in_buf.data();
    }
    std::size_t avail_out = out_buf.size();
    std::uint8_t* next_out = out_buf.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // next_out has moved past this round's bytes, so the range up to it is exactly the new output,
    // possibly empty.
    out.insert(out.end(), out_buf.data(), next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was stored.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The output buffer filled; the loop appends it and calls again with the input state
        // unchanged.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more, but every stored byte has been fed, so the stream ends early.
        if (fed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace shell
