// Compares the parser with a corpus of Node's answers (see gen_corpus.js).
// Inputs whose scheme is special are only counted: the app never acts on them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "whatwg_url.h"

namespace {

std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

void report(const char* what, const std::string& input, const std::optional<std::string>& expected,
            const std::optional<std::string>& actual) {
  std::cout << what << "\n"
            << "  input " << printable(input) << "\n"
            << "  node  " << (expected ? printable(*expected) : "failure") << "\n"
            << "  ours  " << (actual ? printable(*actual) : "failure") << "\n";
}

std::string scheme_of(const std::string& href) { return href.substr(0, href.find(':')); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: whatwg_url_diff CORPUS\n";
    return 2;
  }
  std::ifstream corpus(argv[1]);
  if (!corpus) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  size_t total = 0, checked = 0, differences = 0, special_differences = 0;
  std::string line;
  while (std::getline(corpus, line)) {
    if (line.empty()) continue;
    ++total;
    auto tab = line.find('\t');
    std::string input = from_hex(line.substr(0, tab));
    std::string rest = line.substr(tab + 1);
    std::optional<std::string> expected;
    if (rest.starts_with("OK\t")) expected = from_hex(rest.substr(3));

    auto parsed = shell::url::parse_url(input);
    std::optional<std::string> actual;
    if (parsed) actual = parsed->href();

    bool expected_special = !expected || shell::url::is_special_scheme(scheme_of(*expected));
    bool actual_special = !parsed || parsed->special();
    bool same = expected == actual;
    if (expected_special && actual_special) {
      if (!same && ++special_differences <= 5) report("special, not checked", input, expected, actual);
      continue;
    }
    ++checked;
    if (!same && ++differences <= 40) report("difference", input, expected, actual);
  }
  std::cout << total << " inputs, " << checked << " parsed to a non-special scheme by either side, " << differences
            << " differences; " << special_differences << " differences on special schemes (not checked)\n";
  return differences == 0 && checked > 0 ? 0 : 1;
}
