// Fortnite's cached pictures: the list of a large cache through the real
// dispatcher beside `identify -ping` over the same files, and 360-pixel
// thumbnails beside `convert -thumbnail 360x360 -quality 75`, in one run.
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

fs::path make_model(const fs::path& dir, const Model& m) {
  const fs::path out = dir / m.name;
  const std::string cmd = fmt::format("convert -seed 7 {}'{}' 2>/dev/null", m.convert, out.string());
  if (std::system(cmd.c_str()) != 0) {
    fmt::print(stderr, "convert failed: {}\n", cmd);
    std::exit(1);
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t pictures = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const std::size_t thumbs = std::min<std::size_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 500, pictures);
  if (pictures == 0) {
    fmt::print(stderr, "usage: bench_fortnite [PICTURES] [THUMBNAILS]\n");
    return 2;
  }
  const fs::path work = orbel::bench::private_work_dir("fortnite");
  const fs::path cms = work / "cms";
  const fs::path files = cms / "Files" / "fortnite-game";
  fs::create_directories(files);
  ::setenv("ORBLN_FORTNITE_CMS", cms.c_str(), 1);

  fmt::print("making a cache of {} pictures...\n", pictures);
  std::vector<fs::path> models;
  for (const auto& m : kModels) models.push_back(make_model(work, m));
  Json cache = Json::object();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pictures; ++i) {
    const fs::path& model = models[i % models.size()];
    const std::string name = fmt::format("{:016x}{}", i * 0x9E3779B97F4A7C15ull, model.extension().string());
    fs::copy_file(model, files / name);
    names.push_back(name);
    const std::string url =
        i % 2 == 0
            ? fmt::format("https://cdn2.unrealengine.com/Season-Art-{}-1920x1080-{:010x}{}", i, i * 977,
                          model.extension().string())
            : fmt::format("https://fortnite-api.example/images/cid_{}/icon{}?d=QXRoZW5hQ2hhcmFjdGVyOkNJRF8wMDE=", i,
                          model.extension().string());
    cache[fmt::format("k{:06}", i)] = {{"filePath", "C:/CMS/Files/fortnite-game/" + name},
                                       {"sourceUrl", url},
                                       {"lastAccessTime", "2026-03-01T10:00:00.000Z"}};
  }
  std::ofstream(cms / "DownloadCache.json") << Json{{"cache", cache}}.dump();

  int status = 0;
  orbel::AppState state;
  orbel::Runtime runtime;
  orbel::App app{&state, &runtime, nullptr, nullptr};
  orbel::Dispatcher dispatcher(app);
  auto call = [&](std::string_view name, Json args) {
    return orbel::testing::call_and_wait(dispatcher, name, std::move(args));
  };

  // ---- the list ----
  std::vector<double> list_runs;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto listed = call("fortnite_images", Json::object());
    list_runs.push_back(seconds_since(start));
    const Json* answer = listed ? std::get_if<Json>(&*listed) : nullptr;
    if (answer == nullptr || (*answer)["items"].size() != pictures) {
      fmt::print(stderr, "fortnite_images listed {}\n", answer ? (*answer)["items"].size() : 0);
      status = 1;
      break;
    }
  }
  std::vector<std::string> identify_args = {"identify", "-ping", "-format", "%w %h\n"};
  for (const auto& n : names) identify_args.push_back((files / n).string());
  std::vector<double> identify_runs;
  for (int run = 0; run < 3; ++run) identify_runs.push_back(timed(identify_args));
  const double list_ours = median(list_runs);
  const double list_identify = median(identify_runs);

  // ---- thumbnails ----
  const auto thumbs_start = Clock::now();
  for (std::size_t i = 0; i < thumbs && status == 0; ++i) {
    auto got = call("fortnite_image", Json{{"file", names[i]}, {"max", 360}});
    if (!got || !std::holds_alternative<orbel::Bytes>(*got)) {
      fmt::print(stderr, "fortnite_image {}: {}\n", names[i], got ? "not bytes" : orbel::dump_compact(got.error()));
      status = 1;
    }
  }
  const double thumbs_ours = seconds_since(thumbs_start);
  const auto stored_start = Clock::now();
  for (std::size_t i = 0; i < thumbs && status == 0; ++i)
    call("fortnite_image", Json{{"file", names[i]}, {"max", 360}});
  const double thumbs_stored = seconds_since(stored_start);

  const fs::path out = work / "convert";
  fs::create_directories(out);
  double thumbs_convert = 0;
  for (std::size_t i = 0; i < thumbs; ++i) {
    thumbs_convert += timed({"convert", (files / names[i]).string(), "-thumbnail", "360x360", "-quality", "75",
                             (out / (names[i] + ".jpg")).string()});
  }
  runtime.shutdown();

  fmt::print("\nlist of {} pictures (median of 3)\n", pictures);
  fmt::print("  fortnite_images     {:8.3f} s\n", list_ours);
  fmt::print("  identify -ping      {:8.3f} s\n", list_identify);
  fmt::print("  ratio ours/identify {:8.3f}\n", list_ours / list_identify);
  fmt::print("\n{} thumbnails of 360 pixels, one after another\n", thumbs);
  fmt::print("  fortnite_image      {:8.3f} s  ({:.1f} ms each)\n", thumbs_ours, 1000 * thumbs_ours / thumbs);
  fmt::print("  stored, asked again {:8.3f} s  ({:.2f} ms each)\n", thumbs_stored, 1000 * thumbs_stored / thumbs);
  fmt::print("  convert -thumbnail  {:8.3f} s  ({:.1f} ms each)\n", thumbs_convert, 1000 * thumbs_convert / thumbs);
  fmt::print("  ratio ours/convert  {:8.2f}\n", thumbs_ours / thumbs_convert);

  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
