#include "orbel/creator/fortnite/cache.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "orbel/base/ascii.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/known_folders.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel::fortnite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadName = "Nom d'image invalide.";
constexpr std::string_view kNoFolder = "Dossier des images de Fortnite introuvable.";
constexpr std::string_view kNotInCache =
    "Cette image n'est plus dans le cache de Fortnite (lance le jeu pour le remplir).";
constexpr std::string_view kNotIndexed = "Image introuvable dans le cache de Fortnite.";

constexpr std::size_t kMaxNameBytes = 200;
// The game's index runs to a few megabytes; a larger file is not its index.
constexpr std::uintmax_t kMaxIndexBytes = std::uintmax_t{64} << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kLauncherName = "fortnitelauncher.exe";
constexpr std::string_view kClientPrefix = "fortniteclient-win64-shipping";

// The variable's value when it is set and valid UTF-8.
const char* utf8_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && valid_utf8(v) ? v : nullptr;
}

bool is_name_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }

// The last component of a path written with "/" or "\".
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<Json> read_index(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMaxIndexBytes) return std::nullopt;
  auto bytes = read_file(file);
  if (!bytes) return std::nullopt;
  std::string text = utf8_lossy(*bytes);
  std::size_t skip = 0;
  while (std::string_view(text).substr(skip).starts_with(kByteOrderMark)) skip += kByteOrderMark.size();
  auto parsed = parse_json(std::string_view(text).substr(skip));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<fs::path> fortnite_cms_dir() {
  if (const char* cms = utf8_env("ORBLN_FORTNITE_CMS")) return fs::path(cms);
  std::optional<fs::path> base;
  if (utf8_env("LOCALAPPDATA") != nullptr) {
    base = platform::windows_env_path("LOCALAPPDATA");
  } else if (auto local = platform::known_folder(platform::KnownFolder::LocalAppData)) {
    base = std::move(*local);
  }
  if (!base) return std::nullopt;
  return *base / "FortniteGame" / "Saved" / "PersistentDownloadDir" / "CMS";
}

std::optional<fs::path> fortnite_cms_files_dir() {
  auto dir = fortnite_cms_dir();
  if (!dir) return std::nullopt;
  return *dir / "Files" / "fortnite-game";
}

std::vector<CmsCacheEntry> read_fortnite_download_cache() {
  const auto dir = fortnite_cms_dir();
  const auto files = fortnite_cms_files_dir();
  if (!dir || !files) return {};
  const auto index = read_index(*dir / "DownloadCache.json");
  if (!index) return {};
  const Json* cache = get_object(*index, "cache");
  if (cache == nullptr) return {};

  // The game's keys in byte order.
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(cache->size());
  for (const auto& [key, value] : cache->items()) members.emplace_back(key, &value);
  std::ranges::sort(members, {}, &std::pair<std::string_view, const Json*>::first);

  std::vector<CmsCacheEntry> out;
  for (const auto& [key, value] : members) {
    const std::string path = get_text(*value, "filePath").value_or("");
    const std::string_view name = last_component(path);
    if (name.empty() || !check_image_name(name)) continue;
    if (!regular_file(*files / name)) continue;
    out.push_back(CmsCacheEntry{
        .file = std::string(name),
        .url = get_text(*value, "sourceUrl").value_or(std::string(key)),
        .last_access = get_text(*value, "lastAccessTime").value_or(""),
    });
  }
  return out;
}

std::expected<std::string, CommandError> check_image_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.' || !std::ranges::all_of(name, is_name_char)) {
    return std::unexpected(command_error(err::bad_request, kBadName));
  }
  return std::string(name);
}

std::expected<fs::path, CommandError> cms_image_path(std::string_view name) {
  const auto files = fortnite_cms_files_dir();
  if (!files) return std::unexpected(command_error(err::not_found, kNoFolder));
  auto checked = check_image_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  fs::path path = *files / *checked;
  if (!regular_file(path)) return std::unexpected(command_error(err::not_found, kNotInCache));
  return path;
}

std::expected<CmsCacheEntry, CommandError> find_cache_entry(std::string_view name) {
  for (auto& entry : read_fortnite_download_cache()) {
    if (entry.file == name) return std::move(entry);
  }
  return std::unexpected(command_error(err::not_found, kNotIndexed));
}

bool fortnite_running() {
  for (const auto& process : platform::processes().list()) {
    const std::string name = to_lower_ascii(process.name);
    if (name == kLauncherName || name.starts_with(kClientPrefix)) return true;
  }
  return false;
}

}  // namespace orbel::fortnite
