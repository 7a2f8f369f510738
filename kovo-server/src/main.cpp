#include <mimalloc.h>

#include <string>
#include <vector>

#include "server_main.h"

int main(int argc, char** argv) {
  // Referencing mimalloc keeps the linker from dropping it: its malloc then
  // serves the whole process.
  (void)mi_version();
  std::vector<std::string> args(argv, argv + argc);
  return kovo_server::server_main(std::move(args));
}
