#include "orbel/library/stores/epic/epic_manifest.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "orbel/base/ascii.hpp"
#include "orbel/base/endian.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The fixed header of a binary manifest, all numbers little-endian.
struct ManifestHeader {
  static constexpr std::uint32_t kMagic = 0x44BEC00C;
  static constexpr std::size_t kSize = 37;  // through the storage flags
  static constexpr std::uint8_t kFlagCompressed = 0x01;
  static constexpr std::size_t kHashBytes = 20;

  std::uint32_t header_size = 0;  // where the payload starts
  std::uint32_t data_size = 0;    // payload size once inflated
  std::uint32_t stored_size = 0;  // payload size in the file
  std::uint8_t storage_flags = 0;

  static std::optional<ManifestHeader> read(std::string_view file) {
    if (file.size() < kSize) return std::nullopt;
    LeReader in(file);
    const auto magic = in.u32();
    ManifestHeader h;
    h.header_size = in.u32().value_or(0);
    h.data_size = in.u32().value_or(0);
    h.stored_size = in.u32().value_or(0);
    in.skip(kHashBytes);
    h.storage_flags = in.u8().value_or(0);
    if (!in.ok() || magic != kMagic || h.header_size > file.size()) return std::nullopt;
    return h;
  }
};

// What precedes the strings in a payload: data size (4), data version (1),
// feature level (4), file-data flag (1), app id (4).
constexpr std::size_t kPayloadPreambleBytes = 14;
// All the reader looks at: the preamble and three strings at their longest.
constexpr std::size_t kPayloadReadBytes = kPayloadPreambleBytes + 3 * (4 + kMaxFStringBytes);

class InflateStream {
 public:
  InflateStream() { ok_ = inflateInit(&zs_) == Z_OK; }
  ~InflateStream() {
    if (ok_) inflateEnd(&zs_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // The first `keep` bytes of the inflated stream. The rest is inflated into a
  // scratch buffer only to reach the end mark, up to `limit` bytes in all
  // (a longer stream is taken as cut there); none when the stream is corrupt
  // or ends before its end mark. Memory stays at `keep`, whatever the stream
  // inflates to.
  std::optional<std::string> inflate_prefix(std::string_view in, std::size_t keep, std::uintmax_t limit) {
    if (!ok_ || in.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    constexpr std::size_t kScratch = 64 << 10;
    std::string out(std::min<std::uintmax_t>(keep, limit), '\0');
    std::string scratch;
    std::size_t kept = 0;
    std::uintmax_t total = 0;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    while (total < limit) {
      std::size_t room = 0;
      if (kept < out.size()) {
        room = out.size() - kept;
        zs_.next_out = reinterpret_cast<Bytef*>(out.data() + kept);
      } else {
        if (scratch.empty()) scratch.resize(kScratch);
        room = scratch.size();
        zs_.next_out = reinterpret_cast<Bytef*>(scratch.data());
      }
      room = static_cast<std::size_t>(std::min<std::uintmax_t>(room, limit - total));
      zs_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const std::size_t produced = room - zs_.avail_out;
      if (kept < out.size()) kept += produced;
      total += produced;
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR here means the input ran out before the end mark.
      if (rc != Z_OK) return std::nullopt;
    }
    out.resize(kept);
    return out;
  }

 private:
  z_stream zs_{};
  bool ok_ = false;
};

std::string without_trailing_nuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool valid_binary_app_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxEpicAppNameBytes && std::all_of(name.begin(), name.end(), [](char c) {
    return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.';
  });
}

std::string json_string(const Json& doc, std::string_view key) {
  return trim_unicode_space(get_text(doc, key).value_or(""));
}

std::optional<EgstoreManifest> read_json_manifest(std::string_view text) {
  const auto doc = parse_json(text);
  if (!doc) return std::nullopt;
  EgstoreManifest out;
  const Json* name = find_member(*doc, "AppNameString");
  out.app_name = name != nullptr && name->is_string() ? json_string(*doc, "AppNameString")
                                                      : json_string(*doc, "AppName");
  if (out.app_name.empty()) return std::nullopt;
  if (const Json* exe = find_member(*doc, "LaunchExeString"); exe != nullptr && exe->is_string()) {
    out.launch_exe = json_string(*doc, "LaunchExeString");
  }
  return out;
}

std::optional<EgstoreManifest> read_binary_manifest(std::string_view file) {
  const auto header = ManifestHeader::read(file);
  if (!header) return std::nullopt;
  std::string_view payload = file.substr(header->header_size, header->stored_size);
  std::string inflated;
  if (header->storage_flags & ManifestHeader::kFlagCompressed) {
    auto out = InflateStream().inflate_prefix(payload, kPayloadReadBytes, kMaxEpicManifestBytes);
    if (!out) return std::nullopt;
    inflated = std::move(*out);
    payload = inflated;
  }
  std::size_t at = kPayloadPreambleBytes;
  auto app_name = read_fstring(payload, at);
  const auto version = read_fstring(payload, at);
  if (!app_name || !version || !valid_binary_app_name(*app_name)) return std::nullopt;
  return EgstoreManifest{std::move(*app_name), read_fstring(payload, at)};
}

}  // namespace

std::optional<Json> parse_json_bytes(std::string_view bytes) {
  std::string text;
  if (bytes.starts_with("\xFF\xFE")) {
    text = utf16le_to_utf8(bytes.substr(2));
  } else if (bytes.starts_with("\xFE\xFF")) {
    std::string swapped(bytes.substr(2, (bytes.size() - 2) & ~std::size_t{1}));
    for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    text = utf16le_to_utf8(swapped);
  } else {
    text = utf8_lossy(bytes);
  }
  std::string_view rest = text;
  while (rest.starts_with(kUtf8ByteOrderMark)) rest.remove_prefix(kUtf8ByteOrderMark.size());
  auto doc = parse_json(trim_unicode_space(rest));
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<std::string> read_fstring(std::string_view data, std::size_t& position) {
  const auto length = read_le32(data, position);
  if (!length) return std::nullopt;
  // In 64 bits: the length of INT32_MIN has no 32-bit negation.
  const std::int64_t signed_length = static_cast<std::int32_t>(*length);
  const bool utf16 = signed_length < 0;
  const std::uint64_t bytes = utf16 ? static_cast<std::uint64_t>(-signed_length) * 2 : signed_length;
  const std::size_t start = position + 4;
  if (bytes > kMaxFStringBytes || bytes > data.size() - start) return std::nullopt;
  const std::string_view raw = data.substr(start, bytes);
  position = start + bytes;
  return without_trailing_nuls(utf16 ? utf16le_to_utf8(raw) : utf8_lossy(raw));
}

std::optional<EgstoreManifest> read_egstore_manifest(std::string_view bytes) {
  const auto first = bytes.find_first_not_of("\t\n\r ");
  if (first != std::string_view::npos && bytes[first] == '{') return read_json_manifest(bytes.substr(first));
  return read_binary_manifest(bytes);
}

}  // namespace orbel
