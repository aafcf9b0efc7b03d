/*
 * AppHandle's out-of-line methods, each forwarding to a path helper or an installed callback.
 */
#include "app.h"

#include "app_paths.h"

namespace shell {

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  return app_data_dir_for(context_.config.identifier);
}

void AppHandle::emit(const std::string& event, const json& payload) {
  if (event_sink) event_sink(event, payload);
}

void AppHandle::exit(int code) {
  // The code is stored before quit runs.
  exit_code_ = code;
  exiting_ = true;
  if (quit) quit();
}

}  // namespace shell
