// ftp_deploy: sends an installed server resource to a saved FTP server and
// adds its "ensure" lines to the server's configuration file.

#include "orbel/install/ftp_deploy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "orbel/base/unique_fd.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/ftp_client.hpp"
#include "orbel/install/ftp_servers.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/install/journal.hpp"
#include "orbel/install/server_cfg.hpp"

namespace orbel {
namespace fs = std::filesystem;

std::string ftp_remote_base(std::string_view remote_dir) {
  while (remote_dir.ends_with('/')) remote_dir.remove_suffix(1);
  std::string base = std::string(remote_dir) + "/[orbel]";
  if (!base.starts_with('/')) base.insert(0, "/");
  return base;
}

namespace {

// The part of `file` below `folder`, one text per component; none when the
// file does not lie inside it or the way there is not plain ("." or "..").
std::optional<std::vector<std::string>> relative_components(const fs::path& folder, const fs::path& file) {
  if (folder.empty()) return std::nullopt;
  std::vector<std::string> base;
  for (const auto& c : folder) {
    if (!c.empty()) base.push_back(c.string());
  }
  std::vector<std::string> all;
  for (const auto& c : file) {
    if (!c.empty()) all.push_back(c.string());
  }
  if (all.size() <= base.size() || !std::equal(base.begin(), base.end(), all.begin())) return std::nullopt;
  std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(base.size()), all.end());
  for (const auto& c : rest) {
    if (c == "." || c == "..") return std::nullopt;
  }
  return rest;
}

// Deployments to one server run one after the other: each reads the
// server's configuration, adds its lines and replaces it through the same
// temporary file, so two at once would lose a line or tear the file.
// Different servers still deploy at the same time.
std::mutex& deploy_mutex(const std::string& id) {
  static std::mutex table_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_mu);
  auto& slot = table[id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

struct PlannedUpload {
  std::string local;
  std::string remote;
};

CommandResult ftp_deploy(App& app, const Args& args) {
  recover_if_idle(app);
  const std::string& code = args.text("code");
  const auto list = load_installed();
  auto record = std::ranges::find_if(list, [&](const Installed& r) { return r.code == code; });
  if (record == list.end())
    return std::unexpected(command_error(err::not_installed, "Installe d'abord ce projet sur ton PC."));
  if (record->resources.empty()) {
    return std::unexpected(
        command_error(err::bad_request, "Seules les ressources de serveur FiveM / RedM peuvent être envoyées."));
  }
  auto found = find_ftp_server(args.text("id"));
  if (!found) return std::unexpected(found.error());
  const FtpServer& server = found->server;

  const std::string base = ftp_remote_base(server.remote_dir);
  std::vector<PlannedUpload> plan;
  for (const auto& f : record->files) {
    auto rel = relative_components(fs::path(record->target_dir), fs::path(f.path));
    if (!rel) continue;
    std::string remote = base;
    for (auto part : *rel) {
      std::ranges::replace(part, '\\', '/');
      remote += "/" + part;
    }
    plan.push_back({f.path, std::move(remote)});
  }

  // Everything that would reach a command (or a line of the server's
  // configuration) is checked before anything is sent.
  std::vector<std::string_view> texts{base, server.server_cfg};
  for (const auto& p : plan) texts.push_back(p.remote);
  for (const auto& r : record->resources) texts.push_back(r);
  if (auto refused = ftp_refuse_controls(texts)) return std::unexpected(*refused);

  std::lock_guard one_at_a_time(deploy_mutex(server.id));
  auto conn = ftp_connect(server, found->password);
  if (!conn) return std::unexpected(conn.error());

  std::set<std::string> made;
  const auto total = static_cast<std::int64_t>(plan.size());
  std::int64_t done = 0;
  for (const auto& p : plan) {
    std::vector<std::string> mkd;
    const std::string parent = p.remote.substr(0, p.remote.rfind('/'));
    for (std::size_t at = parent.find('/', 1);; at = parent.find('/', at + 1)) {
      const std::string prefix = parent.substr(0, at);
      if (made.insert(prefix).second) mkd.push_back("MKD " + prefix);
      if (at == std::string::npos) break;
    }
    auto file = open_fd(p.local, O_RDONLY);
    if (!file) return std::unexpected(io_error(file.error()));
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return std::unexpected(io_error(errno_code()));
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(std::make_error_code(std::errc::is_a_directory)));
    if (auto sent = conn->upload(p.remote, file->get(), static_cast<std::uint64_t>(st.st_size), mkd); !sent) {
      return std::unexpected(sent.error());
    }
    ++done;
    Json event = Json::object();
    event["code"] = code;
    event["done"] = done;
    event["total"] = total;
    (void)emit_event(app, "orbel://ftp", event);
  }

  Json added = Json::array();
  if (!server.server_cfg.empty()) {
    // Only a missing file starts from nothing: any other failure would
    // replace the server's whole configuration with our few lines.
    auto current = conn->download(server.server_cfg);
    if (!current) return std::unexpected(current.error());
    auto edited = add_ensure_lines(current->value_or(""), record->resources);
    if (!edited.added.empty()) {
      if (auto sent = conn->replace(server.server_cfg, edited.content); !sent) return std::unexpected(sent.error());
    }
    for (auto& line : edited.added) added.push_back(std::move(line));
  }
  conn->close();

  Json answer = Json::object();
  answer["cfg_added"] = std::move(added);
  answer["files"] = total;
  answer["remote_dir"] = base;
  return sorted(answer);
}

ORBEL_COMMAND("ftp_deploy", ftp_deploy);

}  // namespace
}  // namespace orbel
