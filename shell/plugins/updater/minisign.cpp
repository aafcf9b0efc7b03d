#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace shell::updater {
namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A file that the setting may hold Base64-wrapped: the wrapped text is taken when it
// decodes to text that starts with a comment line.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  if (auto raw = from_base64(text)) {
    std::string inner(raw->begin(), raw->end());
    if (inner.starts_with("untrusted comment:")) return inner;
  }
  return std::string(text);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  const std::string file = unwrap(text);
  const auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) key_line = lines[1];
  else if (lines.size() == 1 && !lines[0].starts_with(kUntrusted)) key_line = lines[0];
  else return fail("invalid public key: expected a comment line and a key line");
  auto raw = from_base64(trim(key_line));
  if (!raw || raw->size() != 42) return fail("invalid public key: the key line is not a minisign key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("invalid public key: unsupported algorithm");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  const std::string file = unwrap(text);
  const auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("invalid signature: expected four lines with an untrusted and a trusted comment");
  auto raw = from_base64(trim(lines[1]));
  if (!raw || raw->size() != 74) return fail("invalid signature: the signature line is malformed");
  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') sig.prehashed = true;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') sig.prehashed = false;
  else return fail("invalid signature: unsupported algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = from_base64(trim(lines[3]));
  if (!global || global->size() != 64) return fail("invalid signature: the trusted comment's signature is malformed");
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Result<> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("signature verification failed: the crypto library cannot start");
  if (key.key_id != sig.key_id) return fail("signature verification failed: the package was signed with another key");
  int rc;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return fail("signature verification failed: the package does not match its signature");
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("signature verification failed: the trusted comment does not match its signature");
  return {};
}

Result<> verify_package(std::string_view pubkey_setting, std::string_view signature,
                        std::span<const std::uint8_t> data) {
  auto key = parse_public_key(pubkey_setting);
  if (!key) return fail(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return fail(sig.error());
  return verify(*key, *sig, data);
}

}  // namespace shell::updater
