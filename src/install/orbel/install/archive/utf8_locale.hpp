#pragma once
// UnRAR turns names between wide and multibyte text through
// the C library's character type locale. This switches the calling thread
// (only it) to a UTF-8 one for a scope, so that non-ASCII names survive
// whatever locale the process runs in.

#include <locale.h>

namespace orbel::archive {

class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale();
  ~ScopedUtf8Locale();
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  locale_t previous_ = nullptr;
  bool switched_ = false;
};

}  // namespace orbel::archive
