#include "orbel/platform/known_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "orbel/base/files.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

std::array<std::atomic<bool>, 4> g_fail{};

// XDG variables count only when they hold an absolute path.
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home() {
  if (auto h = env_path("HOME")) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

fs::path config_home(const fs::path& h) {
  if (auto p = env_path("XDG_CONFIG_HOME")) return *p;
  return h / ".config";
}

// One entry of the user-dirs file: XDG_DOWNLOAD_DIR="$HOME/Downloads". Only
// "$HOME/..." and absolute paths are valid; anything else counts as unset.
std::optional<fs::path> user_dir(const fs::path& h, std::string_view key) {
  auto text = read_file(config_home(h) / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::optional<fs::path> found;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    std::string_view value = line.substr(eq + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped.push_back(value[i]);
    }
    if (unescaped.rfind("$HOME", 0) == 0 && (unescaped.size() == 5 || unescaped[5] == '/')) {
      std::string tail = unescaped.substr(5);
      while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
      found = tail.empty() ? h : h / tail;  // the last assignment wins, as in the shell
    } else if (!unescaped.empty() && unescaped.front() == '/') {
      found = fs::path(unescaped);
    }
  }
  return found;
}

}  // namespace

std::expected<fs::path, std::error_code> known_folder(KnownFolder which) {
  if (g_fail[static_cast<int>(which)].load())
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  switch (which) {
    case KnownFolder::LocalAppData:
      if (auto p = env_path("XDG_DATA_HOME")) return *p;
      if (auto h = home()) return *h / ".local" / "share";
      break;
    case KnownFolder::RoamingAppData:
      if (auto p = env_path("XDG_CONFIG_HOME")) return *p;
      if (auto h = home()) return *h / ".config";
      break;
    case KnownFolder::Downloads:
      if (auto h = home()) return user_dir(*h, "XDG_DOWNLOAD_DIR").value_or(*h / "Downloads");
      break;
    case KnownFolder::Documents:
      if (auto h = home()) return user_dir(*h, "XDG_DOCUMENTS_DIR").value_or(*h / "Documents");
      break;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

namespace {

// A folder that this user alone can enter: ours, mode 0700, not a link.
bool private_folder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// "<tmp>/orbel-<uid>" only when it is ours: another user may have made that
// name first (and would then read and swap our files). Else the same name in
// our own cache folder, and when there is none, one new private folder for
// the life of this process.
fs::path private_fallback() {
  const std::string name = "orbel-" + std::to_string(::geteuid());
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const fs::path shared = tmp / name;
  ::mkdir(shared.c_str(), 0700);
  if (private_folder(shared)) return shared;
  std::optional<fs::path> cache = env_path("XDG_CACHE_HOME");
  if (!cache) {
    if (auto h = home()) cache = *h / ".cache";
  }
  if (cache) {
    fs::create_directories(*cache, ec);
    const fs::path own = *cache / name;
    ::mkdir(own.c_str(), 0700);
    if (private_folder(own)) return own;
  }
  static const fs::path fresh = [&] {
    std::string pattern = (tmp / (name + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }();
  return fresh;
}

}  // namespace

fs::path user_temp_dir() {
  if (auto p = env_path("XDG_RUNTIME_DIR")) return *p;
  return private_fallback();
}

void fail_known_folder_for_tests(KnownFolder which, bool fail) { g_fail[static_cast<int>(which)] = fail; }

}  // namespace orbel::platform
