// The file layer on Windows (see confine_windows.cpp for how names are reached).
#include <io.h>
#include <stdlib.h>

#include <cerrno>
#include <vector>

#include "files/file_ops.h"
#include "files/io_text.h"
#include "core/path_text.h"
#include "windows_handles.h"
#include "wide_text.h"

namespace app {

using namespace windows_files;
using shell::windows::narrow;
using shell::windows::widen;

namespace {
// How deep below the data folder the start-up sweep looks (cache/<sub>/..., frags/...).
constexpr int kSweepDepth = 8;

int error_code() { return static_cast<int>(GetLastError()); }

bool is_folder_attr(DWORD attributes) { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
bool is_link_attr(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// Calls each(name, attributes) for every entry of the folder at path but "." and "..".
template <class Each>
int for_each_entry(const std::wstring& path, Each each) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : error_code();
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") each(name, found.dwFileAttributes);
  } while (FindNextFileW(find, &found));
  const DWORD err = GetLastError();
  FindClose(find);
  return err == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(err);
}

}  // namespace

// What Windows answers for opening or replacing a folder as a file.
const int kErrorIsFolder = ERROR_ACCESS_DENIED;
const int kErrorPathMissing = ERROR_PATH_NOT_FOUND;

int last_io_error() {
  // The C runtime keeps the system's code of its last failed call beside errno.
  const unsigned long code = _doserrno;
  return code ? static_cast<int>(code) : ERROR_INVALID_HANDLE;
}

int create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  const std::wstring path = long_path(dir);
  if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
  DWORD err = GetLastError();
  if (err == ERROR_PATH_NOT_FOUND && dir.has_relative_path() && dir.parent_path() != dir) {
    if (const int perr = create_dir_all(dir.parent_path())) return perr;
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    err = GetLastError();
  }
  // Another caller may have made it meanwhile; only a folder counts.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && is_folder_attr(attributes)) return 0;
  return static_cast<int>(err);
}

int file_info(int fd, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION i;
  if (!info_of(handle_of(fd), i)) return error_code();
  info.folder = is_folder_attr(i.dwFileAttributes);
  // Links never get this far: confine_windows.cpp refuses them on opening.
  info.regular = !info.folder && !is_link_attr(i.dwFileAttributes) && GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
  info.size = (static_cast<std::uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
  return 0;
}

shell::Result<std::vector<std::string>> regular_file_names(int dir_fd) {
  const std::wstring path = path_of(handle_of(dir_fd));
  if (path.empty()) return shell::fail(io_error_text(error_code()));
  std::vector<std::string> names;
  const int err = for_each_entry(path, [&](const std::wstring& name, DWORD attributes) {
    if (!is_folder_attr(attributes) && !is_link_attr(attributes) && !entry_is_link(path + L"\\" + name))
      names.push_back(narrow(name));
  });
  if (err) return shell::fail(io_error_text(err));
  return names;
}

int rename_entry(int dir_fd, const std::string& from, const std::string& to) {
  const std::wstring dir = path_of(handle_of(dir_fd));
  if (dir.empty()) return error_code();
  return MoveFileExW((dir + L"\\" + widen(from)).c_str(), (dir + L"\\" + widen(to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : error_code();
}

int remove_entry(int dir_fd, const std::filesystem::path& name) {
  const std::wstring dir = path_of(handle_of(dir_fd));
  if (dir.empty()) return error_code();
  // DeleteFileW removes a link itself and refuses a folder.
  return DeleteFileW((dir + L"\\" + name.native()).c_str()) ? 0 : error_code();
}

bool process_gone(long long pid) {
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

shell::Result<ReplacementFile> ReplacementFile::create(int dir_fd, const std::string& name) {
  // The folder is held without FILE_SHARE_DELETE until the rename, so it cannot be
  // swapped under the file.
  const std::wstring folder = path_of(handle_of(dir_fd));
  if (folder.empty()) return shell::fail(io_error_text(error_code()));
  Handle held(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareKeep, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held) return shell::fail(io_error_text(error_code()));
  const int dir = to_fd(std::move(held));
  if (dir < 0) return shell::fail(io_error_text(-dir));
  for (int attempt = 0;; ++attempt) {
    std::string temp = temporary_name(name);
    Handle file(CreateFileW((folder + L"\\" + widen(temp)).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      const int fd = to_fd(std::move(file));
      if (fd >= 0) return ReplacementFile(dir, name, std::move(temp), fd);
      ::_close(dir);
      return shell::fail(io_error_text(-fd));
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS || attempt >= 8) {
      ::_close(dir);
      return shell::fail(io_error_text(static_cast<int>(err)));
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::_close(fd_);
  if (!committed_) DeleteFileW((path_of(handle_of(dir_)) + L"\\" + widen(temp_)).c_str());
  if (dir_ >= 0) ::_close(dir_);
}

shell::Result<> ReplacementFile::sync() {
  if (!FlushFileBuffers(handle_of(fd_))) return shell::fail(io_error_text(error_code()));
  return {};
}

shell::Result<> ReplacementFile::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return shell::fail(io_error_text(last_io_error()));
  if (g_before_replace_hook) g_before_replace_hook();
  const std::wstring folder = path_of(handle_of(dir_));
  if (folder.empty()) return shell::fail(io_error_text(error_code()));
  // Replaces the entry itself (a link of that name included) in one step; a folder of
  // that name is refused.
  if (!MoveFileExW((folder + L"\\" + widen(temp_)).c_str(), (folder + L"\\" + widen(target_)).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return shell::fail(io_error_text(error_code()));
  committed_ = true;
  return {};
}

namespace {

std::size_t sweep_folder(const std::wstring& path, int depth) {
  std::size_t removed = 0;
  std::vector<std::wstring> stale, folders;
  for_each_entry(path, [&](const std::wstring& name, DWORD attributes) {
    // Links and junctions are never followed nor removed.
    if (is_link_attr(attributes)) return;
    if (is_folder_attr(attributes)) {
      if (depth > 0 && !(depth == kSweepDepth && name == L"webview")) folders.push_back(name);
    } else if (is_stale_temporary(narrow(name)) && !entry_is_link(path + L"\\" + name)) {
      stale.push_back(name);
    }
  });
  for (const auto& name : stale)
    if (DeleteFileW((path + L"\\" + name).c_str())) ++removed;
  for (const auto& name : folders) removed += sweep_folder(path + L"\\" + name, depth - 1);
  return removed;
}

}  // namespace

std::size_t sweep_stale_temporaries(const std::filesystem::path& data_dir) {
  const DWORD attributes = GetFileAttributesW(long_path(data_dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !is_folder_attr(attributes)) return 0;
  return sweep_folder(long_path(data_dir), kSweepDepth);
}

}  // namespace app
