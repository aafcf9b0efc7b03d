// Confinement on Windows. There is no openat: every call walks from the data folder's
// handle, one name at a time, holding each folder on the way without FILE_SHARE_DELETE
// (so none can be renamed or swapped meanwhile) and opening every name with
// FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or junction is seen, never followed:
// any reparse point counts as outside, as a link does on Linux without openat2.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "files/confine.h"
#include "files/file_ops.h"
#include "windows_handles.h"

namespace app {
namespace windows_files {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int to_fd(Handle h) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_BINARY);
  if (fd < 0) return -ERROR_TOO_MANY_OPEN_FILES;
  h.release();
  return fd;
}

std::wstring path_of(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

std::wstring long_path(const std::filesystem::path& p) {
  const std::wstring text = p.lexically_normal().make_preferred().native();
  if (text.starts_with(LR"(\\?\)") || !p.is_absolute()) return text;
  if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
  return LR"(\\?\)" + text;
}

bool info_of(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

bool is_link(HANDLE h, const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& i) {
  if (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  const std::wstring real = path_of(h);
  return real.empty() || CompareStringOrdinal(real.c_str(), -1, path.c_str(), -1, TRUE) != CSTR_EQUAL;
}

bool entry_is_link(const std::wstring& path) {
  Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  return !h || !info_of(h.get(), info) || is_link(h.get(), path, info);
}

}  // namespace windows_files

using namespace windows_files;

namespace {


bool is_folder(const BY_HANDLE_FILE_INFORMATION& i) { return i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
int last_error() { return -static_cast<int>(GetLastError()); }

// A folder below `path`, held for the walk. -EXDEV for a reparse point.
int hold_folder(const std::wstring& path, Handle& out) {
  Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareKeep, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!info_of(h.get(), info)) return last_error();
  if (is_link(h.get(), path, info)) return -EXDEV;
  if (!is_folder(info)) return -ERROR_DIRECTORY;
  out = std::move(h);
  return 0;
}

// The names of rel, "." dropped; false when one is "..".
bool parts_of(const std::filesystem::path& rel, std::vector<std::wstring>& parts) {
  for (const auto& part : rel) {
    if (part.empty() || part == "." || part == "/" || part == "\\") continue;
    if (part == "..") return false;
    parts.push_back(part.native());
  }
  return true;
}

}  // namespace

int open_data_dir(const std::filesystem::path& dir, bool create) {
  if (create)
    if (const int err = create_dir_all(dir)) return -err;
  // The data folder itself may be a link (a moved profile): it is followed.
  Handle h(CreateFileW(long_path(dir).c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareKeep,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return last_error();
  return to_fd(std::move(h));
}

int open_beneath(int base, const std::filesystem::path& rel, int flags, mode_t) {
  std::vector<std::wstring> parts;
  if (!parts_of(rel, parts)) return -EXDEV;
  std::wstring path = path_of(handle_of(base));
  if (path.empty()) return last_error();
  std::vector<Handle> held;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path += L'\\' + parts[i];
    Handle folder;
    // A missing folder on the way reads as Windows says it for the whole path.
    if (const int err = hold_folder(path, folder)) return err == -ERROR_FILE_NOT_FOUND ? -ERROR_PATH_NOT_FOUND : err;
    held.push_back(std::move(folder));
  }
  if (!parts.empty()) path += L'\\' + parts.back();

  const bool probe = flags & O_PATH, folder_only = flags & O_DIRECTORY;
  DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (!probe) {
    const int mode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    access |= mode == O_WRONLY ? GENERIC_WRITE : mode == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  }
  DWORD disposition = OPEN_EXISTING;
  if (flags & O_CREAT) disposition = flags & O_EXCL ? CREATE_NEW : flags & O_TRUNC ? CREATE_ALWAYS : OPEN_ALWAYS;
  else if (flags & O_TRUNC) disposition = TRUNCATE_EXISTING;
  // A file is opened as a file: reading a folder that way is refused as Windows does.
  DWORD attributes = FILE_FLAG_OPEN_REPARSE_POINT;
  if (probe || folder_only || parts.empty()) attributes |= FILE_FLAG_BACKUP_SEMANTICS;
  Handle h(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr));
  if (!h) return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (!info_of(h.get(), info)) return last_error();
  if (!parts.empty() && is_link(h.get(), path, info)) return -EXDEV;
  if (folder_only && !is_folder(info)) return -ERROR_DIRECTORY;
  return to_fd(std::move(h));
}

int make_dirs_beneath(int base, const std::filesystem::path& rel) {
  std::vector<std::wstring> parts;
  if (!parts_of(rel, parts)) return -EXDEV;
  std::wstring path = path_of(handle_of(base));
  if (path.empty()) return last_error();
  std::vector<Handle> held;
  for (const auto& part : parts) {
    path += L'\\' + part;
    // Made inside the folder already held; a link in the way is refused when held.
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    Handle next;
    if (const int err = hold_folder(path, next)) return err == -ERROR_DIRECTORY ? -ERROR_ALREADY_EXISTS : err;
    held.push_back(std::move(next));
  }
  if (held.empty()) {
    Handle again(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareKeep, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!again) return last_error();
    held.push_back(std::move(again));
  }
  return to_fd(std::move(held.back()));
}

}  // namespace app
