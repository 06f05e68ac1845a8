/*
 * Fetches, verifies and installs the program's own updates through libcurl. check_feed and
 * download_and_install both run their transfer through perform, which follows each redirect itself
 * after secure_address approves the new address. A Sink restarts on each hop and stops the
 * transfer past its byte limit. check_feed parses the JSON feed, offers only a version newer than
 * the running one, and requires the signature's trusted comment to carry that version.
 * download_and_install writes "<program>.update", checks the full signature and signed version
 * again, then renames the file over `program`; any failure deletes the file.
 */
#include "orbel/shell/update_feed.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orbel/base/json.hpp"
#include "orbel/shell/minisign.hpp"

namespace orbel::shell {
namespace {

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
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

// Rejects empty text, non-digits and leading zeros ("01"); the 18-digit cap keeps the value below
// 10^18, so stoull never overflows.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || s.size() > 18 || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  return std::stoull(std::string(s));
}

// Accepts an optional leading v or V, drops build metadata after '+', and splits the pre-release
// off at the first '-'. For "v1.2.3-rc.1+b5": the core gives 1, 2, 3 and the pre-release gives
// {"rc", "1"}.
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
  // Empty identifiers are refused, so "1.0.0-a..b" and "1.0.0-a." both fail; identifiers are
  // otherwise kept as text.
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

// Caps: 1 MiB for the feed answer, 1 GiB for a package's declared size, five redirects per
// transfer.
constexpr std::uint64_t kMaxFeedAnswer = 1 << 20;
constexpr std::uint64_t kMaxPackage = std::uint64_t{1} << 30;
constexpr int kMaxRedirects = 5;

// Where a transfer's bytes go: a text or a file, never more than `limit`.
struct Sink {
  std::string* text = nullptr;
  std::FILE* file = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  bool over = false;
  std::optional<std::uint64_t> total;
  const DownloadProgress* progress = nullptr;

