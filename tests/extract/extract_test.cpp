// Extraction into the staging folder, with archives made by the real tools.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orbel/install/archive/zip_reader.hpp"
#include "orbel/install/extract.hpp"
#include "orbel/install/staged_digest.hpp"
#include "support.hpp"

using namespace extract_test;

namespace {

// The name's bytes are all above 0x7F, so a tool that stores it without the UTF-8 flag has it read
// back as code page 437; expect_round_trips builds that expected name from these same bytes.
const std::string kAccented = "\xC3\xA9t\xC3\xA9.txt";

// A tree that exercises the coders: text, runs, noise, repeats further back
// than 32 KiB, an empty file, a non-ASCII name and an empty folder.
void make_sample(const fs::path& dir) {
  write_bytes(dir / "readme.txt", "hello\n");
  // Long runs of one byte, which pack into very little and test how the coders handle repeats.
  write_bytes(dir / "data" / "zeros.bin", std::string(300000, '\0'));
  write_bytes(dir / "data" / "noise.bin", noise(150000, 1));
  const std::string block = noise(20000, 2);
  // The second copy of block starts 20000 + 25000 = 45000 bytes after the first, beyond Deflate's
  // 32768-byte window but within Deflate64's 65536; the third starts 21000 bytes after the second.
  write_bytes(dir / "data" / "repeat.bin", block + noise(25000, 3) + block + std::string(1000, 'x') + block);
  write_bytes(dir / "empty.txt", "");
  write_bytes(dir / "dir" / "sub" / kAccented, "accent");
  // Made directly because write_bytes only creates the parents of a file; an empty folder must
  // come through the round trip too.
  fs::create_directories(dir / "emptydir");
}

// Gives "ok" on success or "code: message" on failure, so an assertion on the result can print why
// extraction failed.
std::string extract_error(const std::expected<fs::path, orbel::CommandError>& r) {
  return r ? std::string("ok") : r.error().code + ": " + r.error().message;
}

// One way of making an archive from the sample, with the name it lands under and how the tool
// stores non-ASCII names.
struct Row {
  const char* label;
  std::string command;     // makes the archive from the sample folder "src"
  std::string archive;     // its name in the temporary folder
  bool raw_names = false;  // the tool stores UTF-8 names unflagged, read as code page 437
};

class Extract : public TempTest {
 protected:
  // The progress callback is left empty. The 7z and RAR rows of expect_round_trips also come
  // through here with "zip" and still succeed, so this argument does not choose the reader alone;
  // FormatByFirstBytes shows it is quoted in the unsupported_format message.
  std::expected<fs::path, orbel::CommandError> extract(const std::string& code, const fs::path& archive,
                                                       std::string_view format = "zip") {
    return orbel::extract_to_staging(code, archive, format, {});
  }

  // Builds the sample, runs each row's tool and checks the tree comes out whole.
  void expect_round_trips(const std::vector<Row>& rows) {
    // The sample is made once and every row archives the same tree.
    make_sample(app.root() / "src");
    const auto want = tree(app.root() / "src");
    // For tools that store names raw: the accented path is swapped for its code page 437 reading,
    // with the same content.
    auto want_raw = want;
    want_raw.erase("dir/sub/" + kAccented);
    want_raw["dir/sub/" + orbel::archive::cp437_to_utf8(kAccented)] = "accent";
    // Each row gets its own code, hence its own staging folder, so one row's output cannot hide
    // another's.
    int n = 0;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.label);
      // Run inside src with the archive written to ../, so the archive lands in the temporary root
      // and is never part of the tree it packs.
      ASSERT_TRUE(sh(row.command, app.root() / "src")) << row.command;
      const std::string code = "case" + std::to_string(n++);
      auto out = extract(code, app.root() / row.archive);
      ASSERT_TRUE(out) << extract_error(out);
      // Success must return exactly the staging folder for that code.
      EXPECT_EQ(*out, staging(code));
      EXPECT_EQ(tree(*out), row.raw_names ? want_raw : want);
    }
  }
};

