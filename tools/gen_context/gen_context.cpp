// Build step: resolves config/app.json and config/grants.json against one settings
// profile and writes them, with the decoded window icon, as constant data.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

using nlohmann::ordered_json;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces ${name} in every string with the profile's setting of that name.
void substitute(ordered_json& v, const ordered_json& settings) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    static const std::regex var(R"(\$\{([A-Za-z]+)\})");
    std::string out;
    auto begin = std::sregex_iterator(s.begin(), s.end(), var);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      const std::string key = (*it)[1];
      if (!settings.contains(key) || !settings[key].is_string()) throw std::runtime_error("no setting " + key);
      out += s.substr(last, it->position() - last) + settings[key].get<std::string>();
      last = it->position() + it->length();
    }
    v = out + s.substr(last);
  } else if (v.is_structured()) {
    for (auto& item : v) substitute(item, settings);
  }
}

std::string raw_literal(const std::string& text) {
  return "R\"MRVCFG(" + text + ")MRVCFG\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: gen_context app.json grants.json settings.json profile icon32.png pubkey.txt out.cpp\n";
    return 2;
  }
  try {
    auto app = ordered_json::parse(read_file(argv[1]));
    auto grants = ordered_json::parse(read_file(argv[2]));
    const auto all = ordered_json::parse(read_file(argv[3]));
    const std::string profile = argv[4];
    if (!all.contains(profile)) throw std::runtime_error("unknown profile " + profile);
    auto settings = all[profile];
    // The maker's update key, given at configure time, stands in for the profile's.
    if (const std::string key = read_file(argv[6]); !key.empty()) settings["updatePubkey"] = key;
    substitute(app["plugins"], settings);
    substitute(grants, settings);
    app["window"]["title"] = settings["productSite"].get<std::string>() + app["window"]["titleSuffix"].get<std::string>();
    // The web inspector belongs to development profiles only.
    app["window"]["devtools"] = settings.value("devtools", false);
    app["settings"] = settings;

    GError* err = nullptr;
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> icon(gdk_pixbuf_new_from_file(argv[5], &err), g_object_unref);
    if (!icon) throw std::runtime_error(std::string("icon: ") + (err ? err->message : "unreadable"));
    if (gdk_pixbuf_get_width(icon.get()) != 32 || gdk_pixbuf_get_height(icon.get()) != 32 ||
        gdk_pixbuf_get_n_channels(icon.get()) != 4 || gdk_pixbuf_get_bits_per_sample(icon.get()) != 8)
      throw std::runtime_error("icon must be 32x32 RGBA");
    const int stride = gdk_pixbuf_get_rowstride(icon.get());
    const guchar* px = gdk_pixbuf_read_pixels(icon.get());

    std::ostringstream out;
    out << "// Generated at build time from config/; do not edit.\n"
        << "#include <cstdint>\n\nnamespace app::generated {\n"
        << "extern const char kConfig[] = " << raw_literal(app.dump(2)) << ";\n"
        << "extern const char kGrants[] = " << raw_literal(grants.dump(2)) << ";\n"
        << "extern const std::uint8_t kIconRgba[4096] = {";
    for (int y = 0; y < 32; ++y) {
      out << "\n ";
      for (int x = 0; x < 32 * 4; ++x) out << ' ' << int(px[y * stride + x]) << ',';
    }
    out << "\n};\n}  // namespace app::generated\n";

    const std::string text = out.str();
    std::ifstream old(argv[7], std::ios::binary);
    if (old) {
      std::ostringstream prev;
      prev << old.rdbuf();
      if (prev.str() == text) return 0;  // unchanged: keep the timestamp
    }
    std::ofstream(argv[7], std::ios::binary) << text;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "gen_context: " << e.what() << "\n";
    return 1;
  }
}
