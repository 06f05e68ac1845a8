// The window program on the test page, with the page's console on stdout and
// an opener that prints what it was asked to open instead of opening it.
// "--start=PATH" (taken out of the arguments) opens another page of the test
// page's folder first.
#include <cstdio>
#include <string>
#include <string_view>

#include "orbel/platform/opener.hpp"
#include "shell.hpp"

const orbel::shell::AssetTable& orbel_test_page_assets();

namespace {

class PrintingOpener final : public orbel::platform::Opener {
 public:
  std::expected<void, orbel::platform::OpenError> open_url(std::string_view url) override {
    return print("url", std::string(url));
  }
  std::expected<void, orbel::platform::OpenError> open_path(const std::filesystem::path& path) override {
    return print("path", path.string());
  }
  std::expected<void, orbel::platform::OpenError> reveal(const std::filesystem::path& file) override {
    return print("reveal", file.string());
  }

 private:
  static std::expected<void, orbel::platform::OpenError> print(const char* kind, const std::string& target) {
    std::printf("OPENER %s %s\n", kind, target.c_str());
    std::fflush(stdout);
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  orbel::platform::set_opener(std::make_shared<PrintingOpener>());
  orbel::shell::RunOptions options;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg.starts_with("--start=")) {
      options.start_path = std::string(arg.substr(8));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  options.page = &orbel_test_page_assets();
  options.console_to_stdout = true;
  return orbel::shell::run(argc, argv, options);
}