// The Info-ZIP rows set raw_names because zip stores the accented name unflagged; -fz forces Zip64
// records and -0 forces stored entries.
TEST_F(Extract, ZipEveryMethodAndTool) {
  expect_round_trips({
      {"zip stored", "zip -q -r -0 ../stored.zip .", "stored.zip", true},
      {"zip deflate", "zip -q -r -9 ../deflate.zip .", "deflate.zip", true},
      {"zip bzip2", "zip -q -r -Z bzip2 ../bzip2.zip .", "bzip2.zip", true},
      {"zip zip64", "zip -q -r -fz ../zip64.zip .", "zip64.zip", true},
      {"7zz copy", "7zz a -tzip -mm=Copy ../copy7.zip .", "copy7.zip"},
      {"7zz deflate", "7zz a -tzip -mm=Deflate -mx=9 ../deflate7.zip .", "deflate7.zip"},
      {"7zz deflate64", "7zz a -tzip -mm=Deflate64 -mx=9 ../deflate64.zip .", "deflate64.zip"},
      {"7zz deflate64 fast", "7zz a -tzip -mm=Deflate64 -mx=1 ../deflate64f.zip .", "deflate64f.zip"},
      {"7zz bzip2", "7zz a -tzip -mm=BZip2 ../bzip27.zip .", "bzip27.zip"},
  });
}

TEST_F(Extract, ZipReaderSeesTheMethodsAndZip64) {
  make_sample(app.root() / "src");
  struct Case {
    std::string command, archive;
    std::uint16_t method;
  };
  // Method ids as the ZIP central directory records them: 12 for bzip2, 9 for Deflate64, 8 for
  // Deflate; the third case also checks that Zip64 records are read.
  const std::vector<Case> cases = {
      {"zip -q -r -Z bzip2 ../a.zip .", "a.zip", 12},
      {"7zz a -tzip -mm=Deflate64 ../b.zip .", "b.zip", 9},
      {"zip -q -r -fz -9 ../c.zip .", "c.zip", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(sh(c.command, app.root() / "src"));
    auto zip = orbel::archive::ZipArchive::open(orbel::archive::zip_source_memory(read_bytes(app.root() / c.archive)));
    ASSERT_TRUE(zip) << zip.error();
    bool seen = false;
    // The check passes if any one entry uses the method, without requiring every entry to.
    for (std::size_t i = 0; i < zip->size(); ++i) seen |= zip->info(i).method == c.method;
    EXPECT_TRUE(seen);
  }
}

// In the script, the placeholder names have the same length as the code page 437 bytes replacing
// them in the written file, so offsets stay valid. The third entry's extra field carries a CRC-32
// of its final raw name and a different, UTF-8 spelling, which the reader must prefer.
TEST_F(Extract, ZipNamesUtf8FlagUnicodeExtraAndCodePage437) {
  // Python sets the UTF-8 flag for non-ASCII names; the Info-ZIP Unicode path
  // field (0x7075) holds the UTF-8 form of a code page 437 name; a raw name
  // with neither is code page 437.
  ASSERT_TRUE(sh(R"(python3 - <<'EOF'
import struct, zipfile, zlib
raw = 'd\u00e9j\u00e0.txt'.encode('cp437')
unicode_extra = 'D\u00e9j\u00c0.txt'.encode('utf-8')
with zipfile.ZipFile('py.zip', 'w') as z:
    z.writestr('caf\u00e9/\u00fcber.txt', b'u')
    z.writestr('dXjY.txt', b'c')
    info = zipfile.ZipInfo('eXjY.txt')
    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(unicode_extra), 1, zlib.crc32(b'e' + raw[1:])) + unicode_extra
    z.writestr(info, b'e')
data = open('py.zip', 'rb').read().replace(b'dXjY.txt', raw).replace(b'eXjY.txt', b'e' + raw[1:])
open('py.zip', 'wb').write(data)
EOF)"));
  auto zip = orbel::archive::ZipArchive::open(orbel::archive::zip_source_memory(read_bytes(app.root() / "py.zip")));
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->size(), 3u);
  EXPECT_EQ(zip->info(0).name,
            "caf\xC3\xA9/\xC3\xBC"
            "ber.txt");
  EXPECT_EQ(zip->info(1).name, "d\xC3\xA9j\xC3\xA0.txt");
  // The name comes from the Unicode path field, not from the raw code page 437 bytes of the entry.
  EXPECT_EQ(zip->info(2).name, "D\xC3\xA9j\xC3\x80.txt");
  auto out = extract("names", app.root() / "py.zip");
  ASSERT_TRUE(out) << extract_error(out);
  // Three files plus the folder implied by the first entry's path give 4 items.
  EXPECT_EQ(tree(*out).size(), 4u);
}

