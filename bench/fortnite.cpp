// Fortnite's cached pictures: the list of a large cache through the real
// dispatcher beside `identify -ping` over the same files, and 360-pixel
// thumbnails beside `convert -thumbnail 360x360 -quality 75`, in one run:
// interleaved rounds with `sync` before each run, medians and the median of
// the per-round ratios.
//
//   bench_fortnite [PICTURES] [THUMBNAILS]     (default 5000 and 500)
//
// The cache holds pictures of the sizes and formats the game keeps (PNG
// icons with alpha, JPEG and WebP art up to 1920 × 1080), made once by
// convert and copied under every name. Build it with the release preset.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "call_and_wait.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::bench::Clock;
using orbel::bench::seconds_since;
using orbel::bench::timed;

namespace {

// A picture made once by convert; name is its file name, whose extension every copy reuses.
struct Model {
  const char* name;
  const char* convert;  // how convert makes it
};

// What the game's cache holds: item icons, wide art, square tiles.
constexpr Model kModels[] = {
    {"icon.png", "-size 512x512 plasma:red-blue -alpha set -channel A -fx 'j<h/2' +channel PNG32:"},
    {"art.jpg", "-size 1920x1080 plasma:orange-navy -quality 90 JPG:"},
    {"tile.jpg", "-size 1024x1024 plasma:green-purple -quality 85 JPG:"},
    {"wrap.webp", "-size 512x512 plasma:yellow-teal -quality 80 WEBP:"},
    {"small.png", "-size 256x256 plasma:pink-gray PNG:"},
    {"banner.webp", "-size 1280x720 plasma:white-black -quality 80 WEBP:"},
};

// The convert options end in a format prefix such as PNG32: or JPG:, so the quoted output path is
// joined right after it; a fixed -seed makes the plasma the same each run, and any failure exits
// with 1.
fs::path make_model(const fs::path& dir, const Model& m) {
  const fs::path out = dir / m.name;
  const std::string cmd = fmt::format("convert -seed 7 {}'{}' 2>/dev/null", m.convert, out.string());
  if (std::system(cmd.c_str()) != 0) {
    fmt::print(stderr, "convert failed: {}\n", cmd);
    std::exit(1);
  }
  return out;
}

// Three rounds for both tables; the thumbnail slices are sized by it too.
constexpr int kRounds = 3;

}  // namespace

