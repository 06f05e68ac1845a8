// ftp_test and ftp_deploy against a real FTP server on 127.0.0.1, in plain
// FTP and in explicit FTPS.

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "orbel/core/settings.hpp"
#include "orbel/install/ftp_client.hpp"
#include "orbel/install/installed.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using ftp_test::FtpServerProcess;
using ftp_test::Json;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

// The install code that install_resource records and that most ftp_deploy calls name.
constexpr const char* kCode = "mymod_pack";

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
void make_certificate(const fs::path& cert, const fs::path& key) {
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A port nothing listens on.
int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Counts lines equal to `line` exactly, so a trailing "\r" is part of the line. For "A\nB\nA" and
// "A" it gives 2, and a last line without a newline still counts.
std::size_t count_lines(const std::string& log, const std::string& line) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < log.size()) {
    auto end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, end - at, line) == 0) ++n;
    at = end + 1;
  }
  return n;
}

class FtpDeploy : public ftp_test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The server serves remote_ as its root, with "resources" made ahead so the remote-directory
    // check can succeed.
    remote_ = app.scratch("server-root");
    fs::create_directories(remote_ / "resources");
    log_ = app.root() / "ftp-commands.log";
    cert_ = app.root() / "cert.pem";
    key_ = app.root() / "key.pem";
    make_certificate(cert_, key_);
    // The certificate path passed here is the one the client accepts; CertificateMustBeTrusted
    // replaces it with another to show a mismatch fails.
    orbel::set_ftp_limits({std::chrono::seconds(5), std::chrono::seconds(2), cert_.string()});
  }
  void TearDown() override {
    // Limits go back to their defaults so the next test does not inherit this fixture's
    // certificate.
    orbel::set_ftp_limits({});
    Sandbox::TearDown();
  }

  std::unique_ptr<FtpServerProcess> start(std::string mode, bool tls = false) {
    FtpServerProcess::Options o;
    o.mode = std::move(mode);
    o.root = remote_;
    o.log = log_;
    // Only TLS modes get the certificate and key; plain modes run without them.
    if (tls) {
      o.cert = cert_;
      o.key = key_;
    }
    return std::make_unique<FtpServerProcess>(o);
  }

  // The default password holds a space, a colon and an "@" to exercise login quoting;
  // TestTellsWhether… checks it never appears in the server log.
  std::string add_server(int port, bool secure, std::string password = "pa ss:w@rd",
                         std::string remote_dir = "/resources/", std::string server_cfg = "/server.cfg") {
    return saved_id({{"host", "127.0.0.1"},
                     {"port", port},
                     {"user", "deploy"},
                     {"password", password},
                     {"remote_dir", remote_dir},
                     {"server_cfg", server_cfg},
                     {"secure", secure}});
  }

  // A server resource installed under <game>/res: three files inside, one in
  // a sibling folder whose name merely starts the same, one outside.
  void install_resource(std::vector<std::string> resources = {"mymod", "chat2"}) {
    const fs::path game = app.scratch("game");
    target_ = game / "res";
    // Order matters: the first three entries lie inside target_ and are the files a deploy sends,
    // and tests index them by position. The manifest's length is given as 26 so its NUL, 0xff and
    // lone CR are kept. The sibling "res2" starts with the same letters as "res" but sits outside
    // target_.
    local_ = {
        {target_ / "mymod/fxmanifest.lua", std::string("fx_version 'cerulean'\r\n\0\xff\r", 26)},
        {target_ / "mymod/client/main.lua", "print('hi')\n"},
        {target_ / "mymod/data/space name #1.txt", "x"},
        {game / "res2/x.lua", "not ours"},
        {game / "server.cfg", "local"},
    };
    orbel::Installed r;
    r.code = kCode;
    r.title = "My mod";
    r.mode = "files";
    r.target_dir = target_.string();
    for (const auto& [path, bytes] : local_) {
      write_bytes(path, bytes);
      // Each file is recorded with its real size, taken from the bytes just written.
      r.files.push_back({path.string(), "", bytes.size()});
    }
    r.resources = std::move(resources);
    ASSERT_TRUE(orbel::record_installed(r));
  }

  // Empty when no connection reached the server, which is how RefusalsComeBeforeAnyConnection
  // shows nothing was sent.
  std::string log() { return fs::exists(log_) ? read_bytes(log_) : std::string(); }

  fs::path remote_;
  fs::path log_;
  fs::path cert_;
  fs::path key_;
  fs::path target_;
  std::vector<std::pair<fs::path, std::string>> local_;
};

