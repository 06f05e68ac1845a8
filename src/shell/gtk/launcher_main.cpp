/*
 * Runs the shell on the built-in front-end assets, turning page reporting on when
 * ORBEL_REPORT_PAGE holds any non-empty value.
 */
#include <cstdlib>

#include "shell.hpp"

int main(int argc, char** argv) {
  orbel::shell::RunOptions options;
  options.page = &orbel::shell::frontend_assets();
  const char* report = std::getenv("ORBEL_REPORT_PAGE");
  options.report_page = report != nullptr && *report != '\0';
  return orbel::shell::run(argc, argv, options);
}
