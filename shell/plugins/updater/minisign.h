#pragma once
// Checks minisign signatures: Ed25519 over the file itself (the legacy "Ed" form) or
// over its BLAKE2b-512 hash (the prehashed "ED" form), plus the signature over the
// trusted comment. Nothing here touches the network or the disk.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The public key as the configuration holds it: the Base64 text of the whole key file
// (comment line and key line). The bare key file text and its key line alone are
// taken too.
Result<PublicKey> parse_public_key(std::string_view text);

// The signature as the manifest carries it: the Base64 text of the .minisig file, or
// the file's text itself.
Result<Signature> parse_signature(std::string_view text);

Result<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

// parse_public_key, parse_signature and verify in one.
Result<> verify_package(std::string_view pubkey_setting, std::string_view signature, std::span<const std::uint8_t> data);

}  // namespace shell::updater
