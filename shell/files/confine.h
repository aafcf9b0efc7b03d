#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/unique_fd.h"

#ifdef _WIN32
// Windows' C runtime has no such flags; its open_beneath reads them as Linux does.
#define O_PATH 0x10000000
#define O_DIRECTORY 0x20000000
#define O_NOFOLLOW 0x40000000
#define O_CLOEXEC 0
#endif

namespace app {

// A page-chosen name below a folder of ours: relative, no "..", no NUL.
bool is_contained_relative(std::string_view name);

using shell::UniqueFd;

// Everything below the data folder is reached through a descriptor of the folder, so
// a link, or a folder swapped for one meanwhile, can never lead a call outside it.
// The functions answer a descriptor or -errno; -EXDEV means "outside the folder".

// The data folder itself (made with its parents when `create`), as an O_PATH descriptor.
int open_data_dir(const std::filesystem::path& dir, bool create);

// Opens rel below base with its links resolved (openat2 with RESOLVE_BENEATH). Where
// the kernel has no openat2, each component is opened with O_NOFOLLOW instead and any
// link at all counts as outside.
int open_beneath(int base, const std::filesystem::path& rel, int flags, mode_t mode = 0);

// Makes each missing folder of rel below base and opens the last one (O_PATH). A name
// taken by something that is not a folder fails with -EEXIST.
int make_dirs_beneath(int base, const std::filesystem::path& rel);

// The part of an absolute page path below base ("frags/x.ts"), or nullopt when the
// path, taken as written, does not name something below base.
std::optional<std::filesystem::path> relative_below(const std::filesystem::path& base,
                                                    const std::filesystem::path& path);

}  // namespace app
