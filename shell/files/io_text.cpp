#include "io_text.h"

#include "core/os_error.h"

namespace app {

std::string io_error_text(int err) { return shell::os_error_text(err); }

}  // namespace app
