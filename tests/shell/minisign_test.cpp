/*
 * Verifies minisign signatures against key pairs and signatures made by running the minisign tool.
 * Each test gets a fresh key pair and a package file in a temporary folder. sign() produces a
 * prehashed or legacy signature with a trusted comment, and key() parses the public key file. The
 * checks cover both signature modes, every accepted key form, and the refusal of altered data,
 * comments, signatures and keys.
 */
#include <gtest/gtest.h>

#include "orbel/shell/minisign.hpp"
#include "test_support.hpp"

namespace {

using namespace shelltest;

// Standard Base64 with "=" padding, turning each three input bytes into four characters. For "ab",
// v is 0x616200, the indices are 24, 22 and 8, and the result is "YWI=".
std::string base64(const std::string& text) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) v |= static_cast<unsigned char>(text[i + 2]);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < text.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < text.size() ? k[v & 63] : '=';
  }
  return out;
}

// A key pair made by the minisign tool, and signatures of a package.
struct Signing : ::testing::Test {
  TempDir dir;
  fs::path pub = dir.path / "key.pub", sec = dir.path / "key.sec";
  fs::path package = dir.path / "package.bin";
  // The explicit length 14 keeps the embedded NUL and the two bytes after it, which construction
  // from a C string would cut off.
  std::string data = std::string("new program\0\x01\x02", 14) + std::string(5000, 'x');

  void SetUp() override {
    // -W makes a key without a password, so signing later needs no input.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
    spit(package, data);
  }
  std::string sign(bool legacy, const std::string& comment = "version 0.9.0") {
    const fs::path sig = dir.path / (legacy ? "legacy.minisig" : "prehashed.minisig");
    std::vector<std::string> argv{"minisign",       "-S", "-s",         sec.string(), "-m",
                                  package.string(), "-x", sig.string(), "-t",         comment};
    // Inserted right after "-S", -l asks for a legacy signature instead of a prehashed one.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    EXPECT_EQ(run(argv), 0);
    return slurp(sig);
  }
  orbel::shell::MinisignKey key() {
    // The key file is handed over Base64-wrapped, one of the forms parse_minisign_key accepts.
    auto k = orbel::shell::parse_minisign_key(base64(slurp(pub)));
    EXPECT_TRUE(k.has_value());
    return *k;
  }
};

TEST_F(Signing, BothFormsVerify) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(legacy);
    // "Ed" (legacy) and "ED" (prehashed) open the signature line.
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), legacy ? "RW" : "RU");
    // Each signature must verify both as raw file text and Base64-wrapped.
    for (const std::string& given : {sig, base64(sig)}) {
      auto ok = orbel::shell::verify_minisign(key(), data, given);
      ASSERT_TRUE(ok.has_value()) << (legacy ? "legacy: " : "prehashed: ") << ok.error();
      EXPECT_EQ(ok->trusted_comment, "version 0.9.0");
    }
  }
}

TEST_F(Signing, KeyInEveryForm) {
  const std::string file = slurp(pub);
  // The key line alone, without the comment line before it.
  const std::string line = file.substr(file.find('\n') + 1);
  for (const std::string& form : {file, base64(file), line}) {
    auto k = orbel::shell::parse_minisign_key(form);
    ASSERT_TRUE(k.has_value()) << form;
    EXPECT_TRUE(orbel::shell::verify_minisign(*k, data, sign(false)).has_value());
  }
  EXPECT_FALSE(orbel::shell::parse_minisign_key("").has_value());
  EXPECT_FALSE(orbel::shell::parse_minisign_key("not a key").has_value());
  // A file of the right shape whose key line holds far too few bytes.
  EXPECT_FALSE(orbel::shell::parse_minisign_key(base64("untrusted comment: x\nAAAA\n")).has_value());
}

TEST_F(Signing, TamperingIsRefused) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(legacy);
    // One flipped byte of the package, anywhere.
    for (std::size_t at : {std::size_t{0}, data.size() / 2, data.size() - 1}) {
      std::string bad = data;
      bad[at] ^= 0x01;
      EXPECT_FALSE(orbel::shell::verify_minisign(key(), bad, sig).has_value()) << at;
    }
    EXPECT_FALSE(orbel::shell::verify_minisign(key(), data + "!", sig).has_value());

    // An edited trusted comment breaks the global signature.
    std::string edited = sig;
    const auto at = edited.find("version 0.9.0");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 13, "version 9.9.9");
    auto refused = orbel::shell::verify_minisign(key(), data, edited);
    ASSERT_FALSE(refused.has_value());
    // The check depends on this word appearing in the error text, so rewording that message breaks
    // it.
    EXPECT_NE(refused.error().find("commentaire"), std::string::npos);

    // A garbled signature line.
    std::string garbled = sig;
    // Flips a bit in the fifth character of the signature line, inside its Base64 text.
    garbled[garbled.find('\n') + 5] ^= 0x02;
    EXPECT_FALSE(orbel::shell::verify_minisign(key(), data, garbled).has_value());
    EXPECT_FALSE(orbel::shell::verify_minisign(key(), data, "").has_value());
    EXPECT_FALSE(orbel::shell::verify_minisign(key(), data, sig.substr(0, sig.size() / 2)).has_value());
  }
}

TEST_F(Signing, AnotherKeyIsRefused) {
  const std::string sig = sign(false);
  const fs::path pub2 = dir.path / "other.pub", sec2 = dir.path / "other.sec";
  ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub2.string(), "-s", sec2.string()}), 0);
  auto other = orbel::shell::parse_minisign_key(slurp(pub2));
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(orbel::shell::verify_minisign(*other, data, sig).has_value());
  // Same key id, other key: the signature itself fails.
  auto forged = *other;
  forged.key_id = key().key_id;
  // Copying the key id gets past the id check, so the refusal must come from the signature check,
  // with exactly this text.
  auto refused = orbel::shell::verify_minisign(forged, data, sig);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "signature invalide");
}

}  // namespace
