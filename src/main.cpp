#include "core/process_args.h"
#include "run.h"

int main(int argc, char** argv) {
  shell::set_process_args(argc, argv);
  return app::run();
}
