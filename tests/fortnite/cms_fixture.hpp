#pragma once
// Writes a Fortnite content cache the way the game lays it out: the folder
// "Files/fortnite-game" with the pictures, and the index
// "DownloadCache.json" whose "cache" maps the game's keys to
// {"filePath", "sourceUrl", "lastAccessTime", ...}.
//
//   CmsFolder cms(root / "CMS");
//   cms.picture("a1b2.png");
//   cms.entry("key1", {{"filePath", "C:/Users/P/.../a1b2.png"}, {"sourceUrl", "https://..."}});
//   cms.write_index();

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "private_home.hpp"

namespace orbel::testing {

class CmsFolder {
 public:
  explicit CmsFolder(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(files()); }

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path files() const { return dir_ / "Files" / "fortnite-game"; }
  std::filesystem::path index() const { return dir_ / "DownloadCache.json"; }

  // A picture file in the Files folder (the bytes do not matter to the reader).
  void picture(const std::string& name, std::string_view bytes = "\x89PNG\r\n\x1a\n") const {
    write_bytes(files() / name, bytes);
  }

  // One member of "cache"; `value` is written as given, members of any type.
  void entry(const std::string& key, nlohmann::json value) { index_["cache"][key] = std::move(value); }

  // A member whose file path follows the game's own form.
  void download(const std::string& key, const std::string& file, const std::string& url,
                const std::string& last_access = "2024-05-01T10:00:00.000Z") {
    entry(key, {{"filePath",
                 "C:/Users/Player/AppData/Local/FortniteGame/Saved/PersistentDownloadDir/CMS/Files/"
                 "fortnite-game/" +
                     file},
                {"sourceUrl", url},
                {"lastAccessTime", last_access},
                {"fileSize", 1234}});
  }

  // The index, with `prefix` before the JSON text (a byte-order mark...).
  void write_index(std::string_view prefix = "") const { write_raw(std::string(prefix) + index_.dump(2)); }
  void write_raw(std::string_view text) const { write_bytes(index(), text); }

 private:
  std::filesystem::path dir_;
  nlohmann::json index_ = {{"cache", nlohmann::json::object()}, {"version", 3}};
};

}  // namespace orbel::testing
