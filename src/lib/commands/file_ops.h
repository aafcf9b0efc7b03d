#pragma once
#include <filesystem>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace app {

// Creates dir and every missing parent; an existing folder is fine. Returns 0 or errno.
int create_dir_all(const std::filesystem::path& dir);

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

// Removes the temporaries of writers that are gone (a crash during write_json or a
// download) from the data folder and its sub-folders; the web view's own folder is left
// alone, and links are never followed. Returns how many were removed.
std::size_t sweep_stale_temporaries(const std::filesystem::path& data_dir);

// Test seam: runs between the last write and the rename of every commit().
extern void (*g_before_replace_hook)();

}  // namespace app
