#include "shell.hpp"

int main(int argc, char** argv) {
  orbel::shell::RunOptions options;
  options.page = &orbel::shell::frontend_assets();
  return orbel::shell::run(argc, argv, options);
}
