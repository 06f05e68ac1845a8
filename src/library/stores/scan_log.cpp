/*
 * Keeps scan log lines in one process-wide list behind a mutex; push_scan_log appends under that
 * lock and silently drops lines once kScanLogLimit is reached.
 */
#include "orbel/library/stores/scan_log.hpp"

namespace orbel {
namespace {

struct ScanLog {
  std::mutex mu;
  std::vector<std::string> lines;
};

ScanLog& scan_log() {
  static ScanLog log;
  return log;
}

}  // namespace

void push_scan_log(std::string line) {
  auto log = lock_scan_log();
  if (log.lines().size() < kScanLogLimit) log.lines().push_back(std::move(line));
}

ScanLogLock lock_scan_log() { return ScanLogLock(scan_log().mu, scan_log().lines); }

}  // namespace orbel