  // Each redirect starts the answer over.
  bool restart() {
    // A redirect's body was already stored, so the text is cleared and the file rewound and
    // truncated; false only when the file cannot be reset.
    received = 0;
    over = false;
    if (text != nullptr) text->clear();
    if (file != nullptr) return std::fseek(file, 0, SEEK_SET) == 0 && ::ftruncate(fileno(file), 0) == 0;
    return true;
  }
};

// Returning anything but `len` makes libcurl abort with a write error; `over` lets perform tell
// the limit from a failed write. With limit 100 and 90 received, a 20-byte chunk sets `over` and
// none of it is kept.
size_t to_sink(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (sink->received + len > sink->limit) {
    sink->over = true;
    return 0;  // stops the transfer
  }
  if (sink->text != nullptr) sink->text->append(data, len);
  if (sink->file != nullptr && std::fwrite(data, 1, len, sink->file) != len) return 0;
  sink->received += len;
  if (sink->progress && *sink->progress) (*sink->progress)(sink->received, sink->total);
  return len;
}

void common_options(CURL* curl, const FeedSettings& settings, Sink& sink) {
  // Redirects are followed by `perform`, which checks each address first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Only http and https reach libcurl at all; secure_address further limits http to loopback
  // hosts.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // A server announcing a larger Content-Length is refused before the body arrives, as
  // CURLE_FILESIZE_EXCEEDED.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  if (!settings.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
}

std::string network_text(CURLcode code) {
  return std::string("Le serveur de mise à jour ne répond pas : ") + curl_easy_strerror(code);
}

bool loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The feed and the package come over https only; plain http is allowed to
// this machine alone (the tests' sites).
bool secure_address(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view s = scheme;
    ok = s == "https" || (s == "http" && loopback_host(host));
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return ok;
}

// Fetches `url` into the sink, following up to five redirects, each to a
// secure address; the final HTTP status.
std::expected<long, std::string> perform(CURL* curl, std::string url, Sink& sink) {
  // hop runs from 0 to 5: the first request plus at most five redirects, each address checked
  // before it is fetched.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!secure_address(url)) return std::unexpected("Mise à jour refusée : adresse non sécurisée (" + url + ").");
    if (!sink.restart())
      return std::unexpected("Impossible d'écrire la mise à jour : " + std::string(std::strerror(errno)));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(curl);
    // `over` is tested before the code because a stop in to_sink surfaces as a write error.
    if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected("Mise à jour refusée : la réponse dépasse la taille annoncée (" +
                             std::to_string(sink.limit) + " octets).");
    }
    if (code != CURLE_OK) return std::unexpected(network_text(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    // A 3xx with no Location is returned as its status, and the callers then refuse it because
    // they accept only 200 (and 204 for the feed).
    if (status < 300 || status >= 400 || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
        next == nullptr) {
      return status;
    }
    url = next;
  }
  return std::unexpected(std::string("Le serveur de mise à jour redirige trop de fois."));
}

// Owns one easy handle; curl_easy_init may return null, which the callers check before use.
struct Easy {
  CURL* curl = curl_easy_init();
  ~Easy() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

}  // namespace

// Fills each placeholder everywhere it occurs: "{{target}}-{{arch}}" with the defaults gives
// "linux-x86_64".
std::string feed_address(const FeedSettings& settings) {
  std::string url = settings.endpoint;
  replace_all(url, "{{target}}", settings.target);
  replace_all(url, "{{arch}}", settings.arch);
  replace_all(url, "{{current_version}}", settings.current_version);
  return url;
}

// Semantic-version precedence; build metadata is already dropped, so "1.0.0+a" equals "1.0.0+b".
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A pre-release ranks below its release.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  // Numeric identifiers compare by digit count, then by text, and rank below alphanumeric ones:
  // "rc.2" < "rc.10" because 1 digit < 2. When all shared identifiers match, the shorter list
  // ranks lower, so "1.0.0-alpha" < "1.0.0-alpha.1".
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

// Walks the tab-separated fields and takes the text after "version:"; a second such field rejects
// the comment.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  std::optional<std::string> found;
  for (;;) {
    const auto tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with("version:")) {
      if (found) return std::nullopt;  // twice: which one is meant?
      found = std::string(field.substr(8));
    }
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  // Comparing with "0.0.0" only tests that the text parses; text that parses is non-empty, so
  // front() below is valid.
  if (!found || !compare_versions(*found, "0.0.0")) return std::nullopt;
  if (found->front() == 'v' || found->front() == 'V') found->erase(0, 1);
  return found;
}

namespace {

// The version that the signature covers, when it may replace `current`.
std::expected<std::string, std::string> version_to_install(const std::string& comment, const std::string& current) {
  auto version = signed_version(comment);
  if (!version) return std::unexpected(std::string("Mise à jour refusée : la signature ne porte pas de version."));
  // value_or(0) treats a running version that does not parse as "not newer", so the update is
  // refused.
  if (compare_versions(*version, current).value_or(0) <= 0) {
    return std::unexpected("Mise à jour refusée : la version signée " + *version +
                           " n'est pas plus récente que la version " + current + " installée.");
  }
  return *version;
}

}  // namespace