// What Windows tools and archive comments do to a ZIP: a folder entry marked
// only by the MS-DOS directory attribute, with a file inside it after it; a
// comment holding the end record's signature, alone or with such a folder.
TEST_F(Extract, ZipFolderByAttributeAndSignatureInComment) {
  // Each case is Python code run between opening and closing z.zip.
  struct Case {
    const char* label;
    std::string python;  // writes z.zip with `z` open
  };
  // 'maps' has no trailing slash and only the MS-DOS directory bit (0x10) in its attributes; the
  // expected tree still has it as the folder "maps/", and the file after it goes inside.
  const std::string folder =
      "info = zipfile.ZipInfo('maps')\n"
      "info.external_attr = 0x10\n"
      "z.writestr(info, b'')\n"
      "z.writestr('maps/a.txt', b'one')\n";
  // The comment holds the end-of-central-directory signature PK\x05\x06, which comes after the
  // real end record, so a backward scan for the signature meets the comment's copy first.
  const std::string comment = "z.comment = b'made by PK\\x05\\x06, a tool that signs its archives in their comment'\n";
  const std::vector<Case> cases = {
      {"folder by attribute", folder},
      {"signature in the comment", "z.writestr('maps/a.txt', b'one')\n" + comment},
      {"both", folder + comment},
  };
  // The same tree is expected in all three cases.
  const std::map<std::string, std::string> want = {{"maps/", ""}, {"maps/a.txt", "one"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(app.root() / "z.zip");
    // The Python lines are passed as one -c argument with real newlines inside the double-quoted
    // shell string.
    ASSERT_TRUE(sh("python3 -c \"import zipfile\nz = zipfile.ZipFile('z.zip', 'w')\n" + c.python + "z.close()\""));
    auto out = extract("attr" + std::to_string(n++), app.root() / "z.zip");
    ASSERT_TRUE(out) << extract_error(out);
    EXPECT_EQ(tree(*out), want);
  }
}

TEST_F(Extract, SevenZipEveryCoderAndFilter) {
  std::vector<Row> rows;
  // The "-mf=" rows put a filter over 7-Zip's default coder; the Swap rows and "bcj + lzma" name
  // the chain with -m0 and -m1.
  const std::vector<std::pair<const char*, std::string>> methods = {
      {"lzma", "-m0=LZMA"},
      {"lzma2", "-m0=LZMA2"},
      {"ppmd", "-m0=PPMd"},
      {"bzip2", "-m0=BZip2"},
      {"deflate", "-m0=Deflate"},
      {"deflate64", "-m0=Deflate64"},
      {"copy", "-m0=Copy"},
      {"bcj", "-mf=BCJ"},
      {"bcj2", "-mf=BCJ2"},
      {"arm", "-mf=ARM"},
      {"armt", "-mf=ARMT"},
      {"ppc", "-mf=PPC"},
      {"ia64", "-mf=IA64"},
      {"sparc", "-mf=SPARC"},
      {"arm64", "-mf=ARM64"},
      {"risc-v", "-mf=RISCV"},
      {"delta", "-mf=Delta:4"},
      {"swap2", "-m0=Swap2 -m1=LZMA2"},
      {"swap4", "-m0=Swap4 -m1=LZMA2"},
      {"solid lzma2 multi", "-ms=on -mmt=4 -mx=9"},
      {"bcj + lzma", "-m0=BCJ -m1=LZMA"},
  };
  for (const auto& [label, switches] : methods) {
    // Archive names r0.7z, r1.7z and so on come from the row count before each push, so they never
    // clash.
    const std::string name = "r" + std::to_string(rows.size()) + ".7z";
    rows.push_back({label, "7zz a ../" + name + " . " + switches, name});
  }
  expect_round_trips(rows);
}

// Whole writer buffers of zeros are left as holes: a file of zeros costs no
// writing, and the bytes read back are the same, holes in the middle and at
// the end included, whatever the format.
TEST_F(Extract, ZeroBlocksBecomeHolesWithTheSameBytes) {
  // One MiB of zeros: zeros.bin is four of them (4 MiB); mixed.bin has zero runs in the middle and
  // at the end; tail.bin ends on 2 MiB of zeros.
  const std::string mib(1u << 20, '\0');
  write_bytes(app.root() / "src" / "zeros.bin", mib + mib + mib + mib);
  write_bytes(app.root() / "src" / "mixed.bin", noise(1u << 20, 4) + mib + mib + noise(1000, 5) + mib);
  write_bytes(app.root() / "src" / "tail.bin", noise(100, 6) + mib + mib);
  const auto want = tree(app.root() / "src");
  // Whether this file system keeps holes at all.
  write_bytes(app.root() / "probe", "");
  // A 4 MiB file made only by growing it: on a file system that keeps holes it takes almost no
  // blocks.
  fs::resize_file(app.root() / "probe", 4u << 20);
  struct stat probe {};
  ASSERT_EQ(::stat((app.root() / "probe").c_str(), &probe), 0);
  // st_blocks counts 512-byte units, so this compares the space actually taken with the 4 MiB
  // size; without holes the space check below is skipped and only the bytes are compared.
  const bool holes = probe.st_blocks * 512 < (4 << 20);
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"zip", "zip -q -r ../z.zip ."}, {"7z", "7zz a -bso0 ../z.7z ."}, {"rar", "rar a -idq -r ../z.rar ."}};
  for (const auto& [label, command] : rows) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(sh(command, app.root() / "src"));
    // The label gives both the archive's extension (z.zip, z.7z, z.rar) and the format argument.
    auto out = extract(std::string("holes") + label, app.root() / (std::string("z.") + label), label);
    ASSERT_TRUE(out) << extract_error(out);
    EXPECT_EQ(tree(*out), want);
    struct stat st {};
    ASSERT_EQ(::stat((*out / "zeros.bin").c_str(), &st), 0);
    // The size must still be the full 4 MiB even though no byte of it was written.
    EXPECT_EQ(st.st_size, 4 << 20);
    if (holes) {
      // Less than 1 MiB taken for 4 MiB of zeros shows the zero buffers became holes.
      EXPECT_LT(st.st_blocks * 512, 1 << 20);
    }
  }
}

