#include "core/builder.h"
#include "core/process_args.h"
#include "run.h"

int main(int argc, char** argv) {
  shell::prepare_environment();
  shell::set_process_args(argc, argv);
  return app::run();
}
