#pragma once
// Handing things to the desktop: a URL to its browser or scheme handler, a
// folder to the file manager, a file to the program associated with it, and
// a file shown selected in its folder.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::platform {

struct OpenError {
  std::string message;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Any scheme ("https://...", "steam://...") goes to its registered handler.
  virtual std::expected<void, OpenError> open_url(std::string_view url) = 0;
  // A folder opens in the file manager, a file with its associated program.
  // Windows paths are mapped with native_path; a missing path is an error.
  virtual std::expected<void, OpenError> open_path(const std::filesystem::path& path) = 0;
  // Opens the folder that holds `file` with the file selected (made absolute
  // first; a missing file is an error).
  virtual std::expected<void, OpenError> reveal(const std::filesystem::path& file) = 0;
};

// The process-wide opener: the desktop's (GIO, the file manager's D-Bus
// interface for reveal) unless a test installed another. An installed opener
// lives until the process ends.
Opener& opener();
void set_opener(std::shared_ptr<Opener> o);

// Records what it was asked to open, and opens nothing.
class RecordingOpener final : public Opener {
 public:
  enum class Kind { Url, Path, Reveal };
  struct Call {
    Kind kind;
    std::string target;  // the URL, or the path as given
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::expected<void, OpenError> open_url(std::string_view url) override;
  std::expected<void, OpenError> open_path(const std::filesystem::path& path) override;
  std::expected<void, OpenError> reveal(const std::filesystem::path& file) override;

  std::vector<Call> calls() const;
  void clear();
  // From now on every call is recorded and then fails with this message
  // (none: calls succeed again).
  void fail_with(std::optional<std::string> message);

 private:
  std::expected<void, OpenError> record(Kind kind, std::string target);
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::optional<std::string> failure_;
};

std::shared_ptr<RecordingOpener> make_recording_opener();

}  // namespace orbel::platform
