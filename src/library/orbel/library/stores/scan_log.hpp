#pragma once
// The store scan's diagnostic lines, one list for the whole process. Every
// scan adds to it; only store_games clears it and hands its lines to the page.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orbel {

// Lines past this are dropped until the next clear (no rotation).
inline constexpr std::size_t kScanLogLimit = 400;

void push_scan_log(std::string line);

// The list under its mutex, held as long as this lives: keep it to one clear
// or one copy, never across a scan.
class ScanLogLock {
 public:
  std::vector<std::string>& lines() { return *lines_; }

 private:
  friend ScanLogLock lock_scan_log();
  ScanLogLock(std::mutex& mu, std::vector<std::string>& lines) : lock_(mu), lines_(&lines) {}
  std::unique_lock<std::mutex> lock_;
  std::vector<std::string>* lines_;
};

ScanLogLock lock_scan_log();

}  // namespace orbel
