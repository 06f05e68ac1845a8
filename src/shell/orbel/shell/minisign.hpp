#pragma once
// Checks minisign signatures (Ed25519; the prehashed form and the legacy one,
// and the global signature over the trusted comment).

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orbel::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Takes the key as its key line, as the two-line key file, or as the base64
// text of that file.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

struct VerifiedSignature {
  std::string trusted_comment;
};

// `signature` is the signature file's text or the base64 text of it.
std::expected<VerifiedSignature, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                              std::string_view signature);

// Checks only that the trusted comment was signed with `key` (its global
// signature), without the data: what a signature says can be trusted before
// the data is fetched.
std::expected<VerifiedSignature, std::string> verify_trusted_comment(const MinisignKey& key,
                                                                     std::string_view signature);

}  // namespace orbel::shell
