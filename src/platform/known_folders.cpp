#include "orbel/platform/known_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

std::array<std::atomic<bool>, 4> g_fail{};

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home() { return env_path("HOME"); }

}  // namespace

std::expected<fs::path, std::error_code> known_folder(KnownFolder which) {
  if (g_fail[static_cast<int>(which)].load()) return std::unexpected(std::make_error_code(std::errc::permission_denied));
  auto h = home();
  switch (which) {
    case KnownFolder::LocalAppData:
      if (auto p = env_path("XDG_DATA_HOME")) return *p;
      if (h) return *h / ".local" / "share";
      break;
    case KnownFolder::RoamingAppData:
      if (auto p = env_path("XDG_CONFIG_HOME")) return *p;
      if (h) return *h / ".config";
      break;
    case KnownFolder::Downloads:
      if (h) return *h / "Downloads";
      break;
    case KnownFolder::Documents:
      if (h) return *h / "Documents";
      break;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

fs::path user_temp_dir() {
  if (auto p = env_path("XDG_RUNTIME_DIR")) return *p;
  fs::path dir = fs::temp_directory_path() / ("orbel-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

void fail_known_folder_for_tests(KnownFolder which, bool fail) { g_fail[static_cast<int>(which)] = fail; }

}  // namespace orbel::platform
