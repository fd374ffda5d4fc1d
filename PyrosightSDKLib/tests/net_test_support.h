// Shared set-up of the network tests: the files beside the test binary that pin the SDK to loopback, a window
// receiver that records notices, and small waits.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PyrosightSDK.h"
#include "net/link_timing.h"
#include "net/net_config.h"

namespace nettest {

// Addresses camsim serves on in enumeration tests. The network tests use 127.0.0.10 to .40 (each test its own)
// and these three.
constexpr const char* kEnumIpText = "127.0.0.60\n127.0.0.61\n127.0.0.62\n";

inline void writeBesideExecutable(const char* name, const std::string& content) {
  std::string folder = brx::executableFolder();
  std::string tmp = folder + name + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::rename(tmp.c_str(), (folder + name).c_str());
}

inline void pinToLoopback() {
  writeBesideExecutable("bindip.txt", "127.0.0.1\n");
  writeBesideExecutable("enumip.txt", kEnumIpText);
}

inline uint32_t ip(const char* dotted) { return inet_addr(dotted); }

inline bool eventually(const std::function<bool()>& done, int timeoutMs = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline size_t listedThreads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The threads of this process. A thread already joined can still be listed for a moment while the kernel
// ends it, so the count is read again until it holds.
inline size_t threadCount() {
  size_t n = listedThreads();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t again = listedThreads();
    if (again == n) break;
    n = again;
  }
  return n;
}

// Records the notices the SDK posts to its window.
struct NoticeLog {
  std::mutex m;
  std::vector<std::pair<uint32_t, int32_t>> notices;
  BRX_Window window{&NoticeLog::post, this};

  static void post(void* user, uint32_t channel, int32_t notice) {
    auto* self = static_cast<NoticeLog*>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->notices.emplace_back(channel, notice);
  }
  size_t count(int32_t notice) {
    std::lock_guard<std::mutex> g(m);
    size_t n = 0;
    for (auto& p : notices) n += p.second == notice;
    return n;
  }
};

// Records reconnect callback states in order.
struct ReconnectLog {
  std::mutex m;
  std::vector<int32_t> states;
  static void callback(uint32_t, uint32_t, int32_t state, uint64_t user) {
    auto* self = reinterpret_cast<ReconnectLog*>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->states.push_back(state);
  }
  std::vector<int32_t> get() {
    std::lock_guard<std::mutex> g(m);
    return states;
  }
};

}  // namespace nettest
