#include "orbel/shell/update_feed.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orbel/base/json.hpp"
#include "orbel/shell/minisign.hpp"

namespace orbel::shell {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || s.size() > 18 || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  return std::stoull(std::string(s));
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text, pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  while (!pre.empty()) {
    auto dot = pre.find('.');
    auto id = pre.substr(0, dot);
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

int cmp(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct FileSink {
  std::FILE* file;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  const DownloadProgress* progress;
};

size_t to_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t len = size * n;
  if (std::fwrite(data, 1, len, sink->file) != len) return 0;
  sink->received += len;
  if (sink->progress && *sink->progress) (*sink->progress)(sink->received, sink->total);
  return len;
}

void common_options(CURL* curl, const FeedSettings& settings) {
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!settings.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
}

std::string network_text(CURLcode code) {
  return std::string("Le serveur de mise à jour ne répond pas : ") + curl_easy_strerror(code);
}

}  // namespace

std::string feed_address(const FeedSettings& settings) {
  std::string url = settings.endpoint;
  replace_all(url, "{{target}}", settings.target);
  replace_all(url, "{{arch}}", settings.arch);
  replace_all(url, "{{current_version}}", settings.current_version);
  return url;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A pre-release ranks below its release.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    const auto& p = x->pre[i];
    const auto& q = y->pre[i];
    const bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      if (int c = p.compare(q)) return c < 0 ? -1 : 1;
    } else if (pn != qn) {
      return pn ? -1 : 1;
    } else if (int c = p.compare(q)) {
      return c < 0 ? -1 : 1;
    }
  }
  return cmp(x->pre.size(), y->pre.size());
}

std::expected<std::optional<UpdateOffer>, std::string> check_feed(const FeedSettings& settings) {
  if (settings.public_key.empty()) return std::nullopt;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected("client HTTP indisponible");
  std::string body;
  const std::string url = feed_address(settings);
  common_options(curl, settings);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1 << 20));
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return std::unexpected(network_text(code));
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected("Le serveur de mise à jour a répondu " + std::to_string(status) + ".");

  auto json = parse_json(body);
  const auto bad = std::unexpected(std::string("Réponse du serveur de mise à jour illisible."));
  if (!json || !json->is_object()) return bad;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json->find(key);
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text("version"), address = text("url"), signature = text("signature");
  if (!version || !address || !signature || address->empty() || signature->empty()) return bad;
  auto newer = compare_versions(*version, settings.current_version);
  if (!newer) return bad;
  if (*newer <= 0) return std::nullopt;
  UpdateOffer offer;
  offer.version = *version;
  if (!offer.version.empty() && (offer.version.front() == 'v' || offer.version.front() == 'V')) offer.version.erase(0, 1);
  offer.date = text("pub_date").value_or("");
  offer.notes = text("notes").value_or("");
  offer.url = *address;
  offer.signature = *signature;
  return offer;
}

std::expected<void, std::string> download_and_install(const FeedSettings& settings, const UpdateOffer& offer,
                                                      const std::filesystem::path& program,
                                                      const DownloadProgress& progress) {
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return std::unexpected("Clé de mise à jour illisible.");
  const std::filesystem::path part = program.string() + ".update";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return std::unexpected("Impossible d'écrire la mise à jour : " + std::string(std::strerror(errno)));
  auto discard = [&](std::string why) -> std::expected<void, std::string> {
    std::error_code ec;
    std::filesystem::remove(part, ec);
    return std::unexpected(std::move(why));
  };

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    std::fclose(file);
    return discard("client HTTP indisponible");
  }
  FileSink sink{file, 0, std::nullopt, &progress};
  common_options(curl, settings);
  curl_easy_setopt(curl, CURLOPT_URL, offer.url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  const bool written = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  std::fclose(file);
  if (code != CURLE_OK) return discard(network_text(code));
  if (!written) return discard("Impossible d'écrire la mise à jour.");

  std::ifstream in(part, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return discard("Impossible de relire la mise à jour.");
  auto verified = verify_minisign(*key, bytes.str(), offer.signature);
  if (!verified) return discard("Mise à jour refusée : " + verified.error() + ".");

  if (::chmod(part.c_str(), 0755) != 0 || ::rename(part.c_str(), program.c_str()) != 0) {
    return discard("Impossible d'installer la mise à jour : " + std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace orbel::shell
