// Projects that replace the same game files (the later one installed with
// the user's leave): whatever the order of removing, disabling and enabling
// them, the game shows the files of the last one switched on, and once all
// are gone the game folder is back byte for byte, folders included. Also
// with each of those commands cut short at every step: recovery (or the
// command run again) finishes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "orbel/install/journal.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/install/removal.hpp"
#include "sandbox.hpp"

namespace {

using Tree = std::map<std::string, std::string>;

// What the game holds before any project.
const Tree kGame = {{"game.exe", "MZ game"},
                    {"data/shared.dat", "ORIGINAL shared"},
                    {"data/only_a.dat", "ORIGINAL only a"},
                    {"data/other.dat", "ORIGINAL other"}};

// The files of a project at a version. "common.asi" is new to the game
// (nothing below the first project that places it); C ships A's exact
// "common.asi", as two mods shipping one loader do.
Tree files_of(char project, int version) {
  const std::string v = fmt::format("{}{}", project, version);
  switch (project) {
    case 'A':
      return {{"data/shared.dat", v + " shared"},
              {"data/only_a.dat", v + " only a"},
              {"mods/common.asi", v + " asi"},
              {"mods/a/x.txt", v + " x"}};
    case 'B': return {{"data/shared.dat", v + " shared"}, {"mods/common.asi", v + " asi"}, {"mods/b.txt", v + " b"}};
    default: return {{"data/shared.dat", v + " shared"}, {"mods/common.asi", "A1 asi"}, {"mods/a/c.txt", v + " c"}};
  }
}

std::string code_of(char project) { return fmt::format("proj-{}", static_cast<char>(std::tolower(project))); }

Tree files_only(const Tree& t) {
  Tree out;
  for (const auto& [k, v] : t) {
    if (v != "<dir>") out[k] = v;
  }
  return out;
}

// What the user sees: the game's files under the projects switched on, the
// last one on top.
struct Model {
  std::vector<std::pair<char, int>> on;  // in the order switched on
  std::map<char, int> off;

  Tree visible() const {
    Tree t = kGame;
    for (const auto& [p, v] : on) {
      for (const auto& [rel, bytes] : files_of(p, v)) t[rel] = bytes;
    }
    return t;
  }
  int version_of(char p) const {
    for (const auto& [q, v] : on) {
      if (q == p) return v;
    }
    auto it = off.find(p);
    return it == off.end() ? 0 : it->second;
  }
  void drop(char p) {
    std::erase_if(on, [&](const auto& e) { return e.first == p; });
    off.erase(p);
  }
};

std::expected<void, orbel::CommandError> outcome(const std::expected<orbel::Installed, orbel::CommandError>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

class Overlap : public Sandbox {
 protected:
  void SetUp() override {
    for (const auto& [rel, bytes] : kGame) write_bytes(game / rel, bytes);
    pristine = snapshot(game);
  }

  std::expected<orbel::Installed, orbel::CommandError> install(char p, int version) {
    orbel::CopyPlan plan;
    for (const auto& [rel, bytes] : files_of(p, version)) {
      const fs::path src = app.root() / "staging" / fmt::format("{}{}-{}", p, version, ++staged) / rel;
      write_bytes(src, bytes);
      plan.push_back({src, game / rel});
    }
    auto r = record(code_of(p), fmt::format("Project {}", p));
    r.version = fmt::format("{}.0", version);
    return orbel::place_files(r, plan, game, game, {}, code_of(p), app, true);
  }

  // One command: "A+" install, "A^" update to the next version, "A-"
  // uninstall, "Aoff" disable, "Aon" enable.
  std::expected<void, orbel::CommandError> run(const std::string& op, const Model& m) {
    const char p = op[0];
    const std::string what = op.substr(1);
    if (what == "+") return outcome(install(p, 1));
    if (what == "^") return outcome(install(p, m.version_of(p) + 1));
    if (what == "-") return orbel::uninstall_project(app, code_of(p));
    return outcome(orbel::set_enabled(app, code_of(p), what == "on"));
  }

  static void apply(const std::string& op, Model& m) {
    const char p = op[0];
    const std::string what = op.substr(1);
    const int version = m.version_of(p);
    if (what == "+" || what == "^") {
      m.drop(p);
      m.on.emplace_back(p, what == "+" ? 1 : version + 1);
    } else if (what == "-") {
      m.drop(p);
    } else if (what == "off") {
      m.drop(p);
      m.off[p] = version;
    } else {
      m.drop(p);
      m.on.emplace_back(p, version);
    }
  }

  // Every project still there removed, in the order given; then the game
  // folder must be as it was, with nothing left in the data folder.
  void remove_all_and_check(const std::string& order) {
    for (char p : order) {
      if (orbel::load_installed().empty()) break;
      auto list = orbel::load_installed();
      if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.code == code_of(p); })) continue;
      auto r = orbel::uninstall_project(app, code_of(p));
      ASSERT_TRUE(r) << r.error().message;
    }
    EXPECT_TRUE(orbel::load_installed().empty());
    EXPECT_EQ(snapshot(game), pristine);
    EXPECT_EQ(snapshot(app.data() / "backups"), Tree{});
    EXPECT_EQ(snapshot(app.data() / "disabled"), Tree{});
  }

  Tree pristine;
  int staged = 0;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

