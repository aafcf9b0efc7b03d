/*
 * Builds minisign key and signature files so tests can check the verifier against inputs it did
 * not produce itself. TestKey::make draws a random eight-byte id and an Ed25519 key pair.
 * public_file and signature_file lay these out as minisign's text files, and setting and signature
 * wrap that text in Base64 as the configuration and the manifest carry it. signature_file first
 * signs the data or its hash, then signs that signature together with the trusted comment.
 */
#pragma once
// Minisign keys and signatures made at test time with libsodium; no key is stored.
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell::updater::test {

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  // The length libsodium reports includes room for the NUL that sodium_bin2base64 writes, which is
  // why one character is dropped afterwards.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
inline std::string base64(std::string_view text) { return base64(std::vector<std::uint8_t>(text.begin(), text.end())); }

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct TestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  static TestKey make() {
    // Every key, random and hash call below needs libsodium initialized. The id is random and
    // unrelated to the key, so a test can give another key the same id.
    if (sodium_init() < 0) std::abort();
    TestKey k;
    randombytes_buf(k.id.data(), k.id.size());
    crypto_sign_keypair(k.pk.data(), k.sk.data());
    return k;
  }

  std::string id_hex() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    // The id is written from its last byte to its first in upper-case hex: bytes 01 02 … 08 give
    // "0807060504030201".
    for (int i = 7; i >= 0; --i) s += digits[id[i] >> 4], s += digits[id[i] & 15];
    return s;
  }

  // The public key file's text, and the setting: that text in Base64.
  std::string public_file() const {
    // The key line is "Ed", the eight-byte id and the 32-byte key: 42 bytes, which is 56 Base64
    // characters.
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), id.begin(), id.end());
    raw.insert(raw.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key " + id_hex() + "\n" + base64(raw) + "\n";
  }
  std::string setting() const { return base64(public_file()); }

  std::array<std::uint8_t, 64> sign_raw(const std::vector<std::uint8_t>& msg) const {
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), sk.data());
    return sig;
  }

  // The .minisig file's text for data, prehashed ("ED") or legacy ("Ed").
  std::string signature_file(const std::vector<std::uint8_t>& data, bool prehashed = true,
                             const std::string& trusted = "timestamp:1765000000\tfile:morvale") const {
    std::vector<std::uint8_t> message = data;
    if (prehashed) {
      // The prehashed form signs the unkeyed 64-byte BLAKE2b digest of the data in place of the
      // data itself.
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    const auto sig = sign_raw(message);
    std::vector<std::uint8_t> line = {'E', std::uint8_t(prehashed ? 'D' : 'd')};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The global signature covers the 64-byte file signature followed by the trusted comment text,
    // so changing either one breaks it.
    std::vector<std::uint8_t> global(sig.begin(), sig.end());
    global.insert(global.end(), trusted.begin(), trusted.end());
    const auto gsig = sign_raw(global);
    return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
           trusted + "\n" + base64(std::vector<std::uint8_t>(gsig.begin(), gsig.end())) + "\n";
  }
  // As the manifest carries it.
  std::string signature(const std::vector<std::uint8_t>& data, bool prehashed = true) const {
    return base64(signature_file(data, prehashed));
  }
};

}  // namespace shell::updater::test
