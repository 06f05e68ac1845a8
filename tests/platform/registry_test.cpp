/*
 * Tests a registry kept in a .reg text file in the registry editor's export format, where keys and
 * names match regardless of ASCII case. kExport holds one export covering each value kind, and
 * utf16_file turns it into the bytes the editor writes. The tests read values, enumerate keys and
 * names in file order, write and reread, and check that read-only mode, unwritable files and
 * unparsable files leave the bytes untouched. Other tests cover the depth limit, deletion lines,
 * changes made on disk by another program, the process-wide default under ORBLN_WINDOWS_ROOT,
 * lookups among hundreds of keys, and the revision that tracks changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "orbel/base/text.hpp"
#include "orbel/platform/registry.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace p = orbel::platform;
using orbel::test::read_text;
using orbel::test::TempDir;
using orbel::test::write_text;
using p::Hive;
using p::RegValue;

namespace {

// What the Windows registry editor exports (before UTF-16 encoding): every
// value kind, a wrapped hex line, the default value, comments.
constexpr const char* kExport = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Rockstar Games\Grand Theft Auto V]
"InstallFolder"="C:\\Program Files\\Rockstar Games\\Grand Theft Auto V"
"Quoted"="say \"hi\""

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall]

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zeta]
@="défaut ✓"
"DisplayName"="Zeta Tool"
"SystemComponent"=dword:00000001
"DisplayIcon"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,\
  00,74,00,25,00,5c,00,61,00,2e,00,65,00,78,00,65,00,00,00
"Names"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00
"Blob"=hex:de,ad,be,ef
"Quad"=hex(b):01,00,00,00,00,00,00,00
"Nothing"=hex(0):

; a comment line
[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\alpha]
"DisplayName"="Alpha"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mid]
)";

// Turns each LF into CRLF, then encodes as UTF-16LE behind the FF FE byte-order mark, so "a\nb"
// becomes the code units a, CR, LF, b. Text that already holds CR before LF would gain a second
// CR.
std::string utf16_file(std::string_view text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return "\xFF\xFE" + orbel::utf8_to_utf16le(crlf);
}

// The Uninstall key and its Zeta subkey, both under HKEY_CURRENT_USER in kExport.
constexpr const char* kUninstall = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)";
constexpr const char* kZeta = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Zeta)";

// Checks the values of kExport through any registry, so the same checks run on the first read and
// on a reread after a write. Text kinds are compared by their decoded text, and raw kinds by type
// and bytes.
void expect_export_values(p::Registry& reg) {
  auto folder = reg.value(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Rockstar Games\Grand Theft Auto V)",
                          "InstallFolder");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(folder->type, p::reg_type::String);
  // The export's doubled backslashes read back as single ones.
  EXPECT_EQ(folder->text(), R"(C:\Program Files\Rockstar Games\Grand Theft Auto V)");
  EXPECT_EQ(
      reg.value(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Rockstar Games\Grand Theft Auto V)", "Quoted")->text(),
      R"(say "hi")");

  // An empty name reads the default value written as @=, with its non-ASCII text intact.
  EXPECT_EQ(reg.value(Hive::CurrentUser, kZeta, "")->text(), "défaut ✓");
  EXPECT_EQ(reg.value(Hive::CurrentUser, kZeta, "SystemComponent")->dword_value(), 1u);
  auto icon = *reg.value(Hive::CurrentUser, kZeta, "DisplayIcon");
  EXPECT_EQ(icon.type, p::reg_type::ExpandString);
  EXPECT_EQ(icon.text(), R"(%SystemRoot%\a.exe)");  // never expanded
  auto names = *reg.value(Hive::CurrentUser, kZeta, "Names");
  EXPECT_EQ(names.strings(), (std::vector<std::string>{"a", "bc"}));
  // text() of a multi-string joins its strings with a newline.
  EXPECT_EQ(names.text(), "a\nbc");
  auto blob = *reg.value(Hive::CurrentUser, kZeta, "Blob");
  EXPECT_EQ(blob, RegValue::binary("\xde\xad\xbe\xef"));
  // Binary data has no text form.
  EXPECT_EQ(blob.text(), std::nullopt);
  // hex(b) is type 11 written in hex; its eight bytes come back unchanged.
  EXPECT_EQ(reg.value(Hive::CurrentUser, kZeta, "Quad")->type, 11u);
  EXPECT_EQ(reg.value(Hive::CurrentUser, kZeta, "Quad")->data, std::string("\x01\0\0\0\0\0\0\0", 8));
  // hex(0) with no bytes reads as an empty value of type None.
  EXPECT_EQ(*reg.value(Hive::CurrentUser, kZeta, "Nothing"), RegValue::binary("", p::reg_type::None));
}

}  // namespace

TEST(Registry, ReadsAnExportWithEveryValueKindAndWritesItBack) {
  TempDir dir("reg");
  const fs::path file = dir / "registry.reg";
  // Stored as UTF-16 with CRLF line ends, the way the editor exports it.
  write_text(file, utf16_file(kExport));
  auto reg = p::make_reg_file_registry(file);
  expect_export_values(*reg);

  // A write keeps everything else, the file's UTF-16 encoding included, and a
  // fresh reader sees the same registry.
  ASSERT_TRUE(reg->set_value(Hive::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Orbel Launcher",
                             RegValue::string(R"("/opt/orbel/orbel-launcher" --autostart)")));
  // The rewritten file still starts with the FF FE mark, and the new key section appears with the
  // quotes inside the data escaped as \" in the .reg string.
  const std::string bytes = read_text(file);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(orbel::utf16le_to_utf8(bytes.substr(2))
                .find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                      "CurrentVersion\\Run]\r\n\"Orbel Launcher\"="
                      "\"\\\"/opt/orbel/orbel-launcher\\\" --autostart\"\r\n"),
            std::string::npos);
  // A new registry on the same file rereads it, showing that the write dropped nothing from the
  // first load.
  auto again = p::make_reg_file_registry(file);
  expect_export_values(*again);
  EXPECT_EQ(
      again->value(Hive::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Orbel Launcher")->text(),
      R"("/opt/orbel/orbel-launcher" --autostart)");

  // Every kind survives a rewrite byte for byte, also in a UTF-8 file.
  const std::vector<RegValue> kinds = {RegValue::string(""),
                                       RegValue::string("a\\b \"c\" é"),
                                       RegValue::string("two\nlines"),
                                       RegValue::expand_string("%APPDATA%\\x"),
                                       RegValue::multi_string({"x", "y z"}),
                                       RegValue::dword(0xfffffffe),
                                       RegValue::binary(std::string(100, '\x7f')),
                                       RegValue::binary("\x01\x02", 0x100),
                                       RegValue::binary("abc", p::reg_type::String)};  // unterminated REG_SZ
  // This file does not exist yet; the writes below create and extend it.
  const fs::path plain = dir / "plain.reg";
  auto w = p::make_reg_file_registry(plain);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_TRUE(w->set_value(Hive::LocalMachine, "SOFTWARE\\Kinds", "v" + std::to_string(i), kinds[i]));
  }
  // A file this code creates starts directly with the header line and CRLF, with no byte-order
  // mark.
  EXPECT_EQ(read_text(plain).rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
  auto r = p::make_reg_file_registry(plain);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(i);
    // Each kind reads back equal to what was written, including the empty string, the embedded
    // newline and the unterminated string.
    EXPECT_EQ(*r->value(Hive::LocalMachine, "SOFTWARE\\Kinds", "v" + std::to_string(i)), kinds[i]);
  }
}

TEST(Registry, NamesIgnoreAsciiCaseAndEnumerateInFileOrder) {
  TempDir dir("reg");
  write_text(dir / "registry.reg", utf16_file(kExport));
  auto reg = p::make_reg_file_registry(dir / "registry.reg");

  // Subkeys come in file order, not sorted: Zeta, alpha, Mid.
  EXPECT_EQ(*reg->subkeys(Hive::CurrentUser, kUninstall), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  // The default value's empty name comes first because @ is the first line of its section.
  EXPECT_EQ(*reg->value_names(Hive::CurrentUser, kZeta),
            (std::vector<std::string>{"", "DisplayName", "SystemComponent", "DisplayIcon", "Names", "Blob", "Quad",
                                      "Nothing"}));
  // A path and a name in a different case still find the same value.
  EXPECT_EQ(reg->value(Hive::CurrentUser, R"(SOFTWARE\MICROSOFT\windows\currentversion\UNINSTALL\zeta)", "displayname")
                ->text(),
            "Zeta Tool");
  // software\microsoft exists under CurrentUser even though kExport has no section for it, because
  // deeper sections imply their parents; the same Uninstall path under LocalMachine does not
  // exist.
  EXPECT_TRUE(reg->key_exists(Hive::CurrentUser, R"(software\microsoft)"));
  EXPECT_FALSE(reg->key_exists(Hive::LocalMachine, R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)"));

  // A name in another case replaces the value in place; new names and keys go last.
  ASSERT_TRUE(reg->set_value(Hive::CurrentUser, kZeta, "DISPLAYNAME", RegValue::string("Z")));
  // The DISPLAYNAME write above kept the stored spelling DisplayName at position 1; Extra is new,
  // so it goes last.
  ASSERT_TRUE(reg->set_value(Hive::CurrentUser, kZeta, "Extra", RegValue::dword(7)));
  ASSERT_TRUE(reg->create_key(Hive::CurrentUser, std::string(kUninstall) + "\\Beta"));
  // Creating an existing key in another case adds nothing, so only Beta is appended to the list.
  ASSERT_TRUE(reg->create_key(Hive::CurrentUser, std::string(kUninstall) + "\\ALPHA"));  // exists already
  // A fresh reader confirms that the changes reached the file.
  auto fresh = p::make_reg_file_registry(dir / "registry.reg");
  EXPECT_EQ(*fresh->subkeys(Hive::CurrentUser, kUninstall), (std::vector<std::string>{"Zeta", "alpha", "Mid", "Beta"}));
  auto names = *fresh->value_names(Hive::CurrentUser, kZeta);
  EXPECT_EQ(names[1], "DisplayName");
  EXPECT_EQ(names.back(), "Extra");
  EXPECT_EQ(fresh->value(Hive::CurrentUser, kZeta, "DisplayName")->text(), "Z");

  // delete_value finds Extra by the name extra, regardless of case.
  ASSERT_TRUE(fresh->delete_value(Hive::CurrentUser, kZeta, "extra"));
  EXPECT_TRUE(fresh->value(Hive::CurrentUser, kZeta, "Extra").error().not_found());
  // Deleting a value that is no longer there fails with not_found.
  EXPECT_TRUE(fresh->delete_value(Hive::CurrentUser, kZeta, "Extra").error().not_found());
  EXPECT_TRUE(fresh->subkeys(Hive::CurrentUser, "Software\\Nope").error().not_found());
}

TEST(Registry, ReadOnlyModeAndBadFilesLoseNothing) {
  TempDir dir("reg");
  const fs::path file = dir / "registry.reg";
  write_text(file, utf16_file(kExport));
  const std::string before = read_text(file);

  // read_only refuses each write with permission_denied while reads still work.
  auto ro = p::make_reg_file_registry(file, {.read_only = true});
  auto refused = ro->set_value(Hive::CurrentUser, "Software\\Classes\\zediverarevov", "", RegValue::string("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::errc::permission_denied);
  EXPECT_FALSE(ro->create_key(Hive::CurrentUser, "Software\\X"));
  EXPECT_FALSE(ro->delete_value(Hive::CurrentUser, kZeta, "Blob"));
  EXPECT_EQ(ro->value(Hive::CurrentUser, kZeta, "DisplayName")->text(), "Zeta Tool");
  EXPECT_EQ(read_text(file), before);

  // So does a registry file without write permission.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Without write permission the file still loads, and a write fails just as in read-only mode.
  auto protected_file = p::make_reg_file_registry(file);
  EXPECT_EQ(protected_file->set_value(Hive::CurrentUser, "Software\\X", "", RegValue::string("x")).error().code,
            std::errc::permission_denied);
  EXPECT_EQ(protected_file->value(Hive::CurrentUser, kZeta, "DisplayName")->text(), "Zeta Tool");
  EXPECT_EQ(read_text(file), before);
  // Write permission is restored so the loop below can overwrite the file.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);

  // A file that cannot be parsed fails reads and is never overwritten.
  for (const char* bad :
       {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", "Windows Registry Editor Version 5.00\n\"v\"=\"outside any key\"\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:zz\n",
        // A root named "-..." would be written back as a deletion line.
        "Windows Registry Editor Version 5.00\n[\\-\\n]\n"}) {
    // The bad inputs are the older REGEDIT4 header, a value before any key, a dword of nine hex
    // digits, non-hex bytes, and a root key name that begins with a dash.
    SCOPED_TRACE(bad);
    write_text(file, bad);
    auto reg = p::make_reg_file_registry(file);
    // The read fails, and the write below fails too, leaving the file byte for byte as written.
    EXPECT_FALSE(reg->subkeys(Hive::CurrentUser, ""));
    EXPECT_FALSE(reg->set_value(Hive::CurrentUser, "A", "w", RegValue::dword(1)));
    EXPECT_EQ(read_text(file), bad);
  }
}

// Windows keeps keys at most 512 levels below their hive; a file with a
// deeper one (which would exhaust the stack of every walk) does not read.
TEST(Registry, KeysDeeperThanWindowsAllowsAreRefused) {
  TempDir dir("reg");
  const fs::path file = dir / "registry.reg";
  auto deep = [](int levels) {
    std::string key = "HKEY_CURRENT_USER";
    for (int i = 0; i < levels; ++i) key += "\\k";
    return "Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n\"v\"=\"x\"\r\n";
  };
  write_text(file, deep(512));
  auto reg = p::make_reg_file_registry(file);
  // k plus 511 more \k make 512 levels, the deepest accepted, which both reads and writes.
  std::string path = "k";
  for (int i = 1; i < 512; ++i) path += "\\k";
  EXPECT_EQ(reg->value(Hive::CurrentUser, path, "v")->text(), "x");
  ASSERT_TRUE(reg->set_value(Hive::CurrentUser, path, "w", RegValue::dword(1)));

  write_text(file, deep(20000));
  auto refused = p::make_reg_file_registry(file)->subkeys(Hive::CurrentUser, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "registry file, line 3: key deeper than 512 levels");
}

TEST(Registry, DeletionLinesAndChangesOnDisk) {
  TempDir dir("reg");
  const fs::path file = dir / "registry.reg";
  // UTF-8 with a byte-order mark and LF line ends. [-...] deletes a key with its values, and "y"=-
  // deletes one value; each applies to what came earlier in the file.
  write_text(file,
             "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
             "[HKEY_CURRENT_USER\\A\\Gone]\n\"x\"=\"1\"\n\n"
             "[HKEY_CURRENT_USER\\A\\Kept]\n\"x\"=\"1\"\n\"y\"=\"2\"\n\n"
             "[-HKEY_CURRENT_USER\\A\\Gone]\n\n"
             "[HKEY_CURRENT_USER\\A\\Kept]\n\"y\"=-\n");
  auto reg = p::make_reg_file_registry(file);
  // Gone is removed and Kept loses y.
  EXPECT_EQ(*reg->subkeys(Hive::CurrentUser, "A"), std::vector<std::string>{"Kept"});
  EXPECT_EQ(*reg->value_names(Hive::CurrentUser, "A\\Kept"), std::vector<std::string>{"x"});

  // Another program rewrites the file: the next read sees it.
  write_text(file, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"z\"=dword:0000002a\r\n");
  // The first call after the outside rewrite already sees the new contents: A is gone and B holds
  // 0x2a, which is 42.
  EXPECT_FALSE(reg->key_exists(Hive::CurrentUser, "A"));
  EXPECT_EQ(reg->value(Hive::CurrentUser, "B", "z")->dword_value(), 42u);

  // A missing file is an empty registry; the first write creates it.
  const fs::path fresh = dir / "sub" / "registry.reg";
  auto empty = p::make_reg_file_registry(fresh);
  EXPECT_TRUE(empty->subkeys(Hive::LocalMachine, "SOFTWARE").error().not_found());
  ASSERT_TRUE(
      empty->set_value(Hive::CurrentUser, "Software\\Classes\\zediverarevov", "URL Protocol", RegValue::string("")));
  // The write created both the folder sub and the file.
  EXPECT_TRUE(fs::exists(fresh));
}

TEST(Registry, ProcessDefaultIsTheWindowsRootFile) {
  TempDir root("winroot");
  ::setenv("ORBLN_WINDOWS_ROOT", root.path.c_str(), 1);
  // registry() stores registry.reg directly in the ORBLN_WINDOWS_ROOT folder and follows that
  // variable on each use.
  auto& reg = p::registry();
  EXPECT_FALSE(reg.key_exists(Hive::CurrentUser, "Software"));
  ASSERT_TRUE(reg.set_value(Hive::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Orbel Launcher",
                            RegValue::string("x")));
  // The first write creates registry.reg in the root.
  EXPECT_TRUE(fs::exists(root / "registry.reg"));

  // Moving the root moves the registry.
  TempDir other("winroot");
  ::setenv("ORBLN_WINDOWS_ROOT", other.path.c_str(), 1);
  // The same reference now reads the other root, which is still empty.
  EXPECT_FALSE(reg.key_exists(Hive::CurrentUser, "Software"));

  // A test installs its own registry.
  p::set_registry(p::make_reg_file_registry(other / "mine.reg", {.read_only = true}));
  // set_registry replaces what registry() returns; this one is read-only, so create_key fails.
  EXPECT_FALSE(p::registry().create_key(Hive::CurrentUser, "Software"));
  ::unsetenv("ORBLN_WINDOWS_ROOT");
}

// A registry of many keys: every key and value is found by its path in any
// ASCII case, whatever the number of its siblings or values; a deleted key
// takes its subkeys along, and a key made again after its deletion comes
// last and empty.
TEST(Registry, ManyKeysAreFoundByPathInAnyCase) {
  TempDir dir("reg");
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  // 300 App keys under Uninstall in LocalMachine; App 0, 100 and 200 also get a Sub subkey.
  for (int i = 0; i < 300; ++i) {
    text += fmt::format("[HKEY_LOCAL_MACHINE\\{}\\App {}]\r\n\"DisplayName\"=\"Name {}\"\r\n", kUninstall, i, i);
    if (i % 100 == 0)
      text += fmt::format("[HKEY_LOCAL_MACHINE\\{}\\App {}\\Sub]\r\n\"v\"=\"below {}\"\r\n", kUninstall, i, i);
  }
  text += "[HKEY_CURRENT_USER\\Many]\r\n";
  // Forty DWORDs V0 to V39, each holding its own index in eight hex digits, so V39 is
  // dword:00000027.
  for (int i = 0; i < 40; ++i) text += fmt::format("\"V{}\"=dword:{:08x}\r\n", i, i);
  text += "\"v7\"=\"again\"\r\n";  // the same name in another case: replaced in place
  // Deletes App 100 together with its Sub, then makes it again as app 100 holding only Other; it
  // now comes after App 299 and has no DisplayName.
  text += fmt::format("[-HKEY_LOCAL_MACHINE\\{}\\App 100]\r\n", kUninstall);
  text += fmt::format("[HKEY_LOCAL_MACHINE\\{}\\app 100]\r\n\"Other\"=\"new\"\r\n", kUninstall);
  write_text(dir / "registry.reg", text);
  auto reg = p::make_reg_file_registry(dir / "registry.reg");

  struct Lookup {
    Hive hive;
    std::string key;
    std::string name;
    std::optional<std::string> text;  // none: not found
  };
  // All-uppercase and all-lowercase forms of the Uninstall path.
  const std::string upper = orbel::to_upper_ascii(kUninstall);
  const std::string lower = orbel::to_lower_ascii(kUninstall);
  // The lookups mix cases; use leading, doubled and trailing backslashes; ask for a key past the
  // last index and the wrong hive; and probe the deleted and recreated key.
  const Lookup lookups[] = {
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 0", "DisplayName", "Name 0"},
      {Hive::LocalMachine, upper + "\\APP 299", "DISPLAYNAME", "Name 299"},
      {Hive::LocalMachine, lower + "\\app 150", "displayname", "Name 150"},
      {Hive::LocalMachine, "\\" + std::string(kUninstall) + "\\\\App 42\\", "DisplayName", "Name 42"},
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 200\\SUB", "V", "below 200"},
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 300", "DisplayName", std::nullopt},
      {Hive::CurrentUser, std::string(kUninstall) + "\\App 0", "DisplayName", std::nullopt},
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 100", "DisplayName", std::nullopt},
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 100\\Sub", "v", std::nullopt},
      {Hive::LocalMachine, std::string(kUninstall) + "\\App 100", "other", "new"},
      {Hive::CurrentUser, "many", "V7", "again"},
      {Hive::CurrentUser, "MANY", "v39", std::nullopt},  // a DWORD has no text
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.key + " / " + l.name);
    auto value = reg->value(l.hive, l.key, l.name);
    if (!l.text) {
      // An entry that should be absent passes as either an error or a value without text, which
      // covers the DWORD case.
      EXPECT_TRUE(!value || !value->text());
      continue;
    }
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(value->text(), l.text);
  }

  // There are still 300 subkeys: App 100 has left position 100, App 101 takes its place, and app
  // 100 comes last.
  auto subkeys = *reg->subkeys(Hive::LocalMachine, lower);
  ASSERT_EQ(subkeys.size(), 300u);
  EXPECT_EQ(subkeys[99], "App 99");
  EXPECT_EQ(subkeys[100], "App 101");
  EXPECT_EQ(subkeys.back(), "app 100");

  // Every value of a key at once, in order, the replaced one in its place.
  auto many = reg->values(Hive::CurrentUser, "Many");
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 40u);
  // values() gives name and value pairs in file order; position 7 keeps the first spelling V7 but
  // holds the later text value.
  EXPECT_EQ((*many)[7].first, "V7");
  EXPECT_EQ((*many)[7].second.text(), "again");
  EXPECT_EQ((*many)[39].second.dword_value(), 39u);
  // values() also reports a missing key as not_found.
  EXPECT_TRUE(reg->values(Hive::CurrentUser, "Few").error().not_found());
}

// The revision changes with every write and every change on disk, and only
// then; two registries never share one.
TEST(Registry, TheRevisionFollowsChanges) {
  TempDir dir("reg");
  write_text(dir / "registry.reg", utf16_file(kExport));
  auto reg = p::make_reg_file_registry(dir / "registry.reg");
  // other names a file that does not exist, yet it gets a revision of its own, distinct from
  // reg's.
  auto other = p::make_reg_file_registry(dir / "other.reg");
  const auto first = reg->revision();
  EXPECT_EQ(reg->value(Hive::CurrentUser, kZeta, "DisplayName")->text(), "Zeta Tool");
  // Reading does not change the revision.
  EXPECT_EQ(reg->revision(), first);
  EXPECT_NE(other->revision(), first);

  ASSERT_TRUE(reg->set_value(Hive::CurrentUser, kZeta, "DisplayName", RegValue::string("Z")));
  // A write gives a new revision, which then stays put until the next change.
  const auto written = reg->revision();
  EXPECT_NE(written, first);
  EXPECT_EQ(reg->revision(), written);

  // Another program rewrites the file in place, keeping its size; its write
  // time moves on (set here, as the clock may not have ticked yet).
  std::string bytes = read_text(dir / "registry.reg");
  // The file is still UTF-16, so the written Z is followed by a zero byte and the closing quote;
  // replacing it with Y keeps the size the same.
  bytes[bytes.find("Z\0\"", 0, 3)] = 'Y';
  const auto before = fs::last_write_time(dir / "registry.reg");
  write_text(dir / "registry.reg", bytes);
  // Moves the write time a second past the old one, so the change shows even though the size is
  // unchanged and the clock may not have advanced.
  fs::last_write_time(dir / "registry.reg", before + std::chrono::seconds(1));
  EXPECT_NE(reg->revision(), written);
  // The next read picks up the outside edit.
  EXPECT_EQ(reg->value(Hive::CurrentUser, kZeta, "DisplayName")->text(), "Y");
}