TEST_F(Overlap, EveryOrderGivesTheOriginalsBack) {
  const char* const sequences[] = {
      "A+ B+ A- B-",                      // removed in the order installed
      "A+ B+ B- A-",                      // and in the other order
      "A+ B+ Aoff A- B-",                 // the lower one disabled, then removed
      "A+ B+ Boff B- A-",                 // the upper one disabled, then removed
      "A+ B+ Aoff Aon B- A-",             // disabled and enabled again: on top now
      "A+ B+ Aoff B- Aon A-",             //
      "A+ Aoff B+ Aon A- B-",             // installed over a disabled project
      "A+ Aoff B+ A- B-",                 //
      "A+ B+ C+ B- A- C-",                // three, the middle one first
      "A+ B+ C+ A- C- B-",                //
      "A+ B+ C+ C- B- A-",                //
      "A+ B+ C+ Boff Aoff C- Bon A- B-",  //
      "A+ B+ Boff Aoff Bon Boff B- A-",   // enabled where what it replaced is gone
      "A+ B+ A^ B- A-",                   // the lower one updated
      "A+ B+ C+ B^ Aoff A^ C- B- A-",     //
      "A+ C+ A- C-",                      // one file identical in both
      "A+ C+ C- A-",                      //
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(sequence);
    Model m;
    for (const auto& op : words(sequence)) {
      SCOPED_TRACE(op);
      auto r = run(op, m);
      ASSERT_TRUE(r) << r.error().message;
      apply(op, m);
      ASSERT_EQ(files_only(snapshot(game)), m.visible());
    }
    remove_all_and_check("ABC");
  }
}

// Each command cut at every step (as a kill would leave it), then either the
// next command's recovery or the command itself run again: the command is
// done, the game shows what it should, and removing everything gives the
// originals back.
TEST_F(Overlap, ACommandCutAtAnyStepIsFinished) {
  const struct {
    const char* setup;
    const char* op;
  } cases[] = {
      {"A+ B+", "A-"},        // uninstall from below another: its backups handed over
      {"A+ B+", "Aoff"},      // disable from below another
      {"A+ Aoff B+", "Aon"},  // enable over another
      {"A+ B+", "A^"},        // update from below another: the previous version's removal is cut
  };
  // The state before the command, set up once per case and put back before
  // each cut (installing anew each time would take long).
  const fs::path saved = app.root() / "saved";
  const std::vector<std::string> kept = {"installed.json", "backups", "disabled"};
  auto save = [&] {
    fs::remove_all(saved);
    fs::create_directories(saved / "data");
    fs::copy(game, saved / "game", fs::copy_options::recursive);
    for (const auto& k : kept) {
      if (fs::exists(app.data() / k)) fs::copy(app.data() / k, saved / "data" / k, fs::copy_options::recursive);
    }
  };
  auto put_back = [&] {
    fs::remove_all(game);
    fs::copy(saved / "game", game, fs::copy_options::recursive);
    for (const auto& k : kept) {
      fs::remove_all(app.data() / k);
      if (fs::exists(saved / "data" / k)) fs::copy(saved / "data" / k, app.data() / k, fs::copy_options::recursive);
    }
  };
  for (const auto& c : cases) {
    Model before;
    for (const auto& op : words(c.setup)) {
      ASSERT_TRUE(run(op, before));
      apply(op, before);
    }
    save();
    for (std::size_t cut = 0;; ++cut) {
      SCOPED_TRACE(fmt::format("{} then {} cut after {} step(s)", c.setup, c.op, cut));
      put_back();
      Model m = before;
      orbel::stop_next_file_plan_after(cut);
      const auto r = run(c.op, m);
      if (r) {
        apply(c.op, m);
        EXPECT_EQ(files_only(snapshot(game)), m.visible());
        remove_all_and_check("BA");
        break;  // not cut: every step has been tried
      }
      ASSERT_TRUE(fs::exists(orbel::install_journal_path()));
      const bool update = std::string(c.op).ends_with("^");
      if (cut % 2 == 0 || update) {
        // The next start, or any command that touches project files.
        auto recovered = orbel::recover_install_journal();
        ASSERT_TRUE(recovered) << recovered.error().message;
      } else {
        auto again = run(c.op, m);
        ASSERT_TRUE(again) << again.error().message;
      }
      EXPECT_FALSE(fs::exists(orbel::install_journal_path()));
      if (update) {
        m.drop(c.op[0]);  // an update cut short ends with the project not installed
      } else {
        apply(c.op, m);
      }
      EXPECT_EQ(files_only(snapshot(game)), m.visible());
      remove_all_and_check(cut % 4 < 2 ? "AB" : "BA");
      if (HasFatalFailure()) return;
    }
    put_back();
    remove_all_and_check("AB");
  }
}
