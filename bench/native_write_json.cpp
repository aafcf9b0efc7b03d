// How long write_json of a 5 MB text holds the main loop (it runs inline there).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cache_files.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench-write-json-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  shell::Context ctx;
  ctx.config.identifier = "net.morvale.papp";
  shell::AppHandle app(std::move(ctx));

  // A JSON-looking text of 5,000,000 bytes.
  std::string data = "[";
  while (data.size() < 5'000'000 - 64) data += "{\"id\":12345,\"title\":\"Название серии\",\"ok\":true},";
  data.resize(5'000'000 - 1);
  data += "]";

  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto r = app::write_json(app, "download_tasks.json", data);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("write_json 5 MB into %s: median %.2f ms, min %.2f ms, max %.2f ms over %d rounds\n", tmpl.c_str(),
              ms[ms.size() / 2], ms.front(), ms.back(), rounds);
  std::filesystem::remove_all(tmpl);
  return 0;
}
