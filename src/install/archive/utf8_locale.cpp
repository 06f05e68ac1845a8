#include "orbel/install/archive/utf8_locale.hpp"

namespace orbel::archive {
namespace {

locale_t utf8_ctype() {
  // Built once and kept: a locale object may be shared by threads.
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (l == nullptr) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
    return l;
  }();
  return loc;
}

}  // namespace

ScopedUtf8Locale::ScopedUtf8Locale() {
  if (locale_t l = utf8_ctype(); l != nullptr) {
    previous_ = ::uselocale(l);
    switched_ = previous_ != nullptr;
  }
}

ScopedUtf8Locale::~ScopedUtf8Locale() {
  if (switched_) ::uselocale(previous_);
}

}  // namespace orbel::archive
