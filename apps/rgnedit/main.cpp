#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "RgnEdit.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunRgnEdit(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, &std::cin, ::isatty(STDERR_FILENO) == 1);
}
