#pragma once
// Files sent to a write route of the web API as one multipart/form-data POST,
// streamed from disk, with "orbel://upload" progress events for the page.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error.hpp"
#include "orbel/web/routes.hpp"

namespace orbel {

// One file to send: its part name and its local path.
struct UploadFile {
  std::string field;
  std::string path;
};

inline constexpr std::size_t kUploadChunk = 262144;
inline constexpr std::chrono::seconds kUploadTimeout{10800};
inline constexpr std::chrono::milliseconds kUploadEventGap{150};
inline constexpr std::string_view kUploadEvent = "orbel://upload";

// The `files` argument: an array whose items are {"field", "path"} objects or
// [field, path] pairs. Gives the items as objects, or the argument error; a
// member given twice in the caller's text (`repeated`, JSON pointers below the
// argument) is refused.
std::expected<Json, std::string> read_upload_files(const Json& value, std::span<const std::string> repeated = {});
// The files of an argument already read by `read_upload_files`.
std::vector<UploadFile> upload_files_of(const Json& value);

// Sends the files (after the text fields) to the route; the reply's data.
CommandResult api_upload(App& app, std::string_view id, std::string_view path, const std::optional<StringMap>& fields,
                         const std::vector<UploadFile>& files);

// The clock that paces progress events; tests install a scripted one (an
// empty function restores the steady clock).
using UploadClock = std::function<std::chrono::steady_clock::time_point()>;
void set_upload_clock(UploadClock clock);

}  // namespace orbel
