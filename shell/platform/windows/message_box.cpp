#include "message_box.h"

#include <commctrl.h>

#include "wide_text.h"

namespace shell::windows {
namespace {

int task_dialog(HWND owner, const std::string& title, const std::string& text, bool error, bool with_cancel) {
  const std::wstring t = widen(title), body = widen(text);
  const TASKDIALOG_BUTTON buttons[] = {{IDOK, L"\u041E\u041A"}, {IDCANCEL, L"\u041E\u0442\u043C\u0435\u043D\u0430"}};  // "ОК", "Отмена"
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = t.c_str();
  config.pszContent = body.c_str();
  config.pszMainIcon = error ? TD_ERROR_ICON : nullptr;
  config.pButtons = buttons;
  config.cButtons = with_cancel ? 2 : 1;
  config.nDefaultButton = IDOK;
  int pressed = IDCANCEL;
  if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return pressed;
  // Without version 6 of the common controls there is only the system's box.
  return MessageBoxW(owner, body.c_str(), t.c_str(),
                     (with_cancel ? MB_OKCANCEL : MB_OK) | (error ? MB_ICONERROR : 0) | MB_SETFOREGROUND);
}

}  // namespace

void show_message(HWND owner, const std::string& title, const std::string& text, bool error) {
  task_dialog(owner, title, text, error, false);
}

bool ask(HWND owner, const std::string& title, const std::string& text) {
  return task_dialog(owner, title, text, false, true) == IDOK;
}

}  // namespace shell::windows
