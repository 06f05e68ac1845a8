/*
 * Reads public keys and signature files in minisign's text layout and checks them with libsodium's
 * Ed25519. Either form may be given as plain text starting with the comment line or as base64 of
 * that text. read_signature does the shared parsing and the key-id match. verify_minisign then
 * checks the data signature and the comment signature, while verify_trusted_comment checks only
 * the comment signature.
 */
#include "orbel/shell/minisign.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace orbel::shell {
namespace {

std::optional<std::string> from_base64(std::string_view text) {
  // Decoded base64 is never longer than its text, so this buffer is large enough. Spaces, tabs and
  // line breaks are skipped while decoding.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Splits on '\n' and drops a trailing '\r'. A final newline adds no empty line: "a\nb\n" gives "a"
// and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool starts_with_comment(std::string_view text) { return trim(text).starts_with("untrusted comment:"); }

// The signature file's text, whether given as is or as base64.
std::optional<std::string> file_text(std::string_view given) {
  // Plain text is recognised by its first line; otherwise the input is tried as base64 whose
  // decoded text starts the same way.
  if (starts_with_comment(given)) return std::string(given);
  auto decoded = from_base64(trim(given));
  if (decoded && starts_with_comment(*decoded)) return decoded;
  return std::nullopt;
}

bool ensure_sodium() {
  // sodium_init runs once, on the first call; a negative result is kept as failure for every later
  // call.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  std::string line;
  // From a file, the key is its second line; otherwise the whole text is taken as the base64 key.
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) return std::unexpected("clé publique illisible");
    line = std::string(trim(lines[1]));
  } else {
    line = std::string(trim(text));
  }
  auto raw = from_base64(line);
  // The decoded key must be 42 bytes: "Ed", an 8-byte key id at offset 2, and a 32-byte public key
  // at offset 10.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::unexpected("clé publique illisible");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

namespace {

// The parts of a signature file: algorithm, key id and signature of the data,
// the trusted comment and the global signature over both.
struct SignatureFile {
  std::string sig;  // "Ed"/"ED", key id (8 bytes), signature (64 bytes)
  std::string comment;
  std::string global;
};

std::expected<SignatureFile, std::string> read_signature(const MinisignKey& key, std::string_view signature) {
  if (!ensure_sodium()) return std::unexpected("libsodium indisponible");
  auto text = file_text(signature);
  if (!text) return std::unexpected("signature illisible");
  auto lines = lines_of(*text);
  // Needs at least four lines: the signature on the second and the comment line on the third, with
  // the global signature on the fourth.
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: ")) return std::unexpected("signature illisible");
  auto sig = from_base64(trim(lines[1]));
  auto global = from_base64(trim(lines[3]));
  // 74 bytes is 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected("signature illisible");
  }
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected("algorithme de signature inconnu");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected("signature faite avec une autre clé");
  }
  // substr(17) drops the "trusted comment: " prefix, which is 17 characters.
  return SignatureFile{std::move(*sig), std::string(lines[2].substr(17)), std::move(*global)};
}

// The global signature binds the trusted comment to the data's signature.
bool comment_verifies(const MinisignKey& key, const SignatureFile& file) {
  // Signed text is the 64 signature bytes at offset 10 followed by the comment, so changing either
  // the comment or the signature breaks this check.
  std::string signed_part(file.sig.data() + 10, crypto_sign_BYTES);
  signed_part.append(file.comment);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(file.global.data()),
                                     reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                     key.public_key.data()) == 0;
}

}  // namespace

// Checks only that the comment belongs to the signature and key; the signed data itself is not
// checked.
std::expected<VerifiedSignature, std::string> verify_trusted_comment(const MinisignKey& key,
                                                                     std::string_view signature) {
  auto file = read_signature(key, signature);
  if (!file) return std::unexpected(file.error());
  if (!comment_verifies(key, *file)) return std::unexpected("commentaire de confiance modifié");
  return VerifiedSignature{std::move(file->comment)};
}

std::expected<VerifiedSignature, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                              std::string_view signature) {
  auto file = read_signature(key, signature);
  if (!file) return std::unexpected(file.error());
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(file->sig.data() + 10);
  int status;
  // "ED" signatures cover a 64-byte BLAKE2b hash of the data (libsodium's generichash, no key);
  // "Ed" signatures cover the data itself.
  if (file->sig.compare(0, 2, "ED") == 0) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    status = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.public_key.data());
  } else {
    status = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                         key.public_key.data());
  }
  if (status != 0) return std::unexpected("signature invalide");
  // The data signature is checked first, so a bad file reports "signature invalide" before any
  // comment error.
  if (!comment_verifies(key, *file)) return std::unexpected("commentaire de confiance modifié");
  return VerifiedSignature{std::move(file->comment)};
}

}  // namespace orbel::shell
