// Test helpers for the SDK libraries: a log capture installed as the logger callback, and the program folder.
#pragma once

#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "quorvex_core.h"

namespace qvtest {

// Records library log messages as level and formatted text for tests to count or search, and finds
// the folder the test program runs from. A LogCapture registers itself in one static pointer,
// through which the static callback reaches it, so only one can be active at a time. The callback
// appends and the queries read under the same mutex, which lets other threads log meanwhile.
struct LogLine {
  int level;
  std::string text;
};

class LogCapture {
 public:
  LogCapture() {
    instance() = this;
    quorvex_log_set_level(0);
    quorvex_log_set_callback(&LogCapture::callback, nullptr);
  }
  ~LogCapture() {
    quorvex_log_reset_callback();
    quorvex_log_set_level(2);
    instance() = nullptr;
  }
  // Returns a copy, so the caller can iterate without holding the lock.
  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (int)std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text == text; });
  }
  int count_level(const std::string& text, int level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (int)std::count_if(lines_.begin(), lines_.end(),
                              [&](const LogLine& l) { return l.text == text && l.level == level; });
  }
  bool has_prefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // rfind from position 0 can match only at the very start of the text.
    return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) { return l.text.rfind(prefix, 0) == 0; });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static LogCapture*& instance() {
    static LogCapture* p = nullptr;
    return p;
  }
  static int callback(quorvex_log_meta_t meta, const char* format, va_list args) {
    // Longer messages are stored cut to 4095 characters, while the returned length is the uncut
    // one.
    char text[4096];
    const int n = vsnprintf(text, sizeof text, format, args);
    if (LogCapture* self = instance()) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->lines_.push_back({meta.level, text});
    }
    return n;
  }
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

inline std::string program_dir() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length has to be passed.
  std::string path(exe, (size_t)n);
  return path.substr(0, path.rfind('/'));
}

}  // namespace qvtest