// A long run packs into a few bytes, all taken in by the decoder before its
// last output comes: it goes on without more input. Entries that end just
// past a whole writer buffer, one folder each.
TEST_F(Extract, OutputGoesOnAfterTheLastInput) {
  // Sizes 1 MiB + 123 and 2 MiB + 1, each a few bytes past a whole MiB, made of a single repeated
  // byte so the compressed form is tiny.
  write_bytes(app.root() / "src" / "a.bin", std::string((1u << 20) + 123, 'a'));
  write_bytes(app.root() / "src" / "b.bin", std::string((2u << 20) + 1, 'b'));
  const auto want = tree(app.root() / "src");
  // Both zip rows write o.zip and the three 7z rows write o.7z; -ms=off makes each file its own
  // folder in the 7z.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"zip", "zip -q ../o.zip *.bin"},
      {"zip", "zip -q -Z bzip2 ../o.zip *.bin"},
      {"7z", "7zz a -bso0 -ms=off -m0=Deflate ../o.7z ."},
      {"7z", "7zz a -bso0 -ms=off -m0=Deflate64 ../o.7z ."},
      {"7z", "7zz a -bso0 -ms=off -m0=BZip2 ../o.7z ."},
  };
  int n = 0;
  for (const auto& [format, command] : rows) {
    SCOPED_TRACE(command);
    const fs::path archive = app.root() / (std::string("o.") + format);
    // zip adds to an archive that already exists, so the previous row's archive is removed first
    // to keep only this row's method.
    fs::remove(archive);
    ASSERT_TRUE(sh(command, app.root() / "src"));
    auto out = extract("after" + std::to_string(n++), archive, format);
    ASSERT_TRUE(out) << extract_error(out);
    EXPECT_EQ(tree(*out), want);
  }
}

