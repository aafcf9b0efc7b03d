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

// The whole file as bytes; failures are the I/O error text.
shell::Result<std::string> read_whole_file(const std::filesystem::path& path);
shell::Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path);

// Writes all of data to fd; failures are the I/O error text.
shell::Result<> write_all(int fd, std::span<const char> data);

// A new file beside its target that replaces the target only on commit(), so the
// target never holds a partial write. Dropped uncommitted, the temporary is removed.
class ReplacementFile {
 public:
  // Failures are the I/O error text of creating the temporary.
  static shell::Result<ReplacementFile> create(const std::filesystem::path& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  shell::Result<> write(std::span<const char> data) { return write_all(fd_, data); }
  // Flushes the content to disk before commit() (for files that must survive a power cut).
  shell::Result<> sync();
  // Closes the temporary and renames it over the target.
  shell::Result<> commit();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

  std::filesystem::path target_, temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Test seam: runs between the last write and the rename of every commit().
extern void (*g_before_replace_hook)();

}  // namespace app
