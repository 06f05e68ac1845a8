#pragma once
// The program's own update: the maker's feed, the signed package, and putting
// the verified package in place of the running program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::shell {

struct FeedSettings {
  // With "{{target}}", "{{arch}}" and "{{current_version}}" to fill.
  std::string endpoint;
  std::string public_key;  // empty: the updater offers nothing
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string user_agent;
};

struct UpdateOffer {
  std::string version;  // the one the signature's trusted comment carries
  std::string date;
  std::string notes;
  std::string url;
  std::string signature;
  std::uint64_t size = 0;  // declared by the feed; the download stops past it
};

std::string feed_address(const FeedSettings& settings);

// -1, 0 or 1; nothing when either text is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The version field of a package signature's trusted comment: tab-separated
// "name:value" fields of which exactly one is "version:<semantic version>"
// (for example "timestamp:1767225600\tfile:orbel-launcher\tversion:0.9.0").
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Asks the feed (over https, or http to this machine; redirects likewise).
// No key, "204 No Content", or a claimed version that is not newer than the
// running one: no offer. A newer claim is offered only when the signature's
// trusted comment, checked with the key, carries that same version. Anything
// else is an error (French text for the page).
std::expected<std::optional<UpdateOffer>, std::string> check_feed(const FeedSettings& settings);

using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Downloads the package next to `program` (stopping past the declared size)
// and checks its signature against the key and the signed version against the
// offer and the running version; on success the verified file replaces
// `program` (same folder, one rename, executable bits set). A package that
// fails is deleted and `program` stays untouched.
std::expected<void, std::string> download_and_install(const FeedSettings& settings, const UpdateOffer& offer,
                                                      const std::filesystem::path& program,
                                                      const DownloadProgress& progress = {});

}  // namespace orbel::shell