std::expected<std::optional<UpdateOffer>, std::string> check_feed(const FeedSettings& settings) {
  if (settings.public_key.empty()) return std::nullopt;
  Easy easy;
  if (easy.curl == nullptr) return std::unexpected("client HTTP indisponible");
  std::string body;
  Sink sink;
  sink.text = &body;
  sink.limit = kMaxFeedAnswer;
  common_options(easy.curl, settings, sink);
  curl_easy_setopt(easy.curl, CURLOPT_TIMEOUT, 30L);
  auto status = perform(easy.curl, feed_address(settings), sink);
  if (!status) return std::unexpected(status.error());
  if (*status == 204) return std::nullopt;
  if (*status != 200) return std::unexpected("Le serveur de mise à jour a répondu " + std::to_string(*status) + ".");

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
  // size must be an unsigned JSON integer from 1 to kMaxPackage; it later caps the download.
  auto size = json->find("size");
  if (size == json->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > kMaxPackage) {
    return bad;
  }
  auto newer = compare_versions(*version, settings.current_version);
  if (!newer) return bad;
  // A feed version that is not newer than the running one gives no offer, not an error.
  if (*newer <= 0) return std::nullopt;

  // What is offered is what the key signed, not what the feed says.
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return std::unexpected("Clé de mise à jour illisible.");
  // Only the global signature over the trusted comment is checked here; the package bytes are
  // verified after the download.
  auto comment = verify_trusted_comment(*key, *signature);
  if (!comment) return std::unexpected("Mise à jour refusée : " + comment.error() + ".");
  auto signed_as = version_to_install(comment->trusted_comment, settings.current_version);
  if (!signed_as) return std::unexpected(signed_as.error());
  // Equality is by precedence, so build metadata may differ; the offer keeps the signed text, not
  // the feed's.
  if (compare_versions(*signed_as, *version) != 0) {
    return std::unexpected("Mise à jour refusée : le serveur annonce la version " + *version +
                           " mais la signature porte la version " + *signed_as + ".");
  }
  UpdateOffer offer;
  offer.version = *signed_as;
  offer.date = text("pub_date").value_or("");
  offer.notes = text("notes").value_or("");
  offer.url = *address;
  offer.signature = *signature;
  offer.size = size->get<std::uint64_t>();
  return offer;
}

std::expected<void, std::string> download_and_install(const FeedSettings& settings, const UpdateOffer& offer,
                                                      const std::filesystem::path& program,
                                                      const DownloadProgress& progress) {
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return std::unexpected("Clé de mise à jour illisible.");
  // Written in program's own folder so the final rename stays on one filesystem; "wb" truncates a
  // file left by an earlier attempt.
  const std::filesystem::path part = program.string() + ".update";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr)
    return std::unexpected("Impossible d'écrire la mise à jour : " + std::string(std::strerror(errno)));
  // Every failure once the file exists goes through discard, which deletes the partial package.
  auto discard = [&](std::string why) -> std::expected<void, std::string> {
    std::error_code ec;
    std::filesystem::remove(part, ec);
    return std::unexpected(std::move(why));
  };

  std::expected<long, std::string> status = std::unexpected(std::string("client HTTP indisponible"));
  {
    Easy easy;
    if (easy.curl != nullptr) {
      Sink sink;
      sink.file = file;
      // The offered size is both the hard limit and the total passed to the progress callback.
      sink.limit = offer.size;
      sink.total = offer.size;
      sink.progress = &progress;
      common_options(easy.curl, settings, sink);
      // Aborts when less than 1 byte per second arrives for 60 seconds; the package has no overall
      // timeout.
      curl_easy_setopt(easy.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy.curl, CURLOPT_LOW_SPEED_TIME, 60L);
      status = perform(easy.curl, offer.url, sink);
    }
  }
  // Flushed and synced before closing so the bytes are on disk before any rename; computed before
  // the status checks so the file is closed on every path.
  const bool written = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
  std::fclose(file);
  if (!status) return discard(status.error());
  if (*status != 200) return discard("Le serveur de mise à jour a répondu " + std::to_string(*status) + ".");
  if (!written) return discard("Impossible d'écrire la mise à jour.");

  // The whole package, up to its declared size, is read back into memory for the signature check.
  std::ifstream in(part, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return discard("Impossible de relire la mise à jour.");
  auto verified = verify_minisign(*key, bytes.str(), offer.signature);
  if (!verified) return discard("Mise à jour refusée : " + verified.error() + ".");
  // Now that the data is verified, this checks again that the signed version is newer than the
  // running one and equal to the offered one.
  auto signed_as = version_to_install(verified->trusted_comment, settings.current_version);
  if (!signed_as) return discard(signed_as.error());
  if (compare_versions(*signed_as, offer.version) != 0) {
    return discard("Mise à jour refusée : la signature porte la version " + *signed_as + ", pas la version " +
                   offer.version + " proposée.");
  }

  // Sets mode 0755, then rename replaces `program` in one step; when either fails, `program` stays
  // as it was and the package is deleted.
  if (::chmod(part.c_str(), 0755) != 0 || ::rename(part.c_str(), program.c_str()) != 0) {
    return discard("Impossible d'installer la mise à jour : " + std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace orbel::shell
