/*
 * Packs a working directory and its arguments into a message for another instance, and reads such
 * messages back. The body is the directory followed by each argument, each preceded by a NUL. The
 * message is a little-endian head of kind and body size, then the body. Decoding accepts
 * NUL-separated bodies and '|'-separated ones, the latter cut at its first NUL.
 */
#include "orbel/shell/handover.hpp"

#include <iterator>
#include <utility>

#include "orbel/base/endian.hpp"

namespace orbel::shell {

// Directory "/w" with arguments "a" and "b" gives "/w\0a\0b"; with no arguments it is just "/w".
std::string encode_handover(const Handover& h) {
  std::string out = h.working_dir;
  for (const auto& a : h.args) {
    out.push_back('\0');
    out += a;
  }
  return out;
}

std::optional<Handover> decode_handover(std::uint32_t kind, std::string_view data) {
  char sep;
  if (kind == kHandoverNul) {
    sep = '\0';
  } else if (kind == kHandoverBar) {
    sep = '|';
    // A '|' body ends at its first NUL; anything after it is ignored.
    if (auto nul = data.find('\0'); nul != std::string_view::npos) data = data.substr(0, nul);
  } else {
    return std::nullopt;
  }
  std::vector<std::string> pieces;
  // Always yields at least one piece, so front() below exists: empty data gives an empty directory
  // and no arguments. "d|x|" gives "d", "x" and a final empty argument.
  for (;;) {
    auto at = data.find(sep);
    pieces.emplace_back(data.substr(0, at));
    if (at == std::string_view::npos) break;
    data.remove_prefix(at + 1);
  }
  Handover h;
  h.working_dir = std::move(pieces.front());
  h.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
  return h;
}

std::string handover_message(const Handover& h) {
  const std::string data = encode_handover(h);
  std::string msg;
  append_le32(msg, kHandoverNul);
  append_le32(msg, static_cast<std::uint32_t>(data.size()));
  return msg + data;
}

std::optional<HandoverHead> read_handover_head(std::string_view bytes) {
  const auto kind = read_le32(bytes, 0);
  const auto size = read_le32(bytes, 4);
  // Refuses heads that read_le32 cannot read and sizes above kMaxHandoverSize, before any body is
  // awaited.
  if (!kind || !size || *size > kMaxHandoverSize) return std::nullopt;
  return HandoverHead{*kind, *size};
}

std::optional<Handover> read_handover(std::string_view message) {
  const auto head = read_handover_head(message);
  // The body must be exactly the announced size, no more and no less.
  if (!head || message.size() - kHandoverHeadSize != head->size) return std::nullopt;
  return decode_handover(head->kind, message.substr(kHandoverHeadSize));
}

}  // namespace orbel::shell
