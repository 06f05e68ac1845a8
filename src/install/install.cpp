/*
 * Installs a project from the site: `install_project` registers a cancel flag, waits its turn,
 * first undoes any install a crash left in the journal, then calls `run_install`. `run_install`
 * checks the request, fetches the project, variant and chosen version (`fetch_release`), picks a
 * mode and target folder, and downloads a hash-checked archive. It then builds the `Installed`
 * record and hands it to one of three finishes: saving to Downloads, handing over an OIV package,
 * or extracting on the blocking pool. Progress events for the project code go out along the way.
 * The cancel flag is removed only if it is still this run's own.
 */
#include "orbel/install/install.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/time.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/download.hpp"
#include "orbel/install/downloads_folder.hpp"
#include "orbel/install/extract.hpp"
#include "orbel/install/journal.hpp"
#include "orbel/install/layout.hpp"
#include "orbel/install/progress.hpp"
#include "orbel/install/removal.hpp"
#include "orbel/install/target.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/web/api.hpp"

namespace orbel {

namespace fs = std::filesystem;

namespace {

// Game executable paths are stored with "/" only, so "bin\\game.exe" becomes "bin/game.exe".
std::string replace_backslashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// What the chosen version tells the rest of the install.
struct VersionInfo {
  std::int64_t id = 0;
  std::string version;
  std::string format;
  std::optional<std::string> sha256;
  std::uint64_t size = 0;
  std::string channel;
};

// Missing fields keep the defaults: id 0, size 0, channel "stable". The format is lowercased, so
// "OIV" still matches "oiv" later.
VersionInfo read_version(const Json& v) {
  VersionInfo info;
  info.id = get_i64(v, "id").value_or(0);
  info.version = get_text(v, "version").value_or("");
  info.format = unicode_lower(get_text(v, "format").value_or(""));
  // An empty hash is no hash: comparing against it would reject every archive.
  if (auto sha = get_text(v, "sha256"); sha && !sha->empty()) info.sha256 = to_lower_ascii(*sha);
  info.size = get_u64(v, "size").value_or(0);
  info.channel = get_text(v, "channel").value_or("stable");
  return info;
}

// The "download" target always gives "download". For GTA V targets, a manual request wins, then
// the method: "gtav_mods" with method "oiv" gives "oiv", and an unknown method falls back to
// "download". Any other target uses the archive format: format "oiv" gives "oiv", and everything
// else gives "files".
std::string pick_mode(std::string_view target, std::string_view method, std::string_view format, bool manual) {
  if (target == "download") return "download";
  if (target == "gtav_legacy" || target == "gtav_enhanced" || target == "gtav_mods") {
    if (manual) return "download";
    if (method == "dlcpack") return "dlcpack";
    if (method == "oiv") return "oiv";
    return "download";
  }
  if (manual) return "download";
  return format == "oiv" ? "oiv" : "files";
}

// The checks run in priority order. A manual request is reported as such even for the "download"
// target, and an empty method only matters when neither applies.
std::string downloads_reason(bool manual, std::string_view target, std::string_view method) {
  if (manual) return "user_manual";
  if (target == "download") return "creation";
  if (method.empty()) return "no_method";
  return "manual";
}

// A file-name-safe folder name for a game; a title that sanitises to nothing
// or to dots only would name the games folder itself or its parent.
std::string game_folder_name(std::string_view title, std::string_view code) {
  std::string name = sanitize_file_name(title);
  // `find_first_not_of` also returns npos for an empty name, so both an empty result and one like
  // "..." fall back to the sanitised project code.
  if (name.find_first_not_of('.') == std::string::npos) name = sanitize_file_name(code);
  return name;
}

// The body of a blocking task, told apart from a task that never finished.
template <class F>
auto run_blocking_step(App& app, F&& body) {
  using Inner = std::invoke_result_t<F>;
  // The blocking pool reports its own failure (a task that never ran to the end) as the outer
  // error. The body's result, itself possibly an error, is returned inside it.
  return app.runtime->run_blocking(
      [fn = std::forward<F>(body)]() mutable -> std::expected<Inner, CommandError> { return fn(); });
}

// The package is handed to the user: saved to Downloads and opened with the
// program that handles OIV packages.
std::expected<Installed, CommandError> finish_oiv(App& app, Installed record, const CheckedArchive& archive) {
  // Stop while anything of the previous install is left (its journal then
  // stays for the next attempt).
  if (auto removed = remove_and_forget(record.code); !removed) return std::unexpected(removed.error());

  const fs::path destination = downloads_dir() / fmt::format("{}-{}.oiv", sanitize_file_name(record.title),
                                                             sanitize_file_name(record.version));
  // A failed copy may leave a partial file in Downloads; it is removed before returning the error.
  auto copied = copy_file_hashed(archive.read_path(), destination);
  if (!copied) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    return std::unexpected(copied.error());
  }

