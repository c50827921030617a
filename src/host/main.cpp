#include "control/main.h"
#include "hw/machine.h"

int main(int argc, char** argv) {
  hw::MachineConfig config;
  hw::power_on(config);
  std::vector<std::string> args{"C:\\KORVAL.EXE"};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return hw::run_program(korval::main, args);
}