// Placement moves a staged file on the strength of the digest noted as it
// was written: many files of mixed sizes, written side by side, each get
// their own, whatever the format.
TEST_F(Extract, NotesEachFilesDigestAsWritten) {
  std::map<std::string, std::string> files;
  for (std::uint32_t i = 0; i < 90; ++i) {
    // Every ninth file is large: i = 0, 9, 18, 27 give 1, 2, 3 and 4 MiB plus 123 bytes; the rest
    // are 997 × (i % 40) bytes, so i = 40 and 80 are empty.
    const std::size_t size = i % 9 == 0 ? (1u << 20) * (1 + i % 4) + 123 : 997u * (i % 40);
    // Spread over four folders d0 to d3.
    const std::string rel = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
    // Odd entries are noise, even entries a repeated letter.
    files[rel] = i % 2 ? noise(size, i) : std::string(size, static_cast<char>('a' + i % 26));
    write_bytes(app.root() / "src" / rel, files[rel]);
  }
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"zip", "zip -q -r ../n.zip ."}, {"7z", "7zz a -bso0 -mmt=4 ../n.7z ."}, {"rar", "rar a -idq -r ../n.rar ."}};
  for (const auto& [label, command] : rows) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(sh(command, app.root() / "src"));
    auto out = extract(std::string("digests") + label, app.root() / (std::string("n.") + label), label);
    ASSERT_TRUE(out) << extract_error(out);
    for (const auto& [rel, bytes] : files) {
      // The digest read back is what extraction noted for the staged file, checked against a
      // digest of the source bytes.
      const auto noted = orbel::staged_digest(*out / rel);
      ASSERT_TRUE(noted) << rel;
      EXPECT_EQ(noted->sha256, orbel::sha256_hex(bytes)) << rel;
      EXPECT_EQ(noted->size, bytes.size()) << rel;
    }
  }
}

// -v100k splits the stored archive into 100 KB volumes, and only the first, vol.part1.rar, is
// handed to extraction.
TEST_F(Extract, RarFormatsSolidAndVolumes) {
  expect_round_trips({
      {"rar5", "rar a -idq -r ../plain.rar .", "plain.rar"},
      {"rar5 solid best", "rar a -idq -r -s -m5 ../solid.rar .", "solid.rar"},
      {"rar5 stored", "rar a -idq -r -m0 ../stored.rar .", "stored.rar"},
      {"rar5 volumes", "rar a -idq -r -v100k -m0 ../vol.rar .", "vol.part1.rar"},
  });
}

TEST_F(Extract, Rar4FromCommittedFixture) {
  // rar 7 no longer writes RAR 4; the fixture was made once by the script beside it.
  const fs::path src = fs::path(std::getenv("ORBEL_SOURCE_DIR")) / "tests" / "extract" / "data";
  auto out = extract("rarfour", src / "rar4.rar", "rar");
  ASSERT_TRUE(out) << extract_error(out);
  // A folder entry appears as its name with a trailing slash and empty content.
  EXPECT_EQ(tree(*out), (std::map<std::string, std::string>{
                            {"docs/", ""}, {"docs/readme.txt", "RAR 4 archive\n"}, {"hello.txt", "hello\n"}}));
}