  // The record then describes exactly one file, the copied package, with the hash and size
  // measured during the copy.
  record.mode = "oiv";
  record.target_dir = destination.string();
  record.size = copied->size;
  record.files = {InstalledFile{destination.string(), copied->sha256, copied->size}};
  if (auto saved = record_installed(record); !saved) return std::unexpected(saved.error());

  // The cached archive is deleted only when the settings ask for it. The record is already saved
  // at this point, and a failure to open the package is ignored.
  if (load_settings().clean_cache) {
    std::error_code ignored;
    fs::remove(archive.path, ignored);
  }
  (void)platform::opener().open_path(destination);
  emit_install_progress(app, record.code, "done", 1, 1);
  return record;
}

CommandResult install_project_handler(App& app, const Args& args) {
  auto options = read_install_options(args.at("options"));
  // The reader's text message is turned into a bad-request error.
  if (!options) return std::unexpected(command_error_owned(err::bad_request, options.error()));
  auto record = install_project(app, *options);
  if (!record) return std::unexpected(std::move(record.error()));
  return Answer(installed_to_json(*record));
}

// Registered below as the reader for install options: the value is checked with the same rules as
// the command, then passed on unchanged.
std::expected<Json, std::string> install_options_reader(const Json& value) {
  auto options = read_install_options(value);
  if (!options) return std::unexpected(options.error());
  return value;
}

}  // namespace

std::expected<InstallOptions, std::string> read_install_options(const Json& value) {
  // Unknown keys are skipped, and missing keys keep the `InstallOptions` defaults. Reading stops
  // at the first key whose value has the wrong type.
  return read_json_record(value, [](JsonRecordReader& r, const Json& v) {
    InstallOptions out;
    for (const auto& [key, item] : r.object(v, "struct InstallOptions").items()) {
      if (key == "code") out.code = r.text(item);
      else if (key == "version_id") out.version_id = r.opt_i64(item);
      else if (key == "allow_code") out.allow_code = r.boolean(item);
      else if (key == "target_override") out.target_override = r.opt_text(item);
      else if (key == "allow_conflicts") out.allow_conflicts = r.boolean(item);
      else if (key == "variant_id") out.variant_id = r.opt_i64(item);
      else if (key == "manual") out.manual = r.boolean(item);
      else if (key == "accept_terms") out.accept_terms = r.boolean(item);
      if (!r.ok()) break;
    }
    return out;
  });
}

Json pick_default_version(const Json& latest, const Json& versions) {
  // The project's latest version wins. Otherwise the first object whose "variant" is missing or 0
  // is taken. For [{variant:3},{variant:0}], that is the second entry.
  if (!latest.is_null()) return latest;
  if (!versions.is_array()) return nullptr;
  for (const auto& v : versions) {
    if (!v.is_object()) continue;
    const Json* variant = find_member(v, "variant");
    if (variant == nullptr || i64_value(*variant).value_or(0) == 0) return v;
  }
  return nullptr;
}

fs::path games_folder() {
  const Settings settings = load_settings();
  fs::path dir = settings.games_dir ? fs::path(*settings.games_dir) : default_games_dir();
  std::error_code ignored;
  // Errors are ignored here. A folder that cannot be made shows up when the install writes into
  // it.
  fs::create_directories(dir, ignored);
  return dir;
}

