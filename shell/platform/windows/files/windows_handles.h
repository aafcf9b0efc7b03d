#pragma once
// The file layer's descriptors on Windows: C runtime descriptors (binary mode) over
// handles, so the layer above stays the same on both platforms.
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

namespace app::windows_files {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset() {
    if (h_) CloseHandle(std::exchange(h_, nullptr));
  }

 private:
  HANDLE h_ = nullptr;
};

// The handle under a descriptor (still owned by the descriptor).
HANDLE handle_of(int fd);
// A descriptor owning h, or -code; h is closed on failure.
int to_fd(Handle h);
// The full path of an open file or folder, in the \\?\ form that has no length limit.
std::wstring path_of(HANDLE h);
// The \\?\ form of an absolute path; anything else is returned as it is.
std::wstring long_path(const std::filesystem::path& p);
// What a handle leads to, from the handle itself; false when it cannot be read.
bool info_of(HANDLE h, BY_HANDLE_FILE_INFORMATION& info);
// Whether h, opened by path with FILE_FLAG_OPEN_REPARSE_POINT, is a link: a reparse
// point as the handle says, or a file whose real place is not the path it was opened by
// (Wine follows Unix links even when asked not to, and shows a link to a file as a
// plain file).
bool is_link(HANDLE h, const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info);
// The same for the entry at path, opened for the question; true when it cannot be opened.
bool entry_is_link(const std::wstring& path);

// The sharing every file of ours is opened with: others may read, write, rename and
// delete it while it is open.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders on the way are held without FILE_SHARE_DELETE, so none can be renamed or
// swapped for a link while a call walks below it.
inline constexpr DWORD kShareKeep = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace app::windows_files
