#pragma once
// The Windows registry as the program reads and writes it: two hives, keys
// addressed by backslash paths ("Software\Microsoft\Windows\CurrentVersion\Run"),
// values addressed by name ("" is the key's default value).
//
// The process default is emulated by one text file in the format that the
// Windows registry editor exports ("Windows Registry Editor Version 5.00",
// UTF-8 or UTF-16LE with a byte-order mark): windows_root()/"registry.reg".
// Key and value names compare without regard to ASCII letter case; subkeys
// and values enumerate in file order; every write rewrites the file
// atomically.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orbel::platform {

enum class Hive { LocalMachine, CurrentUser };

// Value kinds, numbered as Windows numbers them.
namespace reg_type {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t String = 1;        // REG_SZ
inline constexpr std::uint32_t ExpandString = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t Binary = 3;        // REG_BINARY
inline constexpr std::uint32_t Dword = 4;         // REG_DWORD (little-endian)
inline constexpr std::uint32_t MultiString = 7;   // REG_MULTI_SZ
inline constexpr std::uint32_t Qword = 11;        // REG_QWORD
}  // namespace reg_type

// A value as Windows keeps it: a kind and raw bytes; texts are UTF-16LE with
// their terminating NUL counted.
struct RegValue {
  std::uint32_t type = reg_type::None;
  std::string data;

  static RegValue string(std::string_view utf8);
  static RegValue expand_string(std::string_view utf8);
  static RegValue multi_string(const std::vector<std::string>& utf8);
  static RegValue dword(std::uint32_t v);
  static RegValue binary(std::string_view bytes, std::uint32_t type = reg_type::Binary);

  // REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as UTF-8 text (unpaired surrogates
  // become U+FFFD), trailing NULs removed; in a multi-string the NULs left
  // between the strings become line feeds. Environment references are not
  // expanded. None for other kinds.
  std::optional<std::string> text() const;
  // The strings of a REG_MULTI_SZ; none for other kinds.
  std::optional<std::vector<std::string>> strings() const;
  // A REG_DWORD of four bytes; none otherwise.
  std::optional<std::uint32_t> dword_value() const;

  friend bool operator==(const RegValue&, const RegValue&) = default;
};

struct RegistryError {
  std::error_code code;  // no_such_file_or_directory: the key or value is not there
  std::string message;
  bool not_found() const { return code == std::errc::no_such_file_or_directory; }
};

template <class T>
using RegResult = std::expected<T, RegistryError>;

class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool key_exists(Hive hive, std::string_view key) = 0;
  // Names of the direct subkeys, in order.
  virtual RegResult<std::vector<std::string>> subkeys(Hive hive, std::string_view key) = 0;
  // Names of the key's values, in order ("" for the default value).
  virtual RegResult<std::vector<std::string>> value_names(Hive hive, std::string_view key) = 0;
  virtual RegResult<RegValue> value(Hive hive, std::string_view key, std::string_view name) = 0;
  // Every value of the key, named, in order: one look at the registry for a
  // whole entry.
  virtual RegResult<std::vector<std::pair<std::string, RegValue>>> values(Hive hive, std::string_view key) = 0;
  // A number that changes whenever what the registry holds may have changed,
  // so that a caller can tell a result it remembers is still good.
  virtual std::uint64_t revision() = 0;
  // Creates the key and its missing parents; an existing key is left as it is.
  virtual RegResult<void> create_key(Hive hive, std::string_view key) = 0;
  // Creates the key when needed and replaces any value of that name.
  virtual RegResult<void> set_value(Hive hive, std::string_view key, std::string_view name, const RegValue& value) = 0;
  virtual RegResult<void> delete_value(Hive hive, std::string_view key, std::string_view name) = 0;
};

// The process-wide registry: the file windows_root()/"registry.reg", looked up
// anew on every call, unless a test installed another. An installed registry
// lives until the process ends.
Registry& registry();
void set_registry(std::shared_ptr<Registry> r);

struct RegFileOptions {
  bool read_only = false;  // every write fails with permission denied
};

// A registry kept in one .reg file. The file is read once into an index of
// its keys and kept while it stays the same file with the same size and
// write time; it is read again when it changes on disk. A missing file is an
// empty registry, and a file that cannot be parsed fails every operation (and
// is never overwritten). A file without any write permission (chmod a-w)
// refuses writes like `read_only`.
std::shared_ptr<Registry> make_reg_file_registry(std::filesystem::path file, RegFileOptions options = {});

}  // namespace orbel::platform
