#pragma once
#include <string>
#include <string_view>

namespace app {

// What a call sees when a name or path would leave the application data directory.
inline constexpr std::string_view kOutsideDataDir = "Путь вне папки приложения";

// The commands' own texts when the data folder, the cache folder or a download's file
// cannot be had; the last is followed by the cause.
inline constexpr char kNoAppDataText[] = "Не удалось получить путь к AppData";
inline constexpr char kNoCacheFolderText[] = "Не удалось создать папку cache";
inline constexpr char kNoFileText[] = "Не удалось создать файл: ";
// What read_json and set_aside_json answer when the file is not there; the page keys on it.
inline constexpr char kFileNotFoundText[] = "Файл не найден";

// A text between double quotes with backslash escapes, control characters as \u{..}:
// how the reader and the runtime quote texts in their messages.
std::string quoted_text(std::string_view s);

}  // namespace app
