/*
 * Computes SHA-256 through OpenSSL's EVP interface: the constructor starts a context, update feeds
 * it, and hex finishes it and returns the lowercase hex digest.
 */
#include "orbel/base/hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace orbel {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

// Throws instead of leaving an unusable context.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(impl_->ctx, data, size); }

// Finalises the context.
std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &len);
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  // Each byte becomes two digits, high nibble first: 0x3A gives "3a".
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.hex();
}

}  // namespace orbel
