#pragma once
// The registry editor's export format (".reg"), read into a tree of keys and
// values and written back: "Windows Registry Editor Version 5.00", UTF-8 (a
// byte-order mark allowed) or UTF-16LE with its mark, "[key]" sections,
// "name"=value lines ("@" for the default value), "[-key]" and "name"=-
// deletions, hex data wrapped over lines with a final "\". The file comes
// from outside the program (an export, a hand edit), so reading it is
// bounded and never trusts it.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbel/platform/registry.hpp"

namespace orbel::platform {

// Windows keeps keys at most this deep below their hive; the reader refuses
// deeper ones (the tree's walks recurse).
inline constexpr std::size_t kMaxRegKeyDepth = 512;

enum class RegEncoding { Utf8, Utf8Bom, Utf16 };

struct RegNode {
  std::string name;
  std::vector<std::unique_ptr<RegNode>> children;  // in file order
  std::vector<std::pair<std::string, RegValue>> values;

  // By name, without regard to ASCII case; none when missing.
  const std::pair<std::string, RegValue>* find_value(std::string_view n) const;
  std::pair<std::string, RegValue>* find_value(std::string_view n);
  std::unique_ptr<RegNode> clone() const;
};

// The keys as a tree in file order, and every key by its path: the hive and
// the names below it, joined by "\" and lower-cased in ASCII, so that
// finding a key costs one lookup however many siblings it has.
struct RegTree {
  std::vector<std::unique_ptr<RegNode>> roots;  // hives, in file order
  std::unordered_map<std::string, RegNode*> keys;
  RegEncoding encoding = RegEncoding::Utf8;

  RegTree() = default;
  RegTree(RegTree&&) = default;
  RegTree& operator=(RegTree&&) = default;

  RegTree clone() const;
  const RegNode* find(std::string_view hive, std::string_view key) const;
};

// "HKLM", "HKCU", "HKCR", "HKU", "HKCC" as their long names; any other hive
// name upper-cased.
std::string canonical_hive(std::string_view name);
// The names of a backslash path; empty ones are dropped.
std::vector<std::string_view> split_key(std::string_view key);
// The key `parts` below `hive`; with `create`, missing keys are added last,
// otherwise none when one is missing.
RegNode* walk_key(RegTree& t, std::string_view hive, const std::vector<std::string_view>& parts, bool create);
// Removes the key and everything below it (the whole hive when `parts` is empty).
void remove_key(RegTree& t, std::string_view hive, const std::vector<std::string_view>& parts);

// The whole file's bytes; the error names the line at fault.
std::expected<RegTree, RegistryError> parse_reg_text(std::string_view bytes);
// The tree in the file's own encoding, lines ending in CR LF.
std::string write_reg_text(const RegTree& t);

}  // namespace orbel::platform
