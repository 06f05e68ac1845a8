#pragma once
// Which picture file of a project folder stands for the project: the
// editor's automatic screenshot, or the largest picture among the project's
// resources. Only a path is chosen here; the icon code reads the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orbel::unreal {

// A picture found by the resource walk: its size in bytes and its path.
using SizedImage = std::pair<std::uintmax_t, std::filesystem::path>;

// The project's picture. The screenshot is Saved/AutoScreenshot.png, else
// Saved/AutoScreenshot.jpg. A "ue" project takes the screenshot first and
// the largest resources picture otherwise; a "uefn" project the other way
// round (its resources picture is what the island shows).
std::optional<std::filesystem::path> find_project_thumbnail(const std::filesystem::path& dir, std::string_view kind);

// Appends the PNG, JPEG and WebP files found below `folder` inside a folder
// named "resources" (any letter case). The project folder is depth 0; the
// walk stops below depth 5 and, on entering a folder, once the list holds
// more than 200 pictures. It never enters Saved, Intermediate,
// DerivedDataCache, Binaries, .urc, .git, Content, __External_Actors__ or
// __External_Objects__, and links are neither entered nor collected.
void collect_resource_images(const std::filesystem::path& folder, int depth, bool inside,
                             std::vector<SizedImage>& list);

// The path of the largest picture; on equal sizes the later one; none for
// an empty list.
std::optional<std::filesystem::path> pick_largest_image(const std::vector<SizedImage>& list);

}  // namespace orbel::unreal
