#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "RgnEdit.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // RunRgnEdit reports every failure of a run itself; this is the last stop for one it could not
  // even start (no memory for its arguments).
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunRgnEdit(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, &std::cin,
                      ::isatty(STDERR_FILENO) == 1);
  } catch (const std::exception& e) {
    std::cerr << "rgnedit: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "rgnedit: an unknown exception was raised\n";
  }
  return 1;
}
