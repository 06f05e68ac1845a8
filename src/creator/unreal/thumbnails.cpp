/*
 * Finds a picture to show for a project folder. It uses either the automatic screenshot under
 * Saved, or the largest image in a folder named "resources" somewhere below the project.
 * find_project_thumbnail picks which source to try first by kind. collect_resource_images walks
 * the tree into a list of sizes and paths, and pick_largest_image chooses from that list.
 */
#include "orbel/creator/unreal/thumbnails.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel::unreal {
namespace {

namespace fs = std::filesystem;

// The project folder is depth 0, so folders at depths 0 through 5 are listed and deeper ones are
// not entered.
constexpr int kMaxDepth = 5;
// This is checked only when a folder is entered, so a single folder can still push the list past
// it.
constexpr std::size_t kSoftLimit = 200;

// Build output, caches, version control and the cooked assets: big, and
// never where a project keeps its own pictures.
constexpr std::string_view kSkippedFolders[] = {
    "saved",   "intermediate",        "deriveddatacache",     "binaries", ".urc", ".git",
    "content", "__external_actors__", "__external_objects__",
};
constexpr std::string_view kPictureExtensions[] = {"png", "jpg", "jpeg", "webp"};

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The extension is compared without case, so "Logo.PNG" and "x.JpEg" both count.
bool is_picture_name(const fs::path& name) {
  std::string ext = name.extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);  // the "."
  if (!valid_utf8(ext)) return false;
  return std::ranges::find(kPictureExtensions, to_lower_ascii(ext)) != std::end(kPictureExtensions);
}

std::optional<fs::path> screenshot(const fs::path& dir) {
  for (const char* name : {"AutoScreenshot.png", "AutoScreenshot.jpg"}) {
    fs::path p = dir / "Saved" / name;
    if (regular_file(p)) return p;
  }
  return std::nullopt;
}

std::optional<fs::path> largest_resource_image(const fs::path& dir) {
  std::vector<SizedImage> list;
  collect_resource_images(dir, 0, false, list);
  return pick_largest_image(list);
}

}  // namespace

// Projects of kind "uefn" prefer a resource image and fall back to the screenshot. Every other
// kind tries the screenshot first.
std::optional<fs::path> find_project_thumbnail(const fs::path& dir, std::string_view kind) {
  if (kind == "uefn") {
    if (auto resource = largest_resource_image(dir)) return resource;
    return screenshot(dir);
  }
  if (auto shot = screenshot(dir)) return shot;
  return largest_resource_image(dir);
}

void collect_resource_images(const fs::path& folder, int depth, bool inside, std::vector<SizedImage>& list) {
  if (depth > kMaxDepth || list.size() > kSoftLimit) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    // Links are never followed, and an entry whose status cannot be read is passed over.
    if (entry_ec || fs::is_symlink(status)) continue;
    const fs::path& path = it->path();
    if (fs::is_directory(status)) {
      const std::string name = to_lower_ascii(path.filename().string());
      if (std::ranges::find(kSkippedFolders, name) != std::end(kSkippedFolders)) continue;
      // Once a folder named "resources" in any case is entered, every folder below it counts as
      // inside as well, as in Resources/Icons/a.png.
      collect_resource_images(path, depth + 1, inside || name == "resources", list);
    } else if (inside && is_picture_name(path.filename())) {
      const auto size = it->file_size(entry_ec);
      if (!entry_ec) list.emplace_back(size, path);
    }
  }
}

// Returns the path with the greatest byte size, or none for an empty list.
std::optional<fs::path> pick_largest_image(const std::vector<SizedImage>& list) {
  if (list.empty()) return std::nullopt;
  // max_element keeps the first of equal maxima; searching from the end
  // gives the later one.
  const auto best = std::max_element(list.rbegin(), list.rend(),
                                     [](const SizedImage& a, const SizedImage& b) { return a.first < b.first; });
  return best->second;
}

}  // namespace orbel::unreal
