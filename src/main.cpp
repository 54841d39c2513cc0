/*
 * Runs the command line and turns its outcome into the exit code: 0 on success, 1 for a returned
 * error or a caught exception.
 */
#include <exception>
#include <iostream>

#include "cli/cli.h"
#include "cmd/root.h"
#include "proc/proc.h"

int main(int argc, char** argv) {
  try {
    nolk::proc::RaiseOpenFileLimit();
    nolk::cli::SetProcessArguments(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto st = nolk::cmd::Execute(args);
    // Flushed before the error is written, so that buffered output comes first.
    std::cout.flush();
    if (!st) {
      std::cerr << st.error().text() << "\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "internal error: " << e.what() << "\n";
    return 1;
  }
}
