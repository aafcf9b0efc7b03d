// Download throughput of download_file_from_url against a loopback server.
//   bench_native_download serve <MiB>        serves GET /body of that size until stdin closes
//   bench_native_download fetch <url> <dir>  downloads into <dir>/frags/body.bin and reports
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "download.h"
#include "loopback_server.h"

namespace {

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) {
    const std::uint64_t size = std::stoull(argv[2]) * 1024 * 1024;
    app::test::LoopbackServer server([size](const app::test::Request&) {
      return app::test::Response{.generated_size = size};
    });
    std::cout << server.port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
  }
  if (mode == "fetch" && argc == 4) {
    const long rss_before = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto mib = app::download_file_from_url(std::filesystem::path(argv[3]), "frags", "body.bin", argv[2]);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!mib) {
      std::cerr << mib.error() << "\n";
      return 1;
    }
    const long peak = status_kib("VmHWM:");
    std::printf("native: %.1f MiB in %.3f s = %.0f MiB/s; RSS %ld KiB before, peak %ld KiB, growth %.1f MiB\n",
                *mib, secs, *mib / secs, rss_before, peak, (peak - rss_before) / 1024.0);
    return 0;
  }
  std::cerr << "usage: bench_native_download serve <MiB> | fetch <url> <dir>\n";
  return 2;
}
