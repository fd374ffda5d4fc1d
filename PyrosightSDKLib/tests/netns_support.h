// Two network namespaces over a veth pair, made by the test itself: this process moves into a fresh namespace
// (interface "va"), a forked child holds a second one (interface "vb") and runs the peer there. Nothing here
// ever touches the machine's own interfaces; where namespaces cannot be made the test is skipped.
#pragma once
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace netns {

inline bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class Pair {
 public:
  ~Pair() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Moves this process into a new namespace with `hostSetup` commands run there (interface va), forks the peer
  // into its own namespace with `peerSetup` (interface vb); the peer waits for go() before `peerMain`.
  bool start(const std::vector<std::string>& hostSetup, const std::vector<std::string>& peerSetup,
             std::function<int()> peerMain, std::string* why) {
    if (::unshare(CLONE_NEWNET) != 0) return fail(why, std::string("cannot make a network namespace: ") + strerror(errno));
    if (!sh("ip link set lo up")) return fail(why, "the ip tool cannot configure the namespace");
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return fail(why, "no pipes");
    child_ = ::fork();
    if (child_ < 0) return fail(why, "cannot fork");
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      char c = ::unshare(CLONE_NEWNET) == 0 ? 'n' : 'x';
      if (::write(ready[1], &c, 1) != 1 || c == 'x') ::_exit(90);
      if (::read(go[0], &c, 1) != 1) ::_exit(91);  // the veth end has arrived
      bool ok = sh("ip link set lo up");
      for (const std::string& cmd : peerSetup) ok = ok && sh(cmd);
      c = ok ? 'c' : 'x';
      if (::write(ready[1], &c, 1) != 1 || !ok) ::_exit(92);
      if (::read(go[0], &c, 1) != 1) ::_exit(93);  // the test's go
      ::_exit(peerMain());
    }
    ::close(ready[1]);
    ::close(go[0]);
    ready_ = ready[0];
    go_ = go[1];
    char c = 0;
    if (::read(ready_, &c, 1) != 1 || c != 'n') return fail(why, "the peer cannot make a network namespace");
    if (!sh("ip link add va type veth peer name vb netns " + std::to_string(child_)))
      return fail(why, "cannot make a veth pair between the namespaces");
    for (const std::string& cmd : hostSetup)
      if (!sh(cmd)) return fail(why, "host side set-up failed: " + cmd);
    c = 'v';
    if (::write(go_, &c, 1) != 1 || ::read(ready_, &c, 1) != 1 || c != 'c')
      return fail(why, "the peer side set-up failed");
    return true;
  }
  void go() {
    const char c = 'g';
    ASSERT_EQ(::write(go_, &c, 1), 1);
  }
  // The peer's exit code, or -1 when it did not end within the time (it is killed then).
  int wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }
  pid_t child_ = -1;
  int ready_ = -1, go_ = -1;
};

}  // namespace netns

// Skips the test with the reason when the namespaces cannot be made.
#define NETNS_START_OR_SKIP(pair, host, peer, main)                                        \
  do {                                                                                     \
    std::string why_;                                                                      \
    if (!(pair).start(host, peer, main, &why_)) GTEST_SKIP() << "network namespaces: " << why_; \
  } while (0)
