// Times the table's index lookup, one decompression and one served request per key.
#include <chrono>
#include <cstdio>
#include <string>

#include "assets/asset_server.h"
#include "assets/embedded.h"

namespace {

template <class F>
double ns_per_call(int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main() {
  const shell::AssetTable& table = embedded_assets();
  std::printf("%-40s %10s %10s %12s %12s\n", "key", "stored", "served", "find ns", "lookup us");
  for (const auto& entry : table) {
    const std::string key(entry.key);
    const auto bytes = table.lookup(key);
    volatile const void* sink = nullptr;
    const double find = ns_per_call(1'000'000, [&] { sink = table.find(key); });
    const double lookup = ns_per_call(200, [&] { sink = table.lookup(key)->data(); }) / 1000;
    (void)sink;
    std::printf("%-40s %10zu %10zu %12.1f %12.1f\n", key.c_str(), entry.stored.size(),
                bytes ? bytes->size() : 0, find, lookup);
  }
  const double miss = ns_per_call(200, [&] { (void)shell::serve_asset(table, "/anime/5"); }) / 1000;
  std::printf("serve_asset(\"/anime/5\") through every fallback: %.1f us\n", miss);
}
