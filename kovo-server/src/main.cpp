#ifndef KOVO_NO_MIMALLOC
#include <mimalloc.h>
#endif

#include <string>
#include <vector>

#include "server_main.h"

int main(int argc, char** argv) {
#ifndef KOVO_NO_MIMALLOC
  // Referencing mimalloc keeps the linker from dropping it: its malloc then
  // serves the whole process.
  (void)mi_version();
#endif
  std::vector<std::string> args(argv, argv + argc);
  return kovo_server::server_main(std::move(args));
}
