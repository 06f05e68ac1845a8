/*
 * Tests download_archive against a local test site. Each test registers the site's replies for the
 * project route and may plant a partial or cached archive. It then calls download through the
 * fixture and checks three things: the path or CommandError returned, the requests the site saw
 * (query, bearer, Range, Accept headers), and the progress events the app recorded. SetUp connects
 * the app to the site with a three-second speed-floor window, and a test may reconnect with
 * another window. Files live at the cached and partial archive paths for code "abcd" and a
 * version, by default 7.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "download_fixture.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/install/download.hpp"

namespace orbel::testing {
namespace {

using namespace std::chrono_literals;

// The site answers on the project route containing this code, and the progress events carry the
// code as "code".
constexpr std::string_view kCode = "abcd";
constexpr std::string_view kRoute = "projects/abcd/download";

// Upper-cases ASCII letters only, leaving every other byte as it is. The tests use it to show that
// hex hashes are compared regardless of case.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

class DownloadTest : public ::testing::Test {
 protected:
  // A floor reached in seconds, with room for a loaded machine.
  void SetUp() override { use_client(3s); }

  // A client whose speed floor is reached in `window` (none: the real floor).
  void use_client(std::optional<std::chrono::seconds> window) {
    auto options = default_http_options();
    // Keeps the real floor's bytes per second but shortens its window, so a silent connection ends
    // within seconds.
    if (window) options.speed_floor_override = SpeedFloor{kDownloadSpeedFloor.bytes_per_second, *window};
    // Calling this again replaces the earlier client, which is how a test switches to the real
    // floor.
    connect(app, site, options);
  }

  std::expected<fs::path, CommandError> download(std::int64_t version, std::uint64_t size,
                                                 std::optional<std::string> expected) {
    // Always passes the fixture's cancel flag. A size of 0 means no declared size, and
    // std::nullopt means no version hash to check.
    return download_archive(app, app.state.api, kCode, cancel, version, size, expected);
  }

  fs::path final_file(std::int64_t version = 7) const { return cached_archive_path(kCode, version); }
  fs::path part_file(std::int64_t version = 7) const { return partial_archive_path(kCode, version); }

  // Every recorded event must be a progress event. Events pile up across calls within one test, so
  // tests note a count before a call and read from there.
  std::vector<Event> progress() const {
    std::vector<Event> out;
    for (auto& e : app.events.all()) {
      EXPECT_EQ(e.name, "orbel://progress");
      out.push_back(e);
    }
    return out;
  }

  FakeSite site;
  TestApp app{"orbel-download"};
  // Shared with the download, with event handlers and with the canceller thread, any of which may
  // set it.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Key order here gives the dump checked below: progress_event("verify", 0, 0) dumps as
// {"code":"abcd","phase":"verify","done":0,"total":0}.
Json progress_event(std::string_view phase, std::uint64_t done, std::uint64_t total) {
  return Json{{"code", std::string(kCode)}, {"phase", std::string(phase)}, {"done", done}, {"total", total}};
}

TEST_F(DownloadTest, FreshDownloadAsksForTheVersionAndKeepsTheCheckedFile) {
  const std::string archive = archive_bytes(50'000);
  ASSERT_TRUE(save_token("tok-1"));
  site.on("GET", kRoute, Reply::bytes(archive));

  // Each version gets its own file and query. For example, -3 lands in abcd_-3.bin and is asked
  // for as version=-3&accept_terms=1.
  for (std::int64_t version : {7, 0, -3}) {
    SCOPED_TRACE(version);
    site.clear_requests();
    auto path = download(version, 0, sha256_hex(archive));
    ASSERT_TRUE(path) << path.error().code << ": " << path.error().message;
    EXPECT_EQ(*path, data_dir() / "cache" / fmt::format("abcd_{}.bin", version));
    EXPECT_EQ(read_bytes(*path), archive);
    EXPECT_FALSE(fs::exists(part_file(version)));

    ASSERT_EQ(site.count(), 1u);
    const auto request = *site.last();
    EXPECT_EQ(request.path, "/api/launcher/v1/projects/abcd/download");
    EXPECT_EQ(request.query, fmt::format("version={}&accept_terms=1", version));
    EXPECT_EQ(request.bearer(), "tok-1");
    EXPECT_FALSE(request.header("range"));
    // The body is the archive itself, so the request must not ask for JSON.
    EXPECT_NE(request.header("accept"), "application/json");
  }
  // The last run's events end with the full size, then "verify".
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // The second-to-last event is the final download count, 50,000 of 50,000, and then "verify"
  // reports zeros.
  EXPECT_EQ(events[events.size() - 2].payload, progress_event("download", 50'000, 50'000));
  EXPECT_EQ(events.back().payload, progress_event("verify", 0, 0));
  EXPECT_EQ(events.back().payload.dump(), R"({"code":"abcd","phase":"verify","done":0,"total":0})");
}

TEST_F(DownloadTest, CachedArchiveWithMatchingHashIsReusedWithoutARequest) {
  const std::string archive = archive_bytes(3000);
  site.on("GET", kRoute, Reply::bytes(archive));
  write_bytes(final_file(), archive);

  // A cached file of the declared 3000 bytes whose hash matches, even written in capitals, is
  // returned with no request and no event.
  auto path = download(7, 3000, upper(sha256_hex(archive)));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, final_file());
  EXPECT_EQ(site.count(), 0u);
  EXPECT_TRUE(app.events.all().empty());

  // Stale or unverifiable copies are fetched again.
  struct Case {
    const char* name;
    std::string cached;
    std::optional<std::string> expected;
  } cases[] = {
      {"hash differs", "old bytes", sha256_hex(archive)},
      {"no hash known", archive, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clear_requests();
    write_bytes(final_file(), c.cached);
    auto again = download(7, 3000, c.expected);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(site.count(), 1u);
    EXPECT_EQ(read_bytes(*again), archive);
  }
}

TEST_F(DownloadTest, PartialFileIsResumedOrRestartedByTheAnswer) {
  const std::string archive = archive_bytes(40'000);
  const std::string head = archive.substr(0, 1000);

  struct Case {
    const char* name;
    std::function<Reply(const fake::Request&)> answer;
    std::string partial;
    std::vector<std::optional<std::string>> ranges;  // the Range header of each request
    std::uint64_t first_done_at_least;
  };
  // A 206 whose Content-Range starts at 0 instead of 1000 is not appended. The client drops the
  // part and asks again without Range.
  const auto wrong_start = [&](const fake::Request& r) {
    if (!r.header("range")) return Reply::bytes(archive);
    // Claims to answer the range but starts at 0.
    Reply reply = Reply::text(206, archive, "application/octet-stream");
    return reply.with_header("Content-Range", fmt::format("bytes 0-{}/{}", archive.size() - 1, archive.size()));
  };
  // Each case lists the site's answer, the partial file planted first, the Range header of every
  // request in order, and the least "done" of the first event: 1000 when the kept head counts, 0
  // when the file starts over.
  const Case cases[] = {
      {"206 appends", [&](const fake::Request&) { return Reply::bytes(archive); }, head, {"bytes=1000-"}, 1000},
      {"200 rewrites",
       [&](const fake::Request&) {
         Reply reply = Reply::bytes(archive);
         // The site ignores Range and answers 200 with the whole body, so the 1000 planted 'x'
         // bytes must be overwritten, not kept.
         reply.ranges = false;
         return reply;
       },
       std::string(1000, 'x'),
       {"bytes=1000-"},
       0},
      {"416 starts over once",
       [&](const fake::Request&) { return Reply::bytes(archive.substr(0, 800)); },
       head,
       {"bytes=1000-", std::nullopt},
       0},
      {"206 from elsewhere starts over", wrong_start, head, {"bytes=1000-", std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clear_requests();
    std::error_code ec;
    fs::remove(final_file(), ec);
    write_bytes(part_file(), c.partial);
    // In the 416 case the site holds only 800 bytes, so a range from 1000 lies past its end. The
    // retry without Range receives those 800 bytes, and the hash must match them.
    const std::string want = std::string(c.name).starts_with("416") ? archive.substr(0, 800) : archive;
    site.on("GET", kRoute, c.answer);
    // Removes any event handler an earlier test step installed.
    app.events.on_event({});

    // Events from earlier cases stay recorded, so this case's events begin at this index.
    const std::size_t before = app.events.all().size();
    auto path = download(7, 0, sha256_hex(want));
    ASSERT_TRUE(path) << path.error().code << ": " << path.error().message;
    EXPECT_EQ(read_bytes(*path), want);

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), c.ranges.size());
    for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("range"), c.ranges[i]) << i;

    const auto events = progress();
    ASSERT_GT(events.size(), before);
    EXPECT_GE(events[before].payload["done"].get<std::uint64_t>(), c.first_done_at_least);
    EXPECT_EQ(events[events.size() - 2].payload, progress_event("download", want.size(), want.size()));
  }
}

// The hash is taken as the body arrives; a resumed file's old part must be
// in it too, or a damaged partial file would pass the check.
TEST_F(DownloadTest, AResumedDownloadsHashCoversThePartAlreadyOnDisk) {
  // Several 1 MiB blocks, the resume point inside one.
  const std::string archive = archive_bytes((3u << 20) + 12'345);
  // The archive is 3 MiB plus 12,345 bytes, 3,158,073 in all. The resume point is 1.5 MiB plus 7,
  // at 1,572,871, inside the second 1 MiB block.
  const std::size_t kept = (3u << 19) + 7;
  std::string damaged = archive.substr(0, kept);
  // The server still sends the true remainder, so only a hash that includes the bytes already on
  // disk can catch this flipped byte.
  damaged[kept / 2] ^= 0x55;
  site.on("GET", kRoute, [&](const fake::Request&) { return Reply::bytes(archive); });

  struct Case {
    const char* name;
    std::string partial;
    bool accepted;
  };
  for (const Case& c : {Case{"intact", archive.substr(0, kept), true}, Case{"damaged", damaged, false}}) {
    SCOPED_TRACE(c.name);
    write_bytes(part_file(), c.partial);
    auto path = download(7, 0, sha256_hex(archive));
    // Both cases resume at the same offset; the only difference lies in the bytes on disk.
    EXPECT_EQ(site.last()->header("range"), fmt::format("bytes={}-", kept));
    if (c.accepted) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(read_bytes(*path), archive);
      std::error_code ec;
      // Removed so the damaged case is not answered from a matching cached file.
      fs::remove(*path, ec);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().code, "checksum");
      // A rejected download also loses its partial file, so the next attempt starts from zero.
      EXPECT_FALSE(fs::exists(part_file()));
    }
  }
}

TEST_F(DownloadTest, DroppedConnectionKeepsThePartialFileForTheNextAttempt) {
  const std::string archive = archive_bytes(200'000);
  // The first reply is cut after 70,000 bytes, and the second serves the whole archive.
  site.on_sequence("GET", kRoute, {Reply::bytes(archive).dropped_after(70'000), Reply::bytes(archive)});

  auto first = download(7, 0, sha256_hex(archive));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, "network");
  EXPECT_EQ(first.error().message,
            "La connexion a été coupée : relance l'installation pour reprendre le téléchargement.");
  EXPECT_EQ(read_bytes(part_file()), archive.substr(0, 70'000));

  auto second = download(7, 0, sha256_hex(archive));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(read_bytes(*second), archive);
  // The retry resumes exactly where the kept part ends.
  EXPECT_EQ(site.last()->header("range"), "bytes=70000-");
}

TEST_F(DownloadTest, ChecksumDecidesBetweenTheVersionHashAndTheHeader) {
  const std::string archive = archive_bytes(5000);
  const std::string good = sha256_hex(archive);
  const std::string bad = sha256_hex("something else");
  // Case order sets the rule. A version hash, even an empty one, decides alone, and the header is
  // then not consulted. The X-Checksum-Sha256 header counts only without a version hash, compared
  // regardless of case. A header holding a non-ASCII byte is ignored, so that download passes
  // unchecked.
  struct Case {
    const char* name;
    std::optional<std::string> expected;
    std::optional<std::string> header;
    bool accepted;
  } cases[] = {
      {"nothing to check against", std::nullopt, std::nullopt, true},
      {"version hash in capitals", upper(good), std::nullopt, true},
      {"version hash differs", bad, std::nullopt, false},
      {"empty version hash", std::string(), std::nullopt, false},
      {"version hash wins over the header", bad, good, false},
      {"header in capitals", std::nullopt, upper(good), true},
      {"header differs", std::nullopt, bad, false},
      {"header with a non-ASCII byte is ignored", std::nullopt, "\xC3\xA9" + bad, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = Reply::bytes(archive);
    if (c.header) reply.with_header("X-Checksum-Sha256", *c.header);
    site.on("GET", kRoute, reply);
    auto path = download(7, 0, c.expected);
    if (c.accepted) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(read_bytes(*path), archive);
      // Removed so the next case downloads again rather than reusing the cached file.
      fs::remove(*path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().code, "checksum");
      EXPECT_EQ(path.error().message,
                "L'archive téléchargée est corrompue (empreinte SHA-256 différente) : elle a été supprimée, rien "
                "n'a été installé. Réessaie.");
      // A checksum failure deletes both the partial and the final file.
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
  }
}

// The version's size is known before the transfer: bytes past it cannot be
// the archive, and they are not written.
TEST_F(DownloadTest, AnArchivePastItsDeclaredSizeIsDeletedAsCorrupt) {
  const std::string archive = archive_bytes(40'000);
  const std::string head = archive.substr(0, 1000);
  // chunked means no Content-Length is sent, and size is the version's declared size. A resumed
  // 1000-byte head counts toward that size. The full 40,000 bytes pass when the size is exactly
  // 40,000 and fail at 39,999, and a failure is reported as "checksum" even without a hash.
  struct Case {
    const char* name;
    bool chunked;
    std::string partial;
    std::uint64_t size;
    std::optional<std::string> expected;
    bool accepted;
  } cases[] = {
      {"no length stated, longer than the size", true, "", 10, std::nullopt, false},
      {"stated length longer than the size", false, "", 39'999, sha256_hex(archive), false},
      {"a resumed part counts", false, head, 39'999, sha256_hex(archive), false},
      {"exactly the size", true, "", 40'000, sha256_hex(archive), true},
      {"exactly the size with a resumed part", false, head, 40'000, sha256_hex(archive), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(final_file(), ec);
    fs::remove(part_file(), ec);
    // Both files were removed just above, so only cases with a head start with a partial file.
    if (!c.partial.empty()) write_bytes(part_file(), c.partial);
    Reply reply = Reply::bytes(archive);
    reply.chunked = c.chunked;
    site.on("GET", kRoute, reply);
    auto path = download(7, c.size, c.expected);
    if (c.accepted) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(read_bytes(*path), archive);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().code, "checksum");
      EXPECT_FALSE(fs::exists(part_file()));
      EXPECT_FALSE(fs::exists(final_file()));
    }
  }
}

TEST_F(DownloadTest, NoContentCodingIsAskedForAndAnEncodedAnswerIsRefused) {
  const std::string archive = archive_bytes(5000);
  struct Case {
    const char* coding;
    bool accepted;
  } cases[] = {{"gzip", false}, {"br", false}, {"identity", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coding);
    write_bytes(part_file(), "first bytes");
    site.on("GET", kRoute, Reply::bytes(archive).with_header("Content-Encoding", c.coding));
    auto path = download(7, 0, std::nullopt);
    // No Accept-Encoding header is sent, so any coding the site applies was never asked for.
    EXPECT_FALSE(site.last()->header("accept-encoding"));
    if (c.accepted) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(read_bytes(*path), "first bytes" + archive.substr(11));
      fs::remove(*path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().code, "download_failed");
      EXPECT_EQ(path.error().message, "Téléchargement refusé (HTTP 206).");
      // A refused coding leaves the planted part untouched.
      EXPECT_EQ(read_bytes(part_file()), "first bytes");
    }
  }
}

TEST_F(DownloadTest, RefusedDownloadKeepsThePartialFile) {
  // Planted once, and every refusal below must leave it exactly as it is.
  write_bytes(part_file(), "first bytes");
  // A refusal's message comes from the JSON error.message when that is a string. A numeric
  // message, or a body that is not JSON, leaves the generic "HTTP <status>" text.
  struct Case {
    Reply reply;
    std::string code;
    std::string message;
  } cases[] = {
      {Reply::error(403, "forbidden", "Achète ce projet d'abord."), "download_failed", "Achète ce projet d'abord."},
      {Reply::text(500, "<h1>oops</h1>"), "download_failed", "Téléchargement refusé (HTTP 500)."},
      {Reply::json(Json{{"error", {{"message", 5}}}}, 404), "download_failed", "Téléchargement refusé (HTTP 404)."},
      // Only the first KiB of a refusal are read: a longer body is cut, so
      // it is no JSON and the plain text stands.
      {Reply::json(Json{{"padding", std::string(kMaxRefusalBody, ' ')}, {"error", {{"message", "Trop tard."}}}}, 403),
       "download_failed", "Téléchargement refusé (HTTP 403)."},
  };
  for (const auto& c : cases) {
    site.on("GET", kRoute, c.reply);
    auto path = download(7, 0, std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code, c.code);
    EXPECT_EQ(path.error().message, c.message);
    EXPECT_EQ(read_bytes(part_file()), "first bytes");
  }
  // None of the refusals produced a progress event.
  EXPECT_TRUE(app.events.all().empty());

  // Nothing listens on port 1.
  app.state.api.base = "http://127.0.0.1:1/api/launcher/v1/";
  auto unreachable = download(7, 0, std::nullopt);
  ASSERT_FALSE(unreachable);
  // A failed connection is reported as "offline", apart from "download_failed".
  EXPECT_EQ(unreachable.error().code, "offline");
}

TEST_F(DownloadTest, CancelStopsTheTransferAndKeepsWhatArrived) {
  const std::string archive = archive_bytes(64 * 1024);
  // The site sends 1024 bytes every 20 ms, 64 pieces in all. The first download event sets the
  // cancel flag, so the transfer stops early.
  site.on("GET", kRoute, Reply::bytes(archive).paced(1024, 20ms));
  app.events.on_event([&](const Event& e) {
    if (e.payload["phase"] == "download") cancel->store(true);
  });

  auto path = download(7, 0, sha256_hex(archive));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "cancelled");
  EXPECT_EQ(path.error().message, "Téléchargement annulé.");
  const auto kept = read_bytes(part_file());
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), archive.size());
  // What was kept is an exact prefix of the archive, ready to be resumed.
  EXPECT_EQ(kept, archive.substr(0, kept.size()));
  EXPECT_FALSE(fs::exists(final_file()));
  // A cancelled transfer never reaches the verify phase.
  for (auto& e : progress()) EXPECT_NE(e.payload["phase"], "verify");
}

TEST_F(DownloadTest, CancelReachesASilentConnection) {
  // The real speed floor (a minute) is longer than the site's silence, so
  // only the cancel flag can end this transfer early.
  use_client(std::nullopt);
  const std::string archive = archive_bytes(100'000);
  // The site goes silent after 10,000 bytes for an hour.
  site.on("GET", kRoute, Reply::bytes(archive).stalled_after(10'000, 3600s));
  std::thread canceller([&] {
    // Counted from the request's arrival, not the test's start: a busy
    // machine may take a while to connect.
    for (int i = 0; i < 3000 && site.count() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto path = download(7, 0, std::nullopt);
  canceller.join();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().code, "cancelled");
  // Well before the speed floor would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDownloadSpeedFloor.window / 2);
  EXPECT_EQ(read_bytes(part_file()), archive.substr(0, 10'000));
}

TEST_F(DownloadTest, SilentConnectionEndsTheTransferAndIsResumedLater) {
  const std::string archive = archive_bytes(100'000);
  // The stall after 30,000 bytes is ended by the three-second window from SetUp, and the error
  // code is "network".
  site.on_sequence("GET", kRoute, {Reply::bytes(archive).stalled_after(30'000, 3600s), Reply::bytes(archive)});

  auto stalled = download(7, 0, sha256_hex(archive));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().code, "network");
  EXPECT_EQ(read_bytes(part_file()), archive.substr(0, 30'000));

  auto resumed = download(7, 0, sha256_hex(archive));
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(read_bytes(*resumed), archive);
  EXPECT_EQ(site.last()->header("range"), "bytes=30000-");
}

TEST_F(DownloadTest, DownloadEventsAreSpacedAndEndWithTheFullCount) {
  const std::string archive = archive_bytes(60 * 1024);
  // Sixty 1024-byte pieces, one every 10 ms, about 600 ms in all.
  site.on("GET", kRoute, Reply::bytes(archive).paced(1024, 10ms));

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(download(7, 0, std::nullopt));
  const auto took = std::chrono::steady_clock::now() - start;
  const auto events = progress();
  ASSERT_GE(events.size(), 4u);  // some during the transfer, the final one, "verify"
  // Sixty pieces, but never two events within 120 ms of each other.
  const std::size_t during = events.size() - 2;
  // If n events came during the transfer with at least 120 ms between them, the transfer took at
  // least (n - 1) × 120 ms; five events need 480 ms.
  EXPECT_LE((during - 1) * 120ms, took) << during << " events";
  for (std::size_t i = 0; i < during; ++i) EXPECT_EQ(events[i].payload["total"], archive.size());
  std::uint64_t last = 0;
  // Every event but the last is a download event, and "done" never decreases across them.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].payload["phase"], "download");
    EXPECT_GE(events[i].payload["done"].get<std::uint64_t>(), last);
    last = events[i].payload["done"].get<std::uint64_t>();
  }
  EXPECT_EQ(events[events.size() - 2].payload, progress_event("download", archive.size(), archive.size()));
}

TEST_F(DownloadTest, TotalFallsBackToTheVersionSizeThenToTheBytesReceived) {
  // Sent chunked, so no length is stated and the total can only come from the declared size or
  // from the bytes received.
  const std::string archive = archive_bytes(12'000);  // one piece for the HTTP layer
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<Json> expected;  // the "download" events
  } cases[] = {
      // Arrives at once: only the final event, whose total is what came.
      {"no size known", 0, {progress_event("download", 12'000, 12'000)}},
      {"size larger than what came", 50'000, {progress_event("download", 12'000, 50'000)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply = Reply::bytes(archive);
    reply.chunked = true;
    site.on("GET", kRoute, reply);
    const std::size_t before = app.events.all().size();
    auto path = download(7, c.size, std::nullopt);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(read_bytes(*path), archive);
    std::vector<Json> got;
    const auto events = progress();
    for (std::size_t i = before; i < events.size(); ++i) {
      if (events[i].payload["phase"] == "download") got.push_back(events[i].payload);
    }
    EXPECT_EQ(got, c.expected);
    fs::remove(*path);
  }

  // During a slow chunked transfer the events carry the version's size.
  Reply slow = Reply::bytes(archive).paced(1000, 20ms);
  slow.chunked = true;
  site.on("GET", kRoute, slow);
  const std::size_t before = app.events.all().size();
  ASSERT_TRUE(download(7, 77'777, std::nullopt));
  const auto events = progress();
  // At least one event during the transfer, the final count and "verify"; the first of them
  // carries the declared 77,777.
  ASSERT_GE(events.size(), before + 3);
  EXPECT_EQ(events[before].payload["total"], 77'777);
}

}  // namespace
}  // namespace orbel::testing
