// What the extraction refuses: unsafe names, links, encryption, unknown
// methods, damaged data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/install/extract.hpp"
#include "support.hpp"

using namespace extract_test;

namespace {

// Every extraction here passes "zip" as the format, even for the 7z and RAR archives, which are
// still read as what they are.
class Refusal : public TempTest {
 protected:
  // Empty progress callback; the code names the staging folder checked afterwards.
  std::expected<fs::path, orbel::CommandError> extract(const std::string& code, const fs::path& archive) {
    return orbel::extract_to_staging(code, archive, "zip", {});
  }
  fs::path fixture(const std::string& name) const {
    return fs::path(std::getenv("ORBEL_SOURCE_DIR")) / "tests" / "extract" / "data" / name;
  }
  // The expected refusal message, holding the entry's name as stored.
  static std::string unsafe(const std::string& name) {
    return "L'archive contient un chemin dangereux (" + name + ") : installation refusée.";
  }
  // ZIPs made by Python's zipfile, one per name: "first.txt", then the name.
  void python_zips(const std::vector<std::string>& names) {
    // Each name is hex-encoded so newlines, control bytes and non-ASCII bytes reach Python
    // unchanged through the shell.
    std::string hex;
    for (const auto& name : names) {
      hex += " x";  // keeps the empty name an argument
      for (unsigned char c : name) hex += fmt_hex(c);
    }
    // The i-th name goes into u<i>.zip after first.txt; Python decodes the hex back to the UTF-8
    // string it stores as the entry name.
    ASSERT_TRUE(
        sh("python3 -c \"import sys, zipfile\n"
           "for i, h in enumerate(sys.argv[1:]):\n"
           "    z = zipfile.ZipFile('u%d.zip' % i, 'w'); z.writestr('first.txt', b'one')\n"
           "    z.writestr(zipfile.ZipInfo(bytes.fromhex(h[1:]).decode('utf-8')), b'two'); z.close()\n\"" +
           hex));
  }
  // Two lowercase hex digits per byte, high nibble first: 0xC2 gives "c2".
  static std::string fmt_hex(unsigned char c) {
    static const char* digits = "0123456789abcdef";
    return {digits[c >> 4], digits[c & 15]};
  }
};

// Accepted names are normalised: backslashes become separators, "." and empty segments are dropped
// and a trailing slash is removed, so "a/./b/" becomes "a/b".
TEST(EntryPath, SafeNamesAndRefusals) {
  const std::vector<std::pair<std::string, std::string>> safe = {
      {"a\\b.txt", "a/b.txt"},
      {"./a/b.txt", "a/b.txt"},
      {"a//b", "a/b"},
      {"dir/", "dir"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a/./b/", "a/b"},
  };
  for (const auto& [name, want] : safe) {
    const auto got = orbel::check_entry_path(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(got->string(), want);
  }
  // Refused: any "..", even "a/.." which ends where it starts; a leading slash or backslash; any
  // colon, drive-like or not; names that normalise to nothing ("", ".", "./", "//"); and control
  // bytes, including NUL, DEL and the two-byte C1 sequence.
  for (const std::string& name :
       std::vector<std::string>{"../x", "a/../../x", "a/..", "/x", "\\x", "C:x", "a:b", "", ".", "./", "//", "a\nb",
                                "a\rb", "tab\tname", std::string("nul\0x", 5), "del\x7f", "c1\xC2\x85name"}) {
    EXPECT_FALSE(orbel::check_entry_path(name)) << name;
  }
}

TEST_F(Refusal, ZipUnsafeNamesKeepTheEntriesBefore) {
  const std::vector<std::string> names = {"../x", "a/../../x", "/x", "\\x",  "C:x",       "a:b",
                                          "",     ".",         "./", "a\nb", "c1\xC2\x85"};
  python_zips(names);
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path zip = app.root() / ("u" + std::to_string(n) + ".zip");
    const std::string code = "unsafe" + std::to_string(n++);
    auto out = extract(code, zip);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "unsafe_archive");
    EXPECT_EQ(out.error().message, unsafe(name));
    // first.txt comes before the bad entry and is already written when the refusal happens; only
    // it remains.
    EXPECT_EQ(tree(staging(code)), (std::map<std::string, std::string>{{"first.txt", "one"}}));
  }
  // Nothing named x was written outside staging, neither in the temporary root nor in the data
  // folder.
  EXPECT_FALSE(fs::exists(app.root() / "x"));
  EXPECT_FALSE(fs::exists(app.root() / "data" / "Orbel Launcher" / "x"));
}

TEST_F(Refusal, ZipEncryptedAndUnknownMethodsStopAtThatEntry) {
  ASSERT_TRUE(sh("echo one > a.txt && echo three > c.txt"));
  // Big and plain enough that 7-Zip does not fall back to storing it.
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "line " + std::to_string(i % 97) + " of b\n";
  write_bytes(app.root() / "b.txt", text);
  struct Case {
    std::string make, message;
  };
  // Each archive is a.txt, then b.txt encrypted or with an unsupported method, then c.txt;
  // ZipCrypto (-P) and AES give the same message, and method ids 14 (LZMA) and 98 (PPMd) are
  // quoted from the entry.
  const std::vector<Case> cases = {
      {"zip -q z0.zip a.txt && zip -q -P pw z0.zip b.txt && zip -q z0.zip c.txt",
       "Archive ZIP illisible : entrée chiffrée non prise en charge (b.txt)"},
      {"zip -q z1.zip a.txt && 7zz a -tzip -ppw -mem=AES256 z1.zip b.txt && zip -q z1.zip c.txt",
       "Archive ZIP illisible : entrée chiffrée non prise en charge (b.txt)"},
      {"zip -q z2.zip a.txt && 7zz a -tzip -mm=LZMA z2.zip b.txt && zip -q z2.zip c.txt",
       "Archive ZIP illisible : méthode de compression 14 non prise en charge (b.txt)"},
      {"zip -q z3.zip a.txt && 7zz a -tzip -mm=PPMd z3.zip b.txt && zip -q z3.zip c.txt",
       "Archive ZIP illisible : méthode de compression 98 non prise en charge (b.txt)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_TRUE(sh(c.make));
    const std::string code = "refuse" + std::to_string(n);
    auto out = extract(code, app.root() / ("z" + std::to_string(n++) + ".zip"));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "bad_archive");
    EXPECT_EQ(out.error().message, c.message);
    // Only a.txt is staged: extraction stops at b.txt and never reaches c.txt.
    EXPECT_EQ(tree(staging(code)), (std::map<std::string, std::string>{{"a.txt", "one\n"}}));
  }
}

// The 20 bytes XORed at 40 to 59 past the first "bad.bin" land in that entry's 16384-byte payload,
// right after its local header name.
TEST_F(Refusal, ZipDamagedDataIsAFileError) {
  // Stored: one flipped byte fails the CRC-32. Deflate: a broken stream.
  ASSERT_TRUE(sh(R"(python3 - <<'EOF'
import zipfile
payload = bytes(range(256)) * 64
for name, method in (('crc.zip', zipfile.ZIP_STORED), ('inflate.zip', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(name, 'w', method) as z:
        z.writestr('ok.txt', b'fine')
        z.writestr('bad.bin', payload)
    data = bytearray(open(name, 'rb').read())
    at = data.find(b'bad.bin') + len('bad.bin')
    for k in range(40, 60):
        data[at + k] ^= 0x5A
    open(name, 'wb').write(data)
EOF)"));
  auto crc = extract("crc", app.root() / "crc.zip");
  ASSERT_FALSE(crc);
  // Damaged entry data is an io error, not bad_archive, unlike damage to the archive's structure.
  EXPECT_EQ(crc.error().code, "io");
  EXPECT_EQ(crc.error().message, "Erreur de fichier : somme de contrôle CRC-32 incorrecte");
  // The entry before the damaged one stays written.
  EXPECT_EQ(read_bytes(staging("crc") / "ok.txt"), "fine");

  auto inflate = extract("inflate", app.root() / "inflate.zip");
  ASSERT_FALSE(inflate);
  EXPECT_EQ(inflate.error().code, "io");
  EXPECT_TRUE(inflate.error().message.starts_with("Erreur de fichier : ")) << inflate.error().message;
}

TEST_F(Refusal, LinksAreNeverCreated) {
  // link points outside the tree and near points to a sibling; both are refused.
  ASSERT_TRUE(sh("mkdir -p t && cd t && echo one > a.txt && ln -s /etc/passwd link && ln -s a.txt near"));
  struct Case {
    std::string make, archive, name;
    bool nothing_written;
  };
  // nothing_written holds only for RAR, which checks every entry before writing; the ZIP and 7z
  // extractions write a.txt first.
  const std::vector<Case> cases = {
      {"zip -q -y ../l.zip a.txt link", "l.zip", "link", false},
      {"7zz a -snl ../l.7z a.txt link", "l.7z", "link", false},
      {"rar a -idq -ol ../l.rar a.txt near", "l.rar", "near", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_TRUE(sh(c.make, app.root() / "t"));
    const std::string code = "links" + std::to_string(n++);
    auto out = extract(code, app.root() / c.archive);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "unsafe_archive");
    EXPECT_EQ(out.error().message, unsafe(c.name));
    const auto got = tree(staging(code));
    // No staged item may read back as a link.
    for (const auto& [path, bytes] : got) EXPECT_NE(bytes, "<link>") << path;
    if (c.nothing_written) {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_F(Refusal, RarChecksEveryEntryBeforeWritingAny) {
  // The newline is put into the file name by printf inside $(...), so the archive holds a name
  // with a control character.
  ASSERT_TRUE(sh("echo one > a.txt && printf two > \"$(printf 'new\\nline')\" && echo s > s.txt"));
  ASSERT_TRUE(sh("rar a -idq ctl.rar a.txt \"$(printf 'new\\nline')\""));
  ASSERT_TRUE(sh("rar a -idq enc.rar a.txt && rar a -idq -pSecret enc.rar s.txt"));
  ASSERT_TRUE(sh("rar a -idq -hpSecret henc.rar a.txt"));
  struct Case {
    fs::path archive;
    std::string code, message;
  };
  // ctl.rar has a bad name after a good one, and the fixture has "../x" last; enc.rar has one
  // password-protected entry after a plain one, henc.rar an encrypted header.
  const std::vector<Case> cases = {
      {app.root() / "ctl.rar", "unsafe_archive", unsafe("new\nline")},
      {fixture("dotdot-last.rar"), "unsafe_archive", unsafe("../x")},
      {app.root() / "enc.rar", "bad_archive", "Archive RAR protégée par mot de passe : installation impossible."},
      {app.root() / "henc.rar", "bad_archive", "Archive RAR illisible : Password for encrypted archive not specified"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.string());
    const std::string code = "rar" + std::to_string(n++);
    auto out = extract(code, c.archive);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    EXPECT_EQ(out.error().message, c.message);
    // Nothing is staged in any case, even when the refusal comes from the last entry.
    EXPECT_TRUE(tree(staging(code)).empty());
  }
}

TEST_F(Refusal, SevenZipUnsafeNameAndEncryption) {
  auto dotdot = extract("seven0", fixture("dotdot-last.7z"));
  ASSERT_FALSE(dotdot);
  EXPECT_EQ(dotdot.error().code, "unsafe_archive");
  EXPECT_EQ(dotdot.error().message, unsafe("../x"));
  // Unlike RAR, 7z keeps the entry written before the bad name.
  EXPECT_EQ(tree(staging("seven0")), (std::map<std::string, std::string>{{"ok.txt", "first\n"}}));

  ASSERT_TRUE(sh("echo one > a.txt && 7zz a -pSecret enc.7z a.txt && 7zz a -pSecret -mhe=on henc.7z a.txt"));
  // Both use the code "seven1", so the second extraction must also leave the same staging folder
  // empty.
  for (const std::string name : {"enc.7z", "henc.7z"}) {
    SCOPED_TRACE(name);
    auto out = extract("seven1", app.root() / name);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "bad_archive");
    EXPECT_TRUE(out.error().message.starts_with("Archive 7z illisible : ")) << out.error().message;
    EXPECT_TRUE(tree(staging("seven1")).empty());
  }
}

}  // namespace
