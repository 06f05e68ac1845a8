#pragma once
// The gate between the page and the web API: the routes the page may read
// (`api_get`) and write (`api_send`, `api_upload`), and `library_set`.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error.hpp"
#include "orbel/web/url.hpp"

namespace orbel {

// A JSON object of strings, in the order the page wrote it.
using StringMap = QueryPairs;

// The route without its leading and trailing "/"s.
std::string trim_route(std::string_view path);

// The trimmed route when the page may read it, else bad_request.
std::expected<std::string, CommandError> check_read_route(std::string_view path);
// The trimmed route when the page may write to it, else bad_request.
std::expected<std::string, CommandError> check_send_route(std::string_view path);

// An optional string-map argument (already checked by the dispatcher's
// argument reading): none when absent or null.
std::optional<StringMap> string_map_arg(const Args& args, std::string_view key);

}  // namespace orbel