namespace {

// What the site says of the project, and the version to install.
struct Release {
  Json project;
  Json variant;  // null when no variant was asked for
  Json type;     // the variant's type, else the project's
  VersionInfo version;
  std::string code;
  std::string target;  // install_target
  std::string method;  // install_method
};

std::expected<void, CommandError> check_request(const InstallOptions& options) {
  if (!valid_project_code(options.code)) {
    return std::unexpected(command_error(err::bad_request, "Code projet invalide."));
  }
  // The code is checked before the terms, so a bad code reports bad request even when the terms
  // were not accepted.
  if (!options.accept_terms) {
    return std::unexpected(
        command_error(err::terms_required, "Accepte les conditions d'utilisation avant d'installer."));
  }
  return {};
}

std::expected<Json, CommandError> find_variant(const Json& project, std::optional<std::int64_t> variant_id) {
  // No variant asked for, or an id below 1, means the project itself and is not an error. An id
  // the project does not list gives not_found.
  if (!variant_id || *variant_id < 1) return Json(nullptr);
  if (const Json* variants = get_array(project, "variants")) {
    for (const auto& v : *variants) {
      if (get_i64(v, "id") == variant_id) return v;
    }
  }
  return std::unexpected(command_error(err::not_found, "Ce fichier n'existe plus sur le site."));
}

// Online-only and unpaid projects are refused before anything is fetched.
std::expected<void, CommandError> check_installable(const Json& project, const Json& type) {
  // A type without "kind" counts as a file. Only an explicit `free` false is checked against
  // `owned`: free:false with no owned field is refused as paid.
  if (get_text(type, "kind").value_or("file") != "file") {
    return std::unexpected(
        command_error(err::not_installable, "Ce projet se joue en ligne : utilise le bouton « Jouer »."));
  }
  if (get_bool(project, "free") == false && get_bool(project, "owned") != true) {
    return std::unexpected(command_error(err::paid, "Projet payant : achète-le d'abord depuis sa page."));
  }
  return {};
}

// The asked version, else the variant's latest, else the project's default.
std::expected<Json, CommandError> choose_version(const ApiClient& api, const InstallOptions& options,
                                                 const Json& project, const Json& variant) {
  Json versions = Json::array();
  // A failed or non-array versions reply leaves the list empty. An asked version_id then matches
  // nothing and ends as no_file.
  if (auto reply = api_get_json(api, fmt::format("projects/{}/versions", options.code));
      reply && reply->data.is_array()) {
    versions = std::move(reply->data);
  }
  Json chosen = nullptr;
  if (options.version_id) {
    for (const auto& v : versions) {
      if (get_i64(v, "id") == options.version_id) {
        chosen = v;
        break;
      }
    }
  } else if (!variant.is_null()) {
    // Only the variant's own latest is used here. The versions list is not searched for it.
    chosen = value_or_null(get_object(variant, "latest"));
  } else {
    chosen = pick_default_version(value_or_null(get_object(project, "latest")), versions);
  }
  if (chosen.is_null()) {
    return std::unexpected(command_error(err::no_file, "Aucune archive n'est disponible pour ce projet."));
  }
  return chosen;
}

std::expected<Release, CommandError> fetch_release(const ApiClient& api, const InstallOptions& options) {
  auto project_reply = api_get_json(api, fmt::format("projects/{}", options.code));
  if (!project_reply) return std::unexpected(std::move(project_reply.error()));
  Release release;
  release.code = options.code;
  release.project = std::move(project_reply->data);
  auto variant = find_variant(release.project, options.variant_id);
  if (!variant) return std::unexpected(std::move(variant.error()));
  release.variant = std::move(*variant);

  // A null variant has no "type", so the project's type is used. When neither has one, the type
  // stays null and its fields take their defaults below.
  const Json* type_found = get_object(release.variant, "type");
  if (type_found == nullptr) type_found = get_object(release.project, "type");
  release.type = value_or_null(type_found);
  if (auto ok = check_installable(release.project, release.type); !ok) return std::unexpected(std::move(ok.error()));

  auto chosen = choose_version(api, options, release.project, release.variant);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  release.version = read_version(*chosen);
  // A type without an install target defaults to "choose", and a missing method becomes empty.
  release.target = get_text(release.type, "install_target").value_or("choose");
  release.method = get_text(release.type, "install_method").value_or("");
  return release;
}

// "game" for the maker's own games (official accounts only), else what the
// target, method and format call for.
std::expected<std::string, CommandError> choose_mode(const Release& release, const InstallOptions& options) {
  if (release.target != "orbel_game") {
    return pick_mode(release.target, release.method, release.version.format, options.manual);
  }
  // Only an explicit true "official" flag lets the "orbel_game" target install as a game.
  if (get_bool(release.project, "official") != true) {
    return std::unexpected(
        command_error(err::not_official, "Ce jeu n'est pas publié par un compte officiel Kavrin Games Rirozovuro."));
  }
  return std::string("game");
}

// The folder the files go to; none for the modes that place nothing.
std::expected<std::optional<fs::path>, CommandError> install_folder(const Release& release,
                                                                    const InstallOptions& options,
                                                                    std::string_view mode) {
  if (mode == "game") {
    const std::string& code = release.code;
    fs::path folder = games_folder() / game_folder_name(get_text(release.project, "title").value_or(code), code);
    std::error_code ec;
    // Unlike `games_folder`, a failure to create the game's own folder stops the install.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(ec));
    return folder;
  }
  if (mode == "files" || mode == "dlcpack") {
    auto resolved = resolve_install_target(release.target, options.target_override, release.code);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::optional<fs::path>(std::move(*resolved));
  }
  // The "download" and "oiv" modes get an empty folder, since they place nothing in a target.
  return std::optional<fs::path>();
}

Installed new_record(const Release& release, const InstallOptions& options, const std::string& mode) {
  const Json& project = release.project;
  const Json& type = release.type;
  Installed record;
  record.code = release.code;
  record.title = get_text(project, "title").value_or(release.code);
  record.creator = get_text(project, "creator").value_or("");
  record.version = release.version.version;
  record.version_id = release.version.id;
  record.type_key = get_text(type, "key").value_or("");
  record.type_label = get_text(type, "label").value_or("");
  record.install_target = release.target;
  record.mode = mode;
  record.method = release.method;
  record.logo = get_text_at(project, {"images", "logo"});
  record.background = get_text_at(project, {"images", "background"});
  record.installed_at = now_rfc3339();
  record.game_exe = replace_backslashes(get_text(project, "game_exe").value_or(""));
  record.channel = release.version.channel;
  // A project installed without a variant records variant 0.
  record.variant = options.variant_id.value_or(0);
  record.variant_name = get_text(release.variant, "name").value_or("");
  record.terms_hash = get_text_at(project, {"terms", "hash"}).value_or("");
  record.cgu_version = get_text_at(project, {"terms", "cgu_version"}).value_or("");
  return record;
}

// The archive is kept as it came, in the user's Downloads folder.
std::expected<Installed, CommandError> finish_download(App& app, const Release& release, const InstallOptions& options,
                                                       Installed record, const CheckedArchive& archive) {
  auto saved = run_blocking_step(
      app, [&app, record = std::move(record), archive, format = release.version.format,
            reason = downloads_reason(options.manual, release.target, release.method)]() mutable {
        return save_to_downloads(app, std::move(record), archive.read_path(), format, reason, archive.path);
      });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // `*saved` is the finish's own result: an error there still returns normally and is reported as
  // "error" progress.
  emit_install_progress(app, release.code, *saved ? "done" : "error", 1, 1);
  return std::move(*saved);
}

// Extraction, layout and placement on the blocking pool.
std::expected<Installed, CommandError> finish_extract(App& app, const Release& release, const InstallOptions& options,
                                                      Installed record, const CheckedArchive& archive,
                                                      const std::string& mode, const std::optional<fs::path>& folder) {
  const std::string& code = release.code;
  auto finished = run_blocking_step(app, [&app, &options, record = std::move(record), archive,
                                          format = release.version.format, mode, folder]() mutable {
    const fs::path path = archive.read_path();
    const std::string code = record.code;
    ExtractSteps<Installed> steps;
    // `extract_archive` calls back through these steps, either to place the extracted files or to
    // fall back to saving the archive in Downloads.
    steps.install_extracted = [&](Installed r, const fs::path& work) {
      return install_extracted(std::move(r), work, mode, options.allow_code, code, app, folder,
                               options.allow_conflicts);
    };
    steps.save_to_downloads = [&](Installed r, std::string reason) {
      return save_to_downloads(app, std::move(r), path, format, reason, archive.path);
    };
    steps.clean_cache = [] { return load_settings().clean_cache; };
    steps.cache_file = archive.path;
    auto progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
      emit_install_progress(app, code, phase, done, total);
    };
    return extract_archive(std::move(record), path, format, steps, progress);
  });
  if (!finished) return std::unexpected(std::move(finished.error()));
  // Conflicts and a code confirmation wait for the user's answer, so they emit "waiting" instead
  // of "error". Both carry 0 of 0.
  if (*finished) {
    emit_install_progress(app, code, "done", 1, 1);
  } else {
    const std::string& failure = finished->error().code;
    const bool waiting = err::conflicts == failure || err::needs_code_confirm == failure;
    emit_install_progress(app, code, waiting ? "waiting" : "error", 0, 0);
  }
  return std::move(*finished);
}

}  // namespace

