#pragma once
// An application with a Fortnite content cache of its own, and pictures made
// at test time by ImageMagick's convert.
//
//   class Replace : public orbel::testing::PictureApp {};
//   TEST_F(Replace, X) {
//     make_picture(cms.files() / "a.jpg", "-size 512x512 gradient:red-blue");
//     cms.download("k", "a.jpg", "https://cdn.example/Lobby-1920x1080.jpg");
//     cms.write_index();
//     auto r = app.call("fortnite_image_replace", {{"file", "a.jpg"}, {"source", chosen.string()}});
//   }

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cms_fixture.hpp"
#include "orbel/base/json.hpp"
#include "orbel/image/image.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `convert <arguments> <out>`; the arguments are trusted test text, the
// output path is quoted.
inline void make_picture(const std::filesystem::path& out, const std::string& arguments) {
  std::filesystem::create_directories(out.parent_path());
  const std::string cmd = "convert " + arguments + " " + shell_quote(out.string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Sets a file's last-write time to a whole second (thumbnail names hold seconds).
inline void set_mtime(const std::filesystem::path& file, std::int64_t seconds) {
  using namespace std::chrono;
  const auto when = file_clock::from_sys(sys_seconds(std::chrono::seconds(seconds)));
  std::filesystem::last_write_time(file, when);
}

// The decoded picture, or a failed test.
inline image::Image decoded(const std::string& bytes) {
  auto picture = image::decode(bytes);
  EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
  return picture ? *picture : image::Image();
}

class PictureApp : public ::testing::Test {
 protected:
  PictureApp() { pc.set_env("ORBLN_FORTNITE_CMS", cms.dir().string()); }

  // A picture of the cache, indexed under `url` (the index is written).
  void cached(const std::string& file, const std::string& convert_args, const std::string& url) {
    make_picture(cms.files() / file, convert_args);
    cms.download("key-" + file, file, url);
    cms.write_index();
  }

  Json state_file() const {
    auto parsed = parse_json_strict(read_bytes(app.data() / "fortnite_images" / "state.json"));
    return parsed ? *parsed : Json("unreadable");
  }
  std::filesystem::path originals() const { return app.data() / "fortnite_images" / "originals"; }
  std::filesystem::path custom() const { return app.data() / "fortnite_images" / "custom"; }

  CallResult replace(const std::string& file, const std::filesystem::path& source) {
    return app.call("fortnite_image_replace", {{"file", file}, {"source", source.string()}});
  }
  CallResult restore(const std::string& file) { return app.call("fortnite_image_restore", {{"file", file}}); }

  TestApp app{"orbel-fortnite"};
  WindowsMachine pc{app.windows()};
  CmsFolder cms{app.scratch("cms")};
};

}  // namespace orbel::testing