class FtpLive : public FtpDeploy, public ::testing::WithParamInterface<bool> {
 protected:
  bool secure() const { return GetParam(); }
};

// The boolean parameter picks the mode, and instances are named "plain" and "tls".
INSTANTIATE_TEST_SUITE_P(Modes, FtpLive, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "tls" : "plain"; });

TEST_P(FtpLive, TestTellsWhetherTheResourcesFolderIsThere) {
  auto server = start(secure() ? "tls" : "plain", secure());
  const std::string there = add_server(server->port(), secure(), "pa ss:w@rd", "/resources");
  const std::string missing = add_server(server->port(), secure(), "pa ss:w@rd", "/nowhere");
  auto r = app.call("ftp_test", Json{{"id", there}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, (Json{{"ok", true}, {"remote_dir_ok", true}}));
  r = app.call("ftp_test", Json{{"id", missing}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, (Json{{"ok", true}, {"remote_dir_ok", false}}));
  const std::string commands = log();
  EXPECT_EQ(count_lines(commands, "CWD /resources"), 1u);
  EXPECT_EQ(count_lines(commands, "CWD /nowhere"), 1u);
  EXPECT_EQ(count_lines(commands, "TYPE I"), 2u);
  EXPECT_EQ(count_lines(commands, "QUIT"), 2u);
  EXPECT_EQ(count_lines(commands, "AUTH TLS"), secure() ? 2u : 0u);
  EXPECT_EQ(count_lines(commands, "PROT P"), secure() ? 2u : 0u);
  EXPECT_EQ(commands.find("pa ss"), std::string::npos);
}

TEST_P(FtpLive, DeploySendsTheTreeAndEnsuresTheResources) {
  auto server = start(secure() ? "tls" : "plain", secure());
  // "ensure mymod" is indented and ends in CR yet still counts as present. "start chat2" does not,
  // so only "ensure chat2" is added after the existing text.
  const std::string cfg = "endpoint_add_tcp \"0.0.0.0:30120\"\n  ensure mymod \r\nstart chat2\n";
  write_bytes(remote_ / "server.cfg", cfg);
  install_resource();
  const std::string id = add_server(server->port(), secure());

  auto r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  // A free map: keys in ascending order.
  const std::string sorted_answer = R"({"cfg_added":["ensure chat2"],"files":3,"remote_dir":"/resources/[orbel]"})";
  EXPECT_EQ(r->dump(), sorted_answer);

  // The remote tree holds exactly the files inside the install folder, byte
  // for byte.
  const fs::path base = remote_ / "resources/[orbel]";
  std::vector<std::string> remote_files;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    if (e.is_regular_file()) remote_files.push_back(fs::relative(e.path(), base).string());
  }
  std::ranges::sort(remote_files);
  EXPECT_EQ(remote_files, (std::vector<std::string>{"mymod/client/main.lua", "mymod/data/space name #1.txt",
                                                    "mymod/fxmanifest.lua"}));
  for (int i = 0; i < 3; ++i) {
    // The manifest holding NUL and 0xff must arrive byte for byte, which shows a binary transfer.
    EXPECT_EQ(read_bytes(base / fs::relative(local_[i].first, target_)), local_[i].second) << local_[i].first;
  }
  EXPECT_EQ(read_bytes(remote_ / "server.cfg"), cfg + "\r\nensure chat2\r\n");
  EXPECT_FALSE(fs::exists(remote_ / "server.cfg.orbel-upload"));

  // Each folder is asked for once, parents first.
  const std::string commands = log();
  for (const char* dir : {"/resources", "/resources/[orbel]", "/resources/[orbel]/mymod",
                          "/resources/[orbel]/mymod/client", "/resources/[orbel]/mymod/data"}) {
    EXPECT_EQ(count_lines(commands, std::string("MKD ") + dir), 1u) << dir;
  }
  // "/resources" is created before its child; the "\n" in each search keeps one path from matching
  // the start of a longer one.
  EXPECT_LT(commands.find("MKD /resources\n"), commands.find("MKD /resources/[orbel]\n"));
  EXPECT_EQ(count_lines(commands, "STOR /resources/[orbel]/mymod/data/space name #1.txt"), 1u);

  const auto events = app.events.payloads("orbel://ftp");
  ASSERT_EQ(events.size(), 3u);
  // One progress event per uploaded file, with done counting 1, 2, 3 out of a total of 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i], (Json{{"code", kCode}, {"done", i + 1}, {"total", 3}}));

  // Again: the lines are there now, so the configuration is read, not written.
  r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ((*r)["cfg_added"], Json::array());
  EXPECT_EQ(read_bytes(remote_ / "server.cfg"), cfg + "\r\nensure chat2\r\n");
  // The log keeps both runs. One STOR of the upload name means only the first run wrote
  // server.cfg; two RETRs mean both runs read it.
  EXPECT_EQ(count_lines(log(), "STOR /server.cfg.orbel-upload"), 1u);
  EXPECT_EQ(count_lines(log(), "RETR /server.cfg"), 2u);
}

TEST_P(FtpLive, WrongPasswordIsALoginError) {
  auto server = start(secure() ? "tls" : "plain", secure());
  const std::string id = add_server(server->port(), secure(), "wrong");
  auto r = app.call("ftp_test", Json{{"id", id}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (Json{{"code", "ftp_login"}, {"message", "Connexion refusée : identifiant ou mot de passe incorrect"}}));
}

TEST_F(FtpDeploy, MissingConfigurationIsCreatedWithOurLines) {
  auto server = start("plain");
  install_resource({"mymod"});
  const std::string id = add_server(server->port(), false, "pa ss:w@rd", "resources");
  auto r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  // remote_dir without a leading slash is accepted; the missing server.cfg is created holding only
  // the added line.
  EXPECT_EQ((*r)["cfg_added"], Json::array({"ensure mymod"}));
  EXPECT_EQ(read_bytes(remote_ / "server.cfg"), "\r\nensure mymod\r\n");
}

TEST_F(FtpDeploy, NoConfigurationFileNamedMeansNoneIsTouched) {
  auto server = start("plain");
  install_resource({"mymod"});
  const std::string id = add_server(server->port(), false, "pa ss:w@rd", "/resources", "");
  auto r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ((*r)["cfg_added"], Json::array());
  // An empty server_cfg means the configuration is neither read nor created.
  EXPECT_EQ(log().find("RETR"), std::string::npos);
  EXPECT_FALSE(fs::exists(remote_ / "server.cfg"));
}

// A configuration that cannot be read for another reason than its absence
// must not be replaced by a file holding only our lines.
TEST_F(FtpDeploy, UnreadableConfigurationStopsTheDeployment) {
  // In this mode the server refuses RETR while the file exists, so the deployment stops with code
  // "ftp" instead of writing over it.
  auto server = start("fail-retr");
  const std::string cfg = "sv_hostname \"mine\"\nensure basic\n";
  write_bytes(remote_ / "server.cfg", cfg);
  install_resource();
  const std::string id = add_server(server->port(), false);
  auto r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : le serveur a refusé l'opération"}}));
  EXPECT_EQ(read_bytes(remote_ / "server.cfg"), cfg);
  EXPECT_EQ(log().find("STOR /server.cfg"), std::string::npos);
  // The resource itself went up before.
  EXPECT_TRUE(fs::exists(remote_ / "resources/[orbel]/mymod/fxmanifest.lua"));
}

// A passive reply naming another address must not move the data connection:
// it goes to the host of the control connection.
TEST_F(FtpDeploy, PassiveReplyAddressIsNotFollowed) {
  FtpServerProcess::Options o;
  o.root = remote_;
  o.log = log_;
  o.masquerade = "127.0.0.2";  // nothing listens there
  o.no_epsv = true;
  FtpServerProcess server(o);
  install_resource({"mymod"});
  const std::string id = add_server(server.port(), false);
  auto r = app.call("ftp_deploy", Json{{"id", id}, {"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_GE(count_lines(log(), "PASV"), 1u);
  EXPECT_EQ(read_bytes(remote_ / "resources/[orbel]/mymod/client/main.lua"), "print('hi')\n");
}

TEST_F(FtpDeploy, CertificateMustBeTrusted) {
  auto server = start("tls", true);
  const fs::path other_cert = app.root() / "other.pem";
  make_certificate(other_cert, app.root() / "other-key.pem");
  // The client now accepts only a different certificate, so the server's own certificate fails
  // verification and no USER is sent.
  orbel::set_ftp_limits({std::chrono::seconds(5), std::chrono::seconds(2), other_cert.string()});
  const std::string id = add_server(server->port(), true);
  auto r = app.call("ftp_test", Json{{"id", id}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : échec de la connexion sécurisée (TLS)"}}));
  EXPECT_EQ(log().find("USER"), std::string::npos) << "no credentials over an unverified channel";
}

// FTPS ticked for a server that only speaks plain FTP: refused before any
// credentials go out, and said in French.
TEST_F(FtpDeploy, SecureAskedOfAPlainServerIsATlsFailure) {
  auto server = start("plain");
  // The server is plain, but the saved entry asks for FTPS; the call fails with the TLS message
  // and no USER line is logged.
  auto r = app.call("ftp_test", Json{{"id", add_server(server->port(), true)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : échec de la connexion sécurisée (TLS)"}}));
  EXPECT_EQ(log().find("USER"), std::string::npos);
}

TEST_F(FtpDeploy, UnreachableAndStalledServersFail) {
  // Nothing listens: the user reads French, not curl's "Failed to connect".
  const std::string refused = add_server(closed_port(), false);
  auto r = app.call("ftp_test", Json{{"id", refused}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : connexion refusée par le serveur"}}));

  // A host that cannot be a host name, kept by a settings file from before
  // ftp_save checked hosts.
  const std::string bad = saved_id({{"host", "placeholder.example"}, {"port", 21}});
  orbel::Settings settings = orbel::load_settings();
  for (auto& server : settings.ftp_servers) {
    // Edited in the settings file directly, so the host skips the checks ftp_save would apply.
    if (server.id == bad) server.host = "bad host";
  }
  ASSERT_TRUE(orbel::save_settings(settings));
  r = app.call("ftp_test", Json{{"id", bad}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Adresse introuvable : adresse invalide"}}));

  // Says nothing after accepting the connection.
  {
    auto server = start("stall-greeting");
    r = app.call("ftp_test", Json{{"id", add_server(server->port(), false)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : délai d'attente dépassé"}}));
  }
  // Stops reading in the middle of an upload.
  {
    auto server = start("stall-data");
    install_resource({"mymod"});
    // 32 shifted left by 20 is 33,554,432 bytes, enough for the server to stop reading partway
    // through. The first file never completes, so no progress event is sent.
    write_bytes(local_[0].first, std::string(32u << 20, 'z'));
    r = app.call("ftp_deploy", Json{{"id", add_server(server->port(), false)}, {"code", kCode}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (Json{{"code", "ftp"}, {"message", "Serveur FTP : délai d'attente dépassé"}}));
    EXPECT_TRUE(app.events.payloads("orbel://ftp").empty());
  }
}

TEST_F(FtpDeploy, RefusalsComeBeforeAnyConnection) {
  auto server = start("plain");
  install_resource();
  const std::string id = add_server(server->port(), false);

  // A project that is no server resource.
  orbel::Installed plain;
  plain.code = "plain_mod";
  plain.target_dir = target_.string();
  plain.files.push_back({(target_ / "mymod/fxmanifest.lua").string(), "", 1});
  ASSERT_TRUE(orbel::record_installed(plain));

  // An unknown server with a real code gives not_found, while an unknown server with the
  // non-resource plain_mod gives bad_request, so the resource check comes before the server
  // lookup.
  EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", "nobody"}, {"code", kCode}})), "not_found");
  EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", id}, {"code", "not_there"}})), "not_installed");
  EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", "nobody"}, {"code", "plain_mod"}})), "bad_request");
  EXPECT_EQ(code_of(app.call("ftp_test", Json{{"id", "nobody"}})), "not_found");

  // Control characters in anything that would reach a command.
  const std::string evil_dir = add_server(server->port(), false, "pa ss:w@rd", "/resources\r\nDELE /server.cfg");
  const std::string evil_cfg = add_server(server->port(), false, "pa ss:w@rd", "/resources", "/server.cfg\nDELE x");
  const std::string evil_password = add_server(server->port(), false, "pw\r\nDELE /server.cfg");
  const std::string evil_user = saved_id({{"host", "127.0.0.1"}, {"port", server->port()}, {"user", "a\rb"}});
  for (const auto& bad : {evil_dir, evil_cfg, evil_password, evil_user}) {
    EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", bad}, {"code", kCode}})), "bad_request");
  }
  EXPECT_EQ(code_of(app.call("ftp_test", Json{{"id", evil_dir}})), "bad_request");

  // A resource name or an installed file name that would do the same.
  orbel::Installed evil;
  evil.code = "evil_name";
  evil.target_dir = target_.string();
  // A CR-LF in an installed file's name would reach a STOR command the same way.
  evil.files.push_back({(target_ / "a\r\nDELE b").string(), "", 1});
  evil.resources = {"mymod"};
  ASSERT_TRUE(orbel::record_installed(evil));
  EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", id}, {"code", "evil_name"}})), "bad_request");
  evil.code = "evil_line";
  evil.files.clear();
  // A newline in a resource name would add an extra line to server.cfg.
  evil.resources = {"mymod\nexec evil.cfg"};
  ASSERT_TRUE(orbel::record_installed(evil));
  EXPECT_EQ(code_of(app.call("ftp_deploy", Json{{"id", id}, {"code", "evil_line"}})), "bad_request");

  EXPECT_EQ(log(), "") << "nothing was sent to the server";
}

// Two projects sent to one server at the same moment (two pages, or a
// double click): each reads server.cfg, adds its line and replaces the file,
// so they must not overlap. The server answers RETR late, which without the
// lock lets both read the file before either writes it.
TEST_F(FtpDeploy, DeploymentsToOneServerRunOneAfterTheOther) {
  // In this mode the server answers RETR late, widening the window in which two deployments could
  // both read the old server.cfg.
  auto server = start("slow-retr");
  const std::string cfg = "sv_hostname \"mine\"\n";
  write_bytes(remote_ / "server.cfg", cfg);
  for (const std::string name : {"alpha", "bravo"}) {
    const fs::path dir = app.scratch("game-" + name) / "res";
    const fs::path file = dir / name / "fxmanifest.lua";
    write_bytes(file, "fx_version 'cerulean'\n");
    orbel::Installed r;
    r.code = name + "_pack";
    r.title = name;
    r.mode = "files";
    r.target_dir = dir.string();
    r.files.push_back({file.string(), "", 22});
    r.resources = {name};
    ASSERT_TRUE(orbel::record_installed(r));
  }
  const std::string id = add_server(server->port(), false);

  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<orbel::testing::CallResult> done;
  };
  // Held by shared_ptr and captured by each callback, so the mutex and vector stay alive if an
  // ASSERT returns early while a callback is still pending.
  auto slot = std::make_shared<Slot>();
  for (const char* code : {"alpha_pack", "bravo_pack"}) {
    app.dispatcher.invoke("ftp_deploy", Json{{"id", id}, {"code", code}}, [slot](orbel::Outcome o) {
      std::lock_guard g(slot->mu);
      slot->done.push_back(orbel::testing::json_result(std::move(o)));
      slot->cv.notify_all();
    });
  }
  std::unique_lock lock(slot->mu);
  ASSERT_TRUE(slot->cv.wait_for(lock, std::chrono::seconds(30), [&] { return slot->done.size() == 2; }));
  for (const auto& r : slot->done) ASSERT_TRUE(r) << r.error().dump();

  const std::string after = read_bytes(remote_ / "server.cfg");
  // Each project's line appears exactly once, with "\r" from the CRLF ending, and the original
  // text is still the prefix.
  EXPECT_EQ(count_lines(after, "ensure alpha\r"), 1u) << after;
  EXPECT_EQ(count_lines(after, "ensure bravo\r"), 1u) << after;
  EXPECT_TRUE(after.starts_with(cfg)) << after;
  EXPECT_TRUE(fs::exists(remote_ / "resources/[orbel]/alpha/fxmanifest.lua"));
  EXPECT_TRUE(fs::exists(remote_ / "resources/[orbel]/bravo/fxmanifest.lua"));
  EXPECT_FALSE(fs::exists(remote_ / "server.cfg.orbel-upload"));
}

TEST_F(FtpDeploy, LocalFileThatIsGoneEndsTheDeployment) {
  auto server = start("plain");
  install_resource({"mymod"});
  // The second local file is removed after it was recorded as installed.
  fs::remove(local_[1].first);
  auto r = app.call("ftp_deploy", Json{{"id", add_server(server->port(), false)}, {"code", kCode}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["code"], "io");
  // The first file went up, then reading the missing file failed with io; server.cfg is never
  // created because the configuration step comes after the files.
  EXPECT_EQ(app.events.payloads("orbel://ftp").size(), 1u) << "the first file went up";
  EXPECT_FALSE(fs::exists(remote_ / "server.cfg"));
}

}  // namespace
