// Build-time generator: turns the front end's build output into a C++ source
// holding the asset table (brotli streams, perfect-hash index, script hash).
//
//   embed_assets <dist_dir> <out.cpp> [--script-hash-of <file>] [--depfile <file>]
//                [--namespace <name>]
//
// out.cpp is rewritten only when its content changes, so an unchanged front end
// costs no recompilation.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/perfect_hash.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path dist, out;
  std::optional<fs::path> script_hash_of, depfile;
  std::string ns;
};

struct File {
  std::string key;
  fs::path path;
  std::vector<std::uint8_t> stored;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "embed_assets: " << text << '\n';
  std::exit(1);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--script-hash-of")
      o.script_hash_of = value();
    else if (arg == "--depfile")
      o.depfile = value();
    else if (arg == "--namespace")
      o.ns = value();
    else if (arg.starts_with("--"))
      die("unknown option " + std::string(arg));
    else
      positional.emplace_back(arg);
  }
  if (positional.size() != 2)
    die("usage: embed_assets <dist_dir> <out.cpp> [--script-hash-of <file>] [--depfile <file>] [--namespace <name>]");
  o.dist = positional[0];
  o.out = positional[1];
  return o;
}

std::vector<std::uint8_t> compress(const std::string& data, const fs::path& path) {
  // Quality 11 with the default window: the streams are built once and the
  // largest file (the script) is well under the 4 MiB window.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) die("too large to compress: " + path.string());
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()))
    die("compression failed: " + path.string());
  out.resize(size);
  return out;
}

std::vector<File> collect(const fs::path& dist, std::vector<fs::path>& dirs) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) die("not a folder: " + dist.string());
  std::vector<File> files;
  dirs.push_back(dist);
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory()) {
      dirs.push_back(it->path());
      continue;
    }
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + it->path().lexically_relative(dist).generic_string(), it->path(), {}});
  }
  if (ec) die("cannot list " + dist.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  std::sort(dirs.begin(), dirs.end());
  for (File& f : files) {
    const auto data = read_file(f.path);
    if (!data) die("cannot read " + f.path.string());
    f.stored = compress(*data, f.path);
  }
  return files;
}

// "'sha256-" + Base64(SHA-256) + "'", the content-security-policy source form.
std::string script_hash(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Octal escapes never run into the following character, unlike \x.
std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      out += buf;
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<File>& files, const shell::PerfectHash& index, const std::string& hash,
                     const std::string& ns) {
  std::ostringstream o;
  o << "// Generated by embed_assets from the front end's build output. Do not edit.\n"
       "#include <cstdint>\n#include <string_view>\n\n#include \"assets/asset_table.h\"\n";
  if (ns.empty()) o << "#include \"assets/embedded.h\"\n";
  o << "\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    o << "// " << cpp_string(files[i].key) << "\nconstexpr std::uint8_t kAsset" << i << "[] = {";
    for (std::size_t b = 0; b < files[i].stored.size(); ++b)
      o << (b % 24 == 0 ? "\n    " : "") << unsigned{files[i].stored[b]} << ',';
    o << "\n};\n\n";
  }
  if (files.empty()) {
    o << "constinit const shell::AssetTable kTable{};\n";
  } else {
    o << "constexpr shell::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) o << "    {" << cpp_string(files[i].key) << ", kAsset" << i << "},\n";
    o << "};\n\nconstexpr shell::Displacement kDisplacements[] = {";
    for (const auto& d : index.displacements) o << "{" << d.d1 << "u, " << d.d2 << "u}, ";
    o << "};\n\nconstexpr std::uint32_t kSlots[] = {";
    for (std::uint32_t s : index.slots) o << s << "u, ";
    o << "};\n\nconstinit const shell::AssetTable kTable{" << index.seed
      << "ull, kDisplacements, kSlots, kEntries};\n";
  }
  o << "\nconstexpr std::string_view kScriptHash = " << cpp_string(hash) << ";\n\n}  // namespace\n\n";
  if (!ns.empty()) o << "namespace " << ns << " {\n\n";
  o << "const shell::AssetTable& embedded_assets() { return kTable; }\n"
       "std::string_view embedded_script_hash() { return kScriptHash; }\n";
  if (!ns.empty()) o << "\n}  // namespace " << ns << "\n";
  return o.str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
  if (read_file(path) == content) return;
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) die("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) die("cannot replace " + path.string() + ": " + ec.message());
}

std::string make_escape(const fs::path& p) {
  std::string out;
  for (char c : fs::absolute(p).lexically_normal().string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  if (sodium_init() < 0) die("libsodium failed to initialise");

  std::string script;
  if (opt.script_hash_of) {
    const auto data = read_file(*opt.script_hash_of);
    if (!data) die("cannot read " + opt.script_hash_of->string());
    script = *data;
  }

  std::vector<fs::path> dirs;
  const std::vector<File> files = collect(opt.dist, dirs);
  std::vector<std::string_view> keys;
  for (const File& f : files) keys.push_back(f.key);
  const auto index = shell::build_perfect_hash(keys);
  if (!index) die("no perfect hash found for the asset keys");

  write_if_changed(opt.out, generate(files, *index, script_hash(script), opt.ns));

  if (opt.depfile) {
    // Folders too: adding or removing a file changes its folder's time stamp.
    std::string deps = make_escape(opt.out) + ":";
    for (const fs::path& d : dirs) deps += " \\\n  " + make_escape(d);
    for (const File& f : files) deps += " \\\n  " + make_escape(f.path);
    if (opt.script_hash_of) deps += " \\\n  " + make_escape(*opt.script_hash_of);
    write_if_changed(*opt.depfile, deps + "\n");
  }
  return 0;
}
