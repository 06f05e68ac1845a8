#pragma once
// The message a second start sends to the running instance: u32 kind, u32
// size (little-endian), then `size` bytes holding the working folder and the
// arguments. The running instance answers the four bytes of u32 1. Anyone of
// this user can write to the socket, so reading a message trusts nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::shell {

struct Handover {
  std::string working_dir;
  std::vector<std::string> args;  // program path first
};

// Message kinds: pieces joined by NUL, or the older form joined by "|" that
// ends at the first NUL.
inline constexpr std::uint32_t kHandoverNul = 1543;
inline constexpr std::uint32_t kHandoverBar = 1542;

inline constexpr std::size_t kHandoverHeadSize = 8;
// Larger messages are refused before anything of them is read.
inline constexpr std::uint32_t kMaxHandoverSize = 1 << 20;
// The running instance's answer.
inline constexpr std::string_view kHandoverAnswer{"\x01\x00\x00\x00", 4};

struct HandoverHead {
  std::uint32_t kind = 0;
  std::uint32_t size = 0;
};

std::string encode_handover(const Handover& h);
// The pieces of a message's data; none for a kind other than the two above.
std::optional<Handover> decode_handover(std::uint32_t kind, std::string_view data);

// The whole message of a second start (the NUL form).
std::string handover_message(const Handover& h);
// The head of a message (its first kHandoverHeadSize bytes); none when they
// are fewer or announce more than kMaxHandoverSize.
std::optional<HandoverHead> read_handover_head(std::string_view bytes);
// A whole message: its head, then exactly the size it announces.
std::optional<Handover> read_handover(std::string_view message);

}  // namespace orbel::shell