TEST_F(Extract, RarMissingVolumeAndDamage) {
  make_sample(app.root() / "src");
  ASSERT_TRUE(sh("rar a -idq -r -v100k -m0 ../vol.rar .", app.root() / "src"));
  // Removing the second volume leaves the first pointing to a volume that cannot be opened.
  fs::remove(app.root() / "vol.part2.rar");
  auto missing = extract("vol", app.root() / "vol.part1.rar", "rar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "bad_archive");
  EXPECT_EQ(missing.error().message, "Archive RAR illisible : Could not open next volume");

  // The four bytes "Rar!" are enough to pick the RAR reader ("Rar?" in FormatByFirstBytes is not);
  // the library then rejects the rest.
  write_bytes(app.root() / "fake.rar", "Rar!" + std::string(100, 'z'));
  auto fake = extract("fake", app.root() / "fake.rar", "rar");
  ASSERT_FALSE(fake);
  EXPECT_EQ(fake.error().code, "bad_archive");
  EXPECT_EQ(fake.error().message, "Archive RAR illisible : Not a RAR archive");
}

TEST_F(Extract, FormatByFirstBytes) {
  struct Case {
    std::string bytes, format, code, message;
  };
  // The six bytes of the 7z signature.
  const std::string seven = std::string("7z\xBC\xAF\x27\x1C", 6);
  // Traced: an empty file, a lone "P", "Rar?" and five of the six 7z bytes match no signature and
  // give unsupported_format with the format argument quoted; "PK\x03\x04" selects the ZIP reader,
  // which finds no end record; the full 7z signature followed by junk fails in the 7z reader,
  // whose message is checked only by its prefix.
  const std::vector<Case> cases = {
      {"", "zip", "unsupported_format", "Format d'archive non reconnu (zip)."},
      {"P", "", "unsupported_format", "Format d'archive non reconnu ()."},
      {"Rar?xxxx", "rar", "unsupported_format", "Format d'archive non reconnu (rar)."},
      {seven.substr(0, 5), "7z", "unsupported_format", "Format d'archive non reconnu (7z)."},
      {"PK\x03\x04 not a zip at all", "zip", "bad_archive",
       "Archive ZIP illisible : fin du répertoire central introuvable"},
      {seven + std::string(40, '\x55'), "7z", "bad_archive", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    write_bytes(app.root() / "file", c.bytes);
    auto out = extract("fmt1", app.root() / "file", c.format);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(out.error().message, c.message);
    } else {
      EXPECT_TRUE(out.error().message.starts_with("Archive 7z illisible : ")) << out.error().message;
    }
  }
  auto none = extract("fmt2", app.root() / "absent.zip");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "io");
  // A missing archive is a file error carrying the system's error number, 2 here.
  EXPECT_EQ(none.error().message, "Erreur de fichier : fichier ou dossier introuvable (os error 2)");
}

TEST_F(Extract, EmptyZipAndLeftoversOfAnEarlierAttempt) {
  // A file left in this code's staging folder by an earlier attempt; the empty result shows the
  // folder is emptied first.
  write_bytes(staging("again") / "old" / "left.txt", "stale");
  // An end-of-central-directory record alone: the signature plus 18 zero bytes, 22 in all, with
  // zero entries and no comment.
  write_bytes(app.root() / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto out = extract("again", app.root() / "empty.zip");
  ASSERT_TRUE(out) << extract_error(out);
  EXPECT_TRUE(tree(*out).empty());
}

TEST_F(Extract, ProgressReportsTheExtractPhaseOnce) {
  ASSERT_TRUE(sh("echo hi > f.txt && zip -q p.zip f.txt"));
  std::vector<std::string> seen;
  auto out = orbel::extract_to_staging(
      "prog", app.root() / "p.zip", "zip", [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
        seen.push_back(std::string(phase) + " " + std::to_string(done) + "/" + std::to_string(total));
      });
  ASSERT_TRUE(out);
  // With one small file, the callback is called exactly once, with phase "extract" and both counts
  // 0.
  EXPECT_EQ(seen, std::vector<std::string>{"extract 0/0"});
}

}  // namespace
