// The window program on the test page, with the page's console on stdout.
#include "shell.hpp"

const orbel::shell::AssetTable& orbel_test_page_assets();

int main(int argc, char** argv) {
  orbel::shell::RunOptions options;
  options.page = &orbel_test_page_assets();
  options.console_to_stdout = true;
  return orbel::shell::run(argc, argv, options);
}
