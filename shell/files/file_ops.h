#pragma once
#include <filesystem>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace app {

// Descriptors are the system's (Linux) or the C runtime's over a handle (Windows, in
// binary mode); error codes are errno values or Windows error codes, and read as text
// through io_error_text. Each platform defines what this file declares, except the
// reading, writing and naming below (file_ops.cpp).

// Creates dir and every missing parent; an existing folder is fine. Returns 0 or the error code.
int create_dir_all(const std::filesystem::path& dir);

// What an open descriptor leads to.
struct FileInfo {
  bool folder = false;
  bool regular = false;  // neither a folder nor a link nor a device
  std::uint64_t size = 0;
};
// 0 or the error code.
int file_info(int fd, FileInfo& info);

// The code of reading or replacing a folder as if it were a file: EISDIR on Linux, a
// denied access on Windows.
extern const int kErrorIsFolder;

// The code of a path whose folder is missing: ENOENT on Linux, ERROR_PATH_NOT_FOUND on
// Windows (ENOENT there being a missing file alone).
extern const int kErrorPathMissing;

// The names of the regular files (no folders, no links) of the folder open as dir_fd.
shell::Result<std::vector<std::string>> regular_file_names(int dir_fd);

// Renames the entry `from` of the folder open as dir_fd to `to` there, replacing a file
// of that name (ENOENT, 2 on both platforms, when `from` is missing). 0 or the error code.
int rename_entry(int dir_fd, const std::string& from, const std::string& to);

// Removes the entry `name` of the folder open as dir_fd: a link itself, never what it
// leads to; never a folder. 0 or the error code.
int remove_entry(int dir_fd, const std::filesystem::path& name);

// Everything from an open descriptor to its end; failures are the I/O error text.
shell::Result<std::string> read_whole_fd(int fd);
shell::Result<std::vector<std::uint8_t>> read_whole_fd_bytes(int fd);

// Writes all of data to fd; failures are the I/O error text.
shell::Result<> write_all(int fd, std::span<const char> data);

// A new file beside its target that replaces the target only on commit(), so the
// target never holds a partial write. Dropped uncommitted, the temporary is removed.
// Its name is ".<name>.<pid>-<n>-<random>.tmp"; is_stale_temporary() knows it.
class ReplacementFile {
 public:
  // The target is `name` (one component) in the folder open as dir_fd (kept open, so
  // the folder cannot be swapped under the file). Failures are the I/O error text of
  // creating the temporary.
  static shell::Result<ReplacementFile> create(int dir_fd, const std::string& name);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  shell::Result<> write(std::span<const char> data) { return write_all(fd_, data); }
  // Flushes the content to disk before commit() (for files that must survive a power cut).
  shell::Result<> sync();
  // Closes the temporary and renames it over the target.
  shell::Result<> commit();


 private:
  ReplacementFile(int dir, std::string target, std::string temp, int fd)
      : dir_(dir), target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

  int dir_ = -1;
  std::string target_, temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Whether `name` is a temporary of ReplacementFile whose writing process is gone.
bool is_stale_temporary(const std::string& name);
// A new temporary's name for target, of this process.
std::string temporary_name(const std::string& target);
// The error code of the last failed read or write of a descriptor.
int last_io_error();
// Whether no process of that number runs any more.
bool process_gone(long long pid);

// Removes the temporaries of writers that are gone (a crash during write_json or a
// download) from the data folder and its sub-folders; the web view's own folder is left
// alone, and links are never followed. Returns how many were removed.
std::size_t sweep_stale_temporaries(const std::filesystem::path& data_dir);

// Test seam: runs between the last write and the rename of every commit().
extern void (*g_before_replace_hook)();

}  // namespace app