std::expected<Installed, CommandError> run_install(App& app, const ApiClient& api, const InstallOptions& options,
                                                   const std::shared_ptr<std::atomic<bool>>& cancel) {
  if (auto ok = check_request(options); !ok) return std::unexpected(std::move(ok.error()));
  const std::string& code = options.code;
  // "prepare" is emitted only after the request checks pass, before anything is fetched.
  emit_install_progress(app, code, "prepare", 0, 0);

  auto release = fetch_release(api, options);
  if (!release) return std::unexpected(std::move(release.error()));
  auto mode = choose_mode(*release, options);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto folder = install_folder(*release, options, *mode);
  if (!folder) return std::unexpected(std::move(folder.error()));

  const VersionInfo& version = release->version;
  // The archive is fetched only after the mode and folder are known, so a refused project or a bad
  // target downloads nothing.
  auto archive = download_checked_archive(app, api, code, cancel, version.id, version.size, version.sha256);
  if (!archive) return std::unexpected(std::move(archive.error()));

  Installed record = new_record(*release, options, *mode);
  // Download mode is handled first. Any other mode with an "oiv" archive (for example "oiv" or
  // "dlcpack") goes to `finish_oiv`. Everything else is extracted.
  if (*mode == "download") return finish_download(app, *release, options, std::move(record), *archive);
  if (version.format == "oiv") return finish_oiv(app, std::move(record), *archive);
  return finish_extract(app, *release, options, std::move(record), *archive, *mode, *folder);
}

