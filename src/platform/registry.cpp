/*
 * Keeps a registry in one text file, read into a snapshot that is never changed once made and is
 * read again whenever the file's stat stamp changes. Readers go through open, which takes the
 * current snapshot under the lock and then walks it without the lock, keeping it alive through
 * OpenKey. Writers go through change, which takes the file lock and the registry lock, edits a
 * clone of the current tree, writes the whole file atomically and installs the clone as the new
 * snapshot with a fresh revision. RootRegistry forwards each call to a RegFile for the current
 * Windows root's registry.reg, and registry() returns whichever Registry was last set, with
 * RootRegistry as the default.
 */
#include "orbel/platform/registry.hpp"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "orbel/base/files.hpp"
#include "orbel/base/service_slot.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/reg_text.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;

// ---- the file-backed registry ---------------------------------------------

namespace {

// Missing keys, missing values and refused writes all come back through this, as a standard errc
// with its description.
RegistryError error_of(std::errc e) {
  auto ec = std::make_error_code(e);
  return RegistryError{ec, describe_error(ec)};
}

// Every hive other than LocalMachine maps to the current-user root name, the top-level name passed
// to tree lookups and walk_key.
const char* hive_name(Hive h) { return h == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// The file's identity and state: another file renamed over it, or a write
// in place, gives another stamp.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// A failing stat, as for a missing file, gives the default stamp with exists false, so two looks
// at a missing file compare equal. Times become nanoseconds: 2 s and 5 ns give 2000000005.
Stamp stamp_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return Stamp{true,
               st.st_dev,
               st.st_ino,
               st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Revisions are unique in the process, so that two registries (a moved
// Windows root) never share one.
std::atomic<std::uint64_t> g_next_revision{1};

// One reading of the file: never changed once made, so readers use it
// without holding the registry's lock.
struct Snapshot {
  // Holds a parse error as well as a tree; open and change return that error instead of reading or
  // editing.
  std::expected<RegTree, RegistryError> tree;
  std::uint64_t revision = 0;
};

class RegFile final : public Registry {
 public:
  RegFile(fs::path file, RegFileOptions options) : file_(std::move(file)), options_(options) {}

  // Any error, including an unreadable or unparsable file, counts as the key not existing.
  bool key_exists(Hive hive, std::string_view key) override {
    auto node = open(hive, key);
    return node.has_value();
  }

  RegResult<std::vector<std::string>> subkeys(Hive hive, std::string_view key) override {
    auto node = open(hive, key);
    if (!node) return std::unexpected(node.error());
    std::vector<std::string> out;
    out.reserve(node->node->children.size());
    for (const auto& c : node->node->children) out.push_back(c->name);
    return out;
  }

  RegResult<std::vector<std::string>> value_names(Hive hive, std::string_view key) override {
    auto node = open(hive, key);
    if (!node) return std::unexpected(node.error());
    std::vector<std::string> out;
    for (const auto& v : node->node->values) out.push_back(v.first);
    return out;
  }

  RegResult<RegValue> value(Hive hive, std::string_view key, std::string_view name) override {
    auto node = open(hive, key);
    if (!node) return std::unexpected(node.error());
    const auto* v = node->node->find_value(name);
    // A missing value gives the same code as a missing key.
    if (v == nullptr) return std::unexpected(error_of(std::errc::no_such_file_or_directory));
    return v->second;
  }

  RegResult<std::vector<std::pair<std::string, RegValue>>> values(Hive hive, std::string_view key) override {
    auto node = open(hive, key);
    if (!node) return std::unexpected(node.error());
    // The caller gets its own copy of the value list, in file order.
    return node->node->values;
  }

  std::uint64_t revision() override {
    auto snapshot = load();
    // 0 means the file could not be read; revisions start at 1, so no snapshot ever has 0. A
    // snapshot holding a parse error still gets a revision.
    return snapshot ? (*snapshot)->revision : 0;
  }

  RegResult<void> create_key(Hive hive, std::string_view key) override {
    return change([&](RegTree& t) -> RegResult<void> {
      // true makes walk_key create each missing key on the path.
      walk_key(t, hive_name(hive), split_key(key), true);
      return {};
    });
  }

  RegResult<void> set_value(Hive hive, std::string_view key, std::string_view name, const RegValue& value) override {
    return change([&](RegTree& t) -> RegResult<void> {
      RegNode* n = walk_key(t, hive_name(hive), split_key(key), true);
      // An existing value keeps its place; a new one goes at the end of the key's list.
      if (auto* v = n->find_value(name)) {
        v->second = value;
      } else {
        n->values.emplace_back(std::string(name), value);
      }
      return {};
    });
  }

  RegResult<void> delete_value(Hive hive, std::string_view key, std::string_view name) override {
    return change([&](RegTree& t) -> RegResult<void> {
      RegNode* n = walk_key(t, hive_name(hive), split_key(key), false);
      // With false, walk_key returns null when a key on the path is missing.
      if (n == nullptr || n->find_value(name) == nullptr) {
        return std::unexpected(error_of(std::errc::no_such_file_or_directory));
      }
      // Every value whose name matches without regard to ASCII case is removed, not just the
      // first.
      std::erase_if(n->values, [&](const auto& v) { return equals_ascii_ci(v.first, name); });
      return {};
    });
  }

 private:
  // A key of a snapshot, which it keeps alive.
  struct OpenKey {
    std::shared_ptr<const Snapshot> snapshot;
    const RegNode* node;
  };

  // The current reading of the file, read again when the file changed on
  // disk. Only the look at the file and the reading hold the lock.
  RegResult<std::shared_ptr<const Snapshot>> load() {
    std::lock_guard g(mu_);
    return load_locked();
  }

  RegResult<std::shared_ptr<const Snapshot>> load_locked() {
    const Stamp now = stamp_of(file_);
    // A different size, mtime, ctime, device or inode forces a new reading; otherwise callers
    // share the cached snapshot.
    if (snapshot_ && now == stamp_) return snapshot_;
    auto fresh = std::make_shared<Snapshot>();
    // A missing file reads as an empty tree, so reads work before the first write.
    if (!now.exists) {
      fresh->tree = RegTree{};
    } else {
      auto bytes = read_file(file_);
      // A read failure leaves stamp_ and snapshot_ as they were, so the next call tries again.
      if (!bytes) return std::unexpected(RegistryError{bytes.error(), describe_error(bytes.error())});
      // A parse error is cached like a tree until the file changes on disk.
      fresh->tree = parse_reg_text(*bytes);
    }
    fresh->revision = g_next_revision.fetch_add(1);
    stamp_ = now;
    snapshot_ = std::move(fresh);
    return snapshot_;
  }

  RegResult<OpenKey> open(Hive hive, std::string_view key) {
    auto snapshot = load();
    if (!snapshot) return std::unexpected(snapshot.error());
    const auto& tree = (*snapshot)->tree;
    if (!tree) return std::unexpected(tree.error());
    const RegNode* n = tree->find(hive_name(hive), key);
    if (n == nullptr) return std::unexpected(error_of(std::errc::no_such_file_or_directory));
    // The snapshot moves into OpenKey so the node pointer stays valid after the lock is released.
    return OpenKey{std::move(*snapshot), n};
  }

  template <class F>
  RegResult<void> change(F&& apply) {
    // Refusal happens before any lock is taken or the file is read.
    if (options_.read_only || write_protected()) return std::unexpected(error_of(std::errc::permission_denied));
    // The file lock comes first and mu_ second; change is the only place here that holds both.
    std::lock_guard file_lock(state_file_lock(file_));
    std::lock_guard g(mu_);
    // Reloading under the lock applies the edit to the file's latest content, and editing a clone
    // leaves the old snapshot untouched for readers still holding it.
    auto snapshot = load_locked();
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!(*snapshot)->tree) return std::unexpected((*snapshot)->tree.error());
    RegTree copy = (*snapshot)->tree->clone();
    // A failed edit writes nothing and keeps the current snapshot.
    if (auto r = apply(copy); !r) return r;
    // A bare file name has an empty parent, so no folder is made for it.
    if (auto dir = file_.parent_path(); !dir.empty()) {
      if (auto made = create_dir_owned(dir); !made) {
        return std::unexpected(RegistryError{made.error(), describe_error(made.error())});
      }
    }
    if (auto w = write_atomic(file_, write_reg_text(copy)); !w) {
      return std::unexpected(RegistryError{w.error(), describe_error(w.error())});
    }
    auto fresh = std::make_shared<Snapshot>();
    fresh->tree = std::move(copy);
    fresh->revision = g_next_revision.fetch_add(1);
    snapshot_ = std::move(fresh);
    // Stamping after our own write makes the next load treat the file as unchanged and skip a
    // second reading.
    stamp_ = stamp_of(file_);
    return {};
  }

  // A registry file without any write permission plays a registry that
  // refuses writes (the mode bits decide, so that this holds for root too).
  bool write_protected() const {
    struct stat st {};
    // A failing stat, as for a missing file, is not write protection, so the first write can
    // create the file.
    return ::stat(file_.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }

  const fs::path file_;
  const RegFileOptions options_;
  std::mutex mu_;
  Stamp stamp_;
  std::shared_ptr<const Snapshot> snapshot_;
};

// The default: the file of the current Windows root, which tests may move
// between calls with ORBLN_WINDOWS_ROOT.
class RootRegistry final : public Registry {
 public:
  bool key_exists(Hive h, std::string_view k) override { return current().key_exists(h, k); }
  RegResult<std::vector<std::string>> subkeys(Hive h, std::string_view k) override { return current().subkeys(h, k); }
  RegResult<std::vector<std::string>> value_names(Hive h, std::string_view k) override {
    return current().value_names(h, k);
  }
  RegResult<RegValue> value(Hive h, std::string_view k, std::string_view n) override {
    return current().value(h, k, n);
  }
  RegResult<std::vector<std::pair<std::string, RegValue>>> values(Hive h, std::string_view k) override {
    return current().values(h, k);
  }
  std::uint64_t revision() override { return current().revision(); }
  RegResult<void> create_key(Hive h, std::string_view k) override { return current().create_key(h, k); }
  RegResult<void> set_value(Hive h, std::string_view k, std::string_view n, const RegValue& v) override {
    return current().set_value(h, k, n, v);
  }
  RegResult<void> delete_value(Hive h, std::string_view k, std::string_view n) override {
    return current().delete_value(h, k, n);
  }

 private:
  // The path is worked out before the lock. Each distinct root keeps its own RegFile for the life
  // of this object, since entries are never erased, so returning to a root reuses its cached
  // snapshot and the returned reference stays valid.
  Registry& current() {
    const fs::path file = windows_root() / "registry.reg";
    std::lock_guard g(mu_);
    auto& slot = files_[file.string()];
    if (!slot) slot = make_reg_file_registry(file);
    return *slot;
  }
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Registry>> files_;
};

std::shared_ptr<Registry> make_root_registry() { return std::make_shared<RootRegistry>(); }

// Until set_registry is called, the registry is built by make_root_registry.
constinit ServiceSlot<Registry> g_registry{&make_root_registry};

}  // namespace

std::shared_ptr<Registry> make_reg_file_registry(fs::path file, RegFileOptions options) {
  return std::make_shared<RegFile>(std::move(file), options);
}

Registry& registry() {
  assert_blocking_allowed("registry");
  return g_registry.get();
}

void set_registry(std::shared_ptr<Registry> r) { g_registry.set(std::move(r)); }

}  // namespace orbel::platform
