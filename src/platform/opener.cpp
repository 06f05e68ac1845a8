/*
 * Opens addresses and files with the desktop's default handlers through GIO, and shows a file in a
 * file manager. Paths go through existing, which maps Windows or native text to an absolute native
 * path that must exist, then through file_uri. From there, launch_default or the FileManager1
 * D-Bus call takes over. GIO errors become an OpenError through take, using the user's wording for
 * common I/O codes. The process-wide opener lives in a ServiceSlot that set_opener can replace.
 * RecordingOpener only logs calls under its mutex and returns a configurable failure.
 */
#include "orbel/platform/opener.hpp"

#include <gio/gio.h>

#include "orbel/base/files.hpp"
#include "orbel/base/service_slot.hpp"
#include "orbel/base/system_text.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

// GIO's own words are English; the common cases get the user's.
std::optional<Fault> fault_of_gio(const GError* e) {
  // Errors outside GIO's I/O domain, and I/O codes not listed, give none, so take falls back to
  // GIO's own message.
  if (e->domain != G_IO_ERROR) return std::nullopt;
  switch (e->code) {
    // No handler for the file's type or the address's scheme.
    case G_IO_ERROR_NOT_SUPPORTED: return Fault::no_handler;
    case G_IO_ERROR_NOT_FOUND: return Fault::not_found;
    case G_IO_ERROR_PERMISSION_DENIED: return Fault::access_denied;
    case G_IO_ERROR_NOT_DIRECTORY: return Fault::not_a_directory;
    case G_IO_ERROR_FILENAME_TOO_LONG: return Fault::name_too_long;
    case G_IO_ERROR_INVALID_FILENAME: return Fault::invalid_address;
    case G_IO_ERROR_READ_ONLY: return Fault::read_only;
    case G_IO_ERROR_NO_SPACE: return Fault::no_space;
    case G_IO_ERROR_BUSY: return Fault::busy;
    case G_IO_ERROR_TIMED_OUT: return Fault::timed_out;
    default: return std::nullopt;
  }
}

// Takes ownership of `e` and frees it; a null error, or one without a message, yields the fixed
// text.
OpenError take(GError* e) {
  if (e == nullptr) return OpenError{"erreur inconnue"};
  const auto fault = fault_of_gio(e);
  OpenError out{fault                   ? std::string(fault_text(*fault))
                : e->message != nullptr ? std::string(e->message)
                                        : std::string("erreur inconnue")};
  g_error_free(e);
  return out;
}

OpenError missing() { return OpenError{system_error_text(std::make_error_code(std::errc::no_such_file_or_directory))}; }

// Accepts Windows or native text through native_path and makes it absolute against the working
// directory; an error while checking existence is reported as a missing file.
std::expected<fs::path, OpenError> existing(const fs::path& path) {
  std::error_code ec;
  fs::path native = fs::absolute(native_path(path.string()), ec);
  if (ec) return std::unexpected(OpenError{system_error_text(ec)});
  if (!fs::exists(native, ec)) return std::unexpected(missing());
  return native;
}

std::expected<std::string, OpenError> file_uri(const fs::path& native) {
  GError* e = nullptr;
  gchar* uri = g_filename_to_uri(native.c_str(), nullptr, &e);
  if (uri == nullptr) return std::unexpected(take(e));
  std::string out(uri);
  g_free(uri);
  return out;
}

std::expected<void, OpenError> launch_default(const std::string& uri) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return std::unexpected(take(e));
  return {};
}

// The file managers' common D-Bus interface shows a file selected.
bool show_items(const std::string& uri) {
  GError* e = nullptr;
  // Every bus failure is cleared and reported only as false, so reveal can fall back to opening
  // the folder.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus == nullptr) {
    g_clear_error(&e);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  // Sends the URI as a one-element array with an empty startup id, waits at most 5000 ms and does
  // not auto-start a file manager that is not already running.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &e);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&e);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

class DesktopOpener final : public Opener {
 public:
  std::expected<void, OpenError> open_url(std::string_view url) override {
    // An embedded NUL would cut the address short once passed as a C string, so such an address is
    // refused.
    if (url.find('\0') != std::string_view::npos) return std::unexpected(OpenError{"adresse invalide"});
    return launch_default(std::string(url));
  }

  std::expected<void, OpenError> open_path(const fs::path& path) override {
    auto native = existing(path);
    if (!native) return std::unexpected(native.error());
    auto uri = file_uri(*native);
    if (!uri) return std::unexpected(uri.error());
    return launch_default(*uri);
  }

  std::expected<void, OpenError> reveal(const fs::path& file) override {
    auto native = existing(file);
    if (!native) return std::unexpected(native.error());
    auto uri = file_uri(*native);
    if (!uri) return std::unexpected(uri.error());
    if (show_items(*uri)) return {};
    // No file manager answers on the bus: open the folder itself.
    auto folder = file_uri(native->parent_path());
    if (!folder) return std::unexpected(folder.error());
    return launch_default(*folder);
  }
};

std::shared_ptr<Opener> make_desktop_opener() { return std::make_shared<DesktopOpener>(); }

// The slot is given make_desktop_opener as its factory; set_opener installs a replacement such as
// a RecordingOpener.
constinit ServiceSlot<Opener> g_opener{&make_desktop_opener};

}  // namespace

// Each call is recorded even while a failure is set, and that failure message is returned to the
// caller.
std::expected<void, OpenError> RecordingOpener::record(Kind kind, std::string target) {
  std::lock_guard g(mu_);
  calls_.push_back(Call{kind, std::move(target)});
  if (failure_) return std::unexpected(OpenError{*failure_});
  return {};
}

std::expected<void, OpenError> RecordingOpener::open_url(std::string_view url) {
  return record(Kind::Url, std::string(url));
}
std::expected<void, OpenError> RecordingOpener::open_path(const fs::path& path) {
  return record(Kind::Path, path.string());
}
std::expected<void, OpenError> RecordingOpener::reveal(const fs::path& file) {
  return record(Kind::Reveal, file.string());
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// recording.
std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
  std::lock_guard g(mu_);
  return calls_;
}

void RecordingOpener::clear() {
  std::lock_guard g(mu_);
  calls_.clear();
}

// Passing none makes later calls succeed again.
void RecordingOpener::fail_with(std::optional<std::string> message) {
  std::lock_guard g(mu_);
  failure_ = std::move(message);
}

std::shared_ptr<RecordingOpener> make_recording_opener() { return std::make_shared<RecordingOpener>(); }

Opener& opener() { return g_opener.get(); }

void set_opener(std::shared_ptr<Opener> o) { g_opener.set(std::move(o)); }

}  // namespace orbel::platform
