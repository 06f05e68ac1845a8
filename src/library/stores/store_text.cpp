#include "orbel/library/stores/store_text.hpp"

#include <charconv>
#include <filesystem>

#include "orbel/base/files.hpp"
#include "orbel/base/text.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> read_store_text(std::string_view windows_path) {
  const fs::path path = platform::native_path(windows_path);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxStoreTextSize) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes || bytes->size() > kMaxStoreTextSize || !valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<std::string>> list_store_folder(std::string_view windows_path) {
  std::error_code ec;
  fs::directory_iterator it(platform::native_path(windows_path), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());  // LOSSY: base utf8 decoder once it lands
  }
  return names;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('-')) return std::nullopt;
  return parse_decimal<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) { return parse_decimal<std::int64_t>(text); }

}  // namespace orbel
