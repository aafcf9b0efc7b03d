#pragma once
#include <filesystem>

namespace shell::linux_backend {

// Whether the web view should paint with Skia's CPU rasteriser: nothing under dri_dir
// offers a GPU render node, or GL is forced to software (libgl_always_software, the
// value of LIBGL_ALWAYS_SOFTWARE or null). GL is then Mesa's software rasteriser, on
// which Skia's GPU painting is CPU painting plus a shader compile for every new kind
// of draw; on a bare X server those held the first frame back by a few hundred ms.
bool prefer_cpu_painting(const std::filesystem::path& dri_dir, const char* libgl_always_software);

}  // namespace shell::linux_backend
