#pragma once
// Every file write past one byte fails (EFBIG) while one of these lives: a
// save that cannot be written, whatever the folder allows (root ignores
// permissions). The limit is the process's, so tests using it run alone in
// their process, as every test here does.

#include <signal.h>
#include <sys/resource.h>

namespace orbel::testing {

struct TinyFileSizeLimit {
  rlimit old{};
  TinyFileSizeLimit() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    const rlimit tiny{1, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~TinyFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
  TinyFileSizeLimit(const TinyFileSizeLimit&) = delete;
  TinyFileSizeLimit& operator=(const TinyFileSizeLimit&) = delete;
};

}  // namespace orbel::testing
