// app_icon: the picture the games page shows for an installed program, a
// store game without cover art, or an Unreal project.

#include <cstdlib>
#include <string>
#include <string_view>

#include "orbel/base/files.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/image/image.hpp"
#include "orbel/library/programs/display_icon.hpp"
#include "orbel/library/programs/icons/exe_icon.hpp"
#include "orbel/library/programs/icons/project_pictures.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/platform/folder_listings.hpp"

namespace orbel::icons {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoIcon = "Pas d'icône.";
// The widest a project thumbnail is sent; wider pictures are scaled to fit a 480 by 480 square.
constexpr std::uint32_t kThumbnailSide = 480;

// The one not_found answer shared by every path that finds no picture.
std::unexpected<CommandError> no_icon() { return std::unexpected(command_error(err::not_found, kNoIcon)); }

// "%SystemRoot%" in exactly this case, and no other reference, becomes the
// variable's value when it is set.
std::string expand_system_root(std::string path) {
  constexpr std::string_view kReference = "%SystemRoot%";
  const char* root = std::getenv("SystemRoot");
  if (root == nullptr) return path;
  const std::string_view value = root;
  // The search resumes after the inserted value, so a value that itself contains the reference is
  // not expanded again. With SystemRoot C:\Windows, "%SystemRoot%\System32\shell32.dll" becomes
  // "C:\Windows\System32\shell32.dll".
  for (std::size_t at = path.find(kReference); at != std::string::npos; at = path.find(kReference, at + value.size())) {
    path.replace(at, kReference.size(), value);
  }
  return path;
}

// The DisplayIcon file is tried first, at its own index, but only when it names an existing
// regular file. If it is missing or gives no PNG, the first icon of the program's exe is tried,
// then not_found.
CommandResult program_icon(std::string_view id) {
  const auto app = find_installed_app_for_icon(id);
  if (!app) return no_icon();
  const DisplayIcon icon = parse_display_icon(app->icon, IconQuotes::OnePair);
  const std::string path = expand_system_root(icon.path);
  if (!path.empty() && is_store_file(path)) {
    if (auto png = extract_exe_icon(path, icon.index)) return Bytes{std::move(*png)};
  }
  if (auto png = extract_exe_icon(app->exe, 0)) return Bytes{std::move(*png)};
  return no_icon();
}

CommandResult store_game_icon(std::string_view id) {
  // These stores' games start through their launchers' URLs: never an icon,
  // whatever a scan would find.
  for (const std::string_view url_store : {"steam:", "epic:", "ubisoft:"}) {
    if (id.starts_with(url_store)) return no_icon();
  }
  // A full store scan is run to find this one id. The first match decides: a game launched by URL,
  // or whose executable gives no icon, gets not_found.
  for (const StoreGame& game : scan_store_games()) {
    if (game.id != id) continue;
    if (game.launch.kind == LaunchTarget::Kind::Executable) {
      if (auto png = extract_exe_icon(game.launch.value, 0)) return Bytes{std::move(*png)};
    }
    return no_icon();
  }
  return no_icon();
}

// The extension alone, ASCII case ignored, picks the decoder; the contents are not inspected, so a
// mislabelled file fails in decoding.
std::optional<image::ImageFormat> format_of_extension(const fs::path& file) {
  const std::string name = file.filename().string();
  if (has_extension(name, "png")) return image::ImageFormat::Png;
  if (has_extension(name, "jpg") || has_extension(name, "jpeg")) return image::ImageFormat::Jpeg;
  if (has_extension(name, "webp")) return image::ImageFormat::WebP;
  if (has_extension(name, "gif")) return image::ImageFormat::Gif;
  if (has_extension(name, "bmp")) return image::ImageFormat::Bmp;
  return std::nullopt;
}

// The picture at `file`, decoded as its extension says; the reason otherwise.
std::expected<image::Image, std::string> read_thumbnail(const fs::path& file) {
  const auto format = format_of_extension(file);
  if (!format) return std::unexpected("format d'image non pris en charge : " + utf8_lossy(file.filename().string()));
  std::error_code ec;
  // The size is checked before reading, so a file over kMaxIconSourceBytes is never loaded into
  // memory.
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(describe_error(ec));
  if (size > kMaxIconSourceBytes) return std::unexpected(std::string("fichier d'image trop gros"));
  const auto bytes = read_file(file);
  if (!bytes) return std::unexpected(describe_error(bytes.error()));
  auto picture = image::decode_as(*bytes, *format);
  if (!picture) return std::unexpected(std::move(picture.error().message));
  return std::move(*picture);
}

// Errors from find_project_picture pass through unchanged. A project without a picture gives "Pas
// de miniature.", and an unreadable or undecodable picture gives not_found with its reason.
CommandResult project_icon(std::string_view id) {
  const auto file = find_project_picture(id);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::unexpected(command_error(err::not_found, "Pas de miniature."));
  auto picture = read_thumbnail(**file);
  if (!picture) return std::unexpected(command_error_owned(err::not_found, std::move(picture.error())));
  // Only wider pictures are reduced, whatever their height.
  if (picture->width() > kThumbnailSide) {
    auto reduced = image::resize(*picture, image::fit_within(picture->size(), {kThumbnailSide, kThumbnailSide}),
                                 image::Filter::Fast);
    if (!reduced) return std::unexpected(command_error_owned(err::internal, std::move(reduced.error().message)));
    picture = std::move(*reduced);
  }
  // Every picture, reduced or not, is re-encoded as PNG, whatever its source format.
  auto png = image::encode_png(*picture);
  if (!png) return std::unexpected(command_error_owned(err::internal, std::move(png.error().message)));
  return Bytes{std::move(*png)};
}

CommandResult app_icon(App&, const Args& args) {
  const std::string& id = args.text("id");
  // Project pictures are handled before the ListingScope is opened, so they do not share its
  // listings.
  if (id.starts_with("uproj:")) return project_icon(id);
  // The scan's paths are looked up again for the icon: each folder is listed
  // once for the command.
  const platform::ListingScope listings;
  if (id.starts_with("app:")) return program_icon(id);
  // Any id that is neither "uproj:" nor "app:" is taken as a store game id.
  return store_game_icon(id);
}

ORBEL_COMMAND("app_icon", app_icon);

}  // namespace
}  // namespace orbel::icons