int main(int argc, char** argv) {
  // strtoul reads a non-number as 0, which is refused below with the usage and 2.
  const std::size_t pictures = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  // Thumbnails are capped at the picture count; by default 5000 pictures and 500 thumbnails.
  const std::size_t thumbs = std::min<std::size_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500, pictures);
  if (pictures == 0) {
    fmt::print(stderr, "usage: bench_fortnite [PICTURES] [THUMBNAILS]\n");
    return 2;
  }
  // HOME and the XDG folders point inside work; the cache folder is then named through
  // ORBLN_FORTNITE_CMS.
  const fs::path work = orbel::bench::private_work_dir("fortnite");
  const fs::path cms = work / "cms";
  const fs::path files = cms / "Files" / "fortnite-game";
  // The pictures sit in the folder whose last two parts each filePath entry of the index repeats.
  fs::create_directories(files);
  ::setenv("ORBLN_FORTNITE_CMS", cms.c_str(), 1);

  fmt::print("making a cache of {} pictures...\n", pictures);
  std::vector<fs::path> models;
  // The six models are made once in work, then only copied.
  for (const auto& m : kModels) models.push_back(make_model(work, m));
  Json cache = Json::object();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pictures; ++i) {
    // Picture i copies model i mod 6, so the formats cycle: 0 icon.png, 1 art.jpg, and 6 icon.png
    // again.
    const fs::path& model = models[i % models.size()];
    // The name is i times a fixed 64-bit constant, wrapped and printed as 16 hex digits, then the
    // model's extension: picture 0 becomes sixteen zeros and .png.
    const std::string name = fmt::format("{:016x}{}", i * 0x9E3779B97F4A7C15ull, model.extension().string());
    fs::copy_file(model, files / name);
    names.push_back(name);
    // Even pictures get one shape of source URL and odd ones the other, so the index holds both
    // kinds.
    const std::string url =
        i % 2 == 0
            ? fmt::format("https://cdn2.unrealengine.com/Season-Art-{}-1920x1080-{:010x}{}", i, i * 977,
                          model.extension().string())
            : fmt::format("https://fortnite-api.example/images/cid_{}/icon{}?d=QXRoZW5hQ2hhcmFjdGVyOkNJRF8wMDE=", i,
                          model.extension().string());
    // Keys run k000000, k000001 and on, each with a Windows-style path to the copy, its source URL
    // and a fixed access time.
    cache[fmt::format("k{:06}", i)] = {{"filePath", "C:/CMS/Files/fortnite-game/" + name},
                                       {"sourceUrl", url},
                                       {"lastAccessTime", "2026-03-01T10:00:00.000Z"}};
  }
  // The index is written as one object holding cache; the unnamed stream is flushed and closed at
  // the end of the statement.
  std::ofstream(cms / "DownloadCache.json") << Json{{"cache", cache}}.dump();

  orbel::AppState state;
  orbel::Runtime runtime;
  // No event sink: nothing here listens to the calls' events.
  orbel::App app{&state, &runtime, nullptr, nullptr};
  orbel::Dispatcher dispatcher(app);
  // Each call goes through call_and_wait, and every timing reads the clock after it returns.
  auto call = [&](std::string_view name, Json args) {
    return orbel::testing::call_and_wait(dispatcher, name, std::move(args));
  };

  const auto fail = [&](const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    std::exit(1);
  };

  // ---- the list ----
  std::vector<std::string> identify_args = {"identify", "-ping", "-format", "%w %h\n"};
  // identify gets every picture on one command line, so a single process pings them all; -format
  // prints only width and height.
  for (const auto& n : names) identify_args.push_back((files / n).string());
  const std::vector<orbel::bench::Contender> listing = {
      {"fortnite_images",
       [&] {
         const auto start = Clock::now();
         auto listed = call("fortnite_images", Json::object());
         const double took = seconds_since(start);
         // The outcome holds either Json or bytes; the list must be Json with as many items as
         // pictures, or the run ends.
         const Json* answer = listed ? std::get_if<Json>(&*listed) : nullptr;
         if (answer == nullptr || (*answer)["items"].size() != pictures) fail("fortnite_images listed another count");
         return took;
       }},
      {"identify -ping", [&] { return timed(identify_args); }},
  };
  const auto list_times = orbel::bench::interleaved(listing, kRounds);

  // ---- thumbnails: each round its own pictures, made, asked again, and by convert ----
  const fs::path out = work / "convert";
  fs::create_directories(out);
  // Each round takes per_round pictures: 500 / 3 = 166 by default, and never fewer than 1.
  const std::size_t per_round = std::max<std::size_t>(1, thumbs / kRounds);
  // Each contender has its own round counter from -1, so in the same round slice hands all three
  // the same pictures.
  int round_of_ours = -1, round_of_stored = -1, round_of_convert = -1;
  const auto slice = [&](int& round) {
    ++round;
    // Round r starts at r × per_round mod pictures: with 166 of 5000, rounds 0, 1 and 2 start at
    // 0, 166 and 332.
    return std::pair{static_cast<std::size_t>(round) * per_round % pictures, per_round};
  };
  const auto ours = [&](int& round) {
    const auto [first, count] = slice(round);
    const auto start = Clock::now();
    // The loop also stops at pictures, so a slice near the end is cut short instead of wrapping.
    for (std::size_t i = first; i < first + count && i < pictures; ++i) {
      auto got = call("fortnite_image", Json{{"file", names[i]}, {"max", 360}});
      // A thumbnail answer must hold Bytes; an error or anything else ends the run.
      if (!got || !std::holds_alternative<orbel::Bytes>(*got)) fail("fortnite_image " + names[i] + " failed");
    }
    return seconds_since(start);
  };
  // The first two share the ours lambda with their own counters, so the second asks for the same
  // pictures right after the first made them.
  const std::vector<orbel::bench::Contender> thumbnails = {
      {"fortnite_image", [&] { return ours(round_of_ours); }},
      {"fortnite_image, stored", [&] { return ours(round_of_stored); }},
      {"convert -thumbnail",
       [&] {
         const auto [first, count] = slice(round_of_convert);
         double took = 0;
         for (std::size_t i = first; i < first + count && i < pictures; ++i) {
           // convert runs once per picture, each process timed and the times summed, each writing
           // a JPEG into out.
           took += timed({"convert", (files / names[i]).string(), "-thumbnail", "360x360", "-quality", "75",
                          (out / (names[i] + ".jpg")).string()});
         }
         return took;
       }},
  };
  // The order within a round is fixed here: a picture is made before it is
  // asked again.
  std::vector<std::vector<double>> thumb_times(thumbnails.size());
  // A loop of its own rather than interleaved: every round keeps the order made, asked again,
  // convert, with sync before each run.
  for (int r = 0; r < kRounds; ++r) {
    for (std::size_t k = 0; k < thumbnails.size(); ++k) {
      ::sync();
      thumb_times[k].push_back(thumbnails[k].run());
    }
  }
  runtime.shutdown();

  // Narrower than print_line: no MiB/s, since the work is counted in pictures rather than bytes.
  const auto line = [](const char* name, const std::vector<double>& times, const std::vector<double>* ours) {
    const double m = orbel::bench::median_seconds(times);
    fmt::print("  {:<36} {:8.3f} s{}\n", name, m,
               ours ? fmt::format("   ours/this {:.2f}x", orbel::bench::median_ratio(*ours, times)) : "");
  };
  fmt::print("\nlist of {} pictures, {} interleaved rounds, sync before each run\n", pictures, kRounds);
  line("fortnite_images", list_times[0], nullptr);
  line("identify -ping", list_times[1], &list_times[0]);
  fmt::print("\n{} thumbnails of 360 pixels per round, one after another\n", per_round);
  line("fortnite_image", thumb_times[0], nullptr);
  // The repeat is printed without a ratio.
  line("fortnite_image, stored, asked again", thumb_times[1], nullptr);
  line("convert -thumbnail", thumb_times[2], &thumb_times[0]);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