std::expected<Installed, CommandError> install_project(App& app, const InstallOptions& options) {
  // The flag is registered before waiting for the turn, so a cancel sent while the install is
  // still queued is already visible.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard g(app.state->cancels.mu);
    app.state->cancels.value[options.code] = cancel;
  }
  InstallTurn turn(*app.state);
  // Its turn came after the window closed: nothing runs headless. (A cancel
  // from the page ends it at the download's first piece, as before.)
  const bool closing = app.runtime != nullptr && app.runtime->stopping();
  const ApiClient api = app.state->api;
  // When the window is closing, nothing runs and the result stays cancelled.
  std::expected<Installed, CommandError> result = std::unexpected(cancelled_error());
  if (!closing) {
    // An install a crash cut short is undone first; while it cannot be, no
    // other install may start (its journal would be lost).
    if (auto recovered = recover_install_journal(); !recovered) result = std::unexpected(recovered.error());
    else result = run_install(app, api, options, cancel);
  }
  {
    // Only our own flag: a later install of the same code keeps its own.
    std::lock_guard g(app.state->cancels.mu);
    auto it = app.state->cancels.value.find(options.code);
    // The pointer comparison keeps a newer install of the same code from losing its flag when this
    // one ends.
    if (it != app.state->cancels.value.end() && it->second == cancel) app.state->cancels.value.erase(it);
  }
  return result;
}

ORBEL_ARG_READER(ArgKind::InstallOptions, install_options_reader);
ORBEL_COMMAND("install_project", install_project_handler);

}  // namespace orbel
