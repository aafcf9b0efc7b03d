#include "painting.h"

#include <strings.h>

#include <cstdlib>
#include <string>

#include "core/builder.h"

namespace shell {
namespace linux_backend {

namespace {

// Mesa's reading of a boolean variable: anything else leaves its default, off.
bool mesa_true(const char* value) {
  if (!value) return false;
  for (const char* word : {"1", "true", "y", "yes"})
    if (strcasecmp(value, word) == 0) return true;
  return false;
}

}  // namespace

bool prefer_cpu_painting(const std::filesystem::path& dri_dir, const char* libgl_always_software) {
  if (mesa_true(libgl_always_software)) return true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return false;
  return true;
}

}  // namespace linux_backend

void prepare_environment() {
  // WebKit reads this in every process it starts; a value the user set stays.
  if (linux_backend::prefer_cpu_painting("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell
