#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/invoke.h"
#include "core/result.h"

namespace app {

// Files the page built paths for itself (downloads under <app data>/frags). Only paths
// that, links resolved, lie inside data_dir are touched.

// A file opened for the page: a regular file stays an open descriptor (the bytes go to
// the page straight from it), anything else is read whole.
struct LocalFile {
  int fd = -1;
  std::size_t size = 0;
  std::vector<std::uint8_t> bytes;
  LocalFile() = default;
  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&&) = delete;
  ~LocalFile();
};

// Opens the file for reading; the I/O error text the read would give on failure.
shell::Result<LocalFile> read_file_job(const std::filesystem::path& data_dir, const std::string& path);

// Deletes the listed regular files, in order; anything missing, not a file, outside
// data_dir or not deletable is skipped.
void delete_files_job(const std::filesystem::path& data_dir, const std::vector<std::string>& paths);

// Names of the regular files directly in data_dir/relative_path (links are not
// followed), in no particular order; a missing folder has none.
shell::Result<std::vector<std::string>> list_files_job(const std::filesystem::path& data_dir,
                                                       const std::string& relative_path);

// The commands once their arguments are read: run the job on the blocking pool
// and answer resolver from there. data_dir is the resolved application data directory.
void read_local_file(shell::Result<std::filesystem::path> data_dir, std::string path, shell::Resolver resolver);
void delete_files_async(shell::Result<std::filesystem::path> data_dir, std::vector<std::string> paths,
                        shell::Resolver resolver);
void list_download_files(shell::Result<std::filesystem::path> data_dir, std::string relative_path,
                         shell::Resolver resolver);

}  // namespace app
