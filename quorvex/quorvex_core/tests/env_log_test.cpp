// Environment lifecycle, logger and whole-file reader of the core library.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "qv_test_support.h"

namespace {

// Exercises the basic services of the core library: starting and ending the environment, the
// logger with its level, callback and line format, the atomic counters, and reading a file into
// memory. The environment and the logger settings are global to the process, so a test that starts
// the environment ends it again and run_default puts the logger back after each case. Messages are
// checked through LogCapture, while the default writer is checked on the real output streams.
TEST(Environment, RefusesMissingProductName) {
  qvtest::LogCapture log;
  EXPECT_EQ(quorvex_env_init(nullptr), -1);
  EXPECT_EQ(quorvex_env_init(""), -1);
  EXPECT_EQ(log.count_level("Product name not specified!\n", 4), 2);
  EXPECT_EQ(quorvex_env_product_name(), nullptr);
  EXPECT_EQ(quorvex_primary_hdl(), nullptr);
  EXPECT_EQ(quorvex_current_hdl(), nullptr);
}

TEST(Environment, SecondInitSameProductIsSilentOtherProductFails) {
  qvtest::LogCapture log;
  ASSERT_EQ(quorvex_env_init("A"), 0);
  EXPECT_EQ(log.count_level("Initialized for product [A]!\n", 2), 1);
  // Emptied so that the next check sees only what the second initialisation logs.
  log.clear();
  EXPECT_EQ(quorvex_env_init("A"), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(quorvex_env_init("B"), -1);
  EXPECT_EQ(log.count_level("Can not initialize for [B], since quorvex has initialized for [A]!\n", 4), 1);
  EXPECT_STREQ(quorvex_env_product_name(), "A");
  quorvex_env_deinit();
  EXPECT_EQ(quorvex_env_product_name(), nullptr);
  EXPECT_EQ(log.count_level("Deinitialized for product [A]!\n", 2), 1);
}

TEST(Environment, DeinitOnlyOnPrimaryThread) {
  qvtest::LogCapture log;
  ASSERT_EQ(quorvex_env_init("P"), 0);
  // The join makes the refused call finish before its message and the surviving product name are
  // checked.
  std::thread([] { quorvex_env_deinit(); }).join();
  EXPECT_EQ(log.count_level("Calling quorvex_env_deinit() in a non-primary thread!\n", 4), 1);
  EXPECT_STREQ(quorvex_env_product_name(), "P");
  quorvex_env_deinit();
  EXPECT_EQ(quorvex_env_product_name(), nullptr);
  // A fresh initialisation after teardown works and binds the host device again.
  ASSERT_EQ(quorvex_env_init("Q"), 0);
  EXPECT_STREQ(quorvex_device_get_name(), "host");
  quorvex_env_deinit();
}

TEST(Environment, LongProductNameIsCut) {
  // Of the 200 characters 127 are kept, which with the terminator makes 128 bytes.
  const std::string name(200, 'n');
  ASSERT_EQ(quorvex_env_init(name.c_str()), 0);
  EXPECT_EQ(std::string(quorvex_env_product_name()), name.substr(0, 127));
  quorvex_env_deinit();
}

TEST(Log, LevelFilterAndCallback) {
  qvtest::LogCapture log;
  quorvex_log_set_level(2);
  quorvex_log_meta_t meta;
  EXPECT_EQ(quorvex_log(quorvex_log_meta_make(&meta, 1, "", 1), "dropped\n"), 0);
  // A level equal to the limit passes. The call also leaves level 2 in meta, so the zero results
  // further down come from the null format and the missing callback, not from the filter.
  EXPECT_GT(quorvex_log(quorvex_log_meta_make(&meta, 2, "", 1), "kept %d\n", 5), 0);
  EXPECT_EQ(quorvex_log(meta, nullptr), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "kept 5\n");
  quorvex_log_callback_t previous = nullptr;
  // A null callback turns logging off, and the one replaced is handed back through the second
  // argument.
  quorvex_log_set_callback(nullptr, &previous);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(quorvex_log(meta, "off\n"), 0);
  EXPECT_EQ(quorvex_log_reset_callback(), &quorvex_log_default);
}

TEST(Log, MetaMakeCutsModuleName) {
  quorvex_log_meta_t out;
  quorvex_log_meta_t m = quorvex_log_meta_make(&out, 3, "a_very_long_module_name", 42);
  // Fifteen characters are kept. The shortened record is both written to out and returned, and a
  // null module becomes an empty string.
  EXPECT_STREQ(m.module, "a_very_long_mod");
  EXPECT_EQ(m.level, 3);
  EXPECT_EQ(m.line, 42u);
  EXPECT_STREQ(out.module, m.module);
  EXPECT_STREQ(quorvex_log_meta_make(&out, 0, nullptr, 0).module, "");
}

struct WriterCase {
  uint32_t config;
  int level;
  const char* module;
  bool to_stderr;
  std::string expected;  // with "%T" for the thread id
};

// Logs one line through the default writer and returns what came out on the expected stream. Text
// on the other stream is returned with a prefix instead, so the comparison fails and shows it.
std::string run_default(const WriterCase& c) {
  // Level 0 lets the debug case at level 1 through; the limit goes back to 2 below.
  quorvex_log_set_level(0);
  quorvex_log_set_config(c.config);
  quorvex_log_meta_t m;
  quorvex_log_meta_make(&m, c.level, c.module, 77);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  quorvex_log(m, "hello %s\n", "world");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  quorvex_log_reset_config();
  quorvex_log_set_level(2);
  return c.to_stderr ? (out.empty() ? err : "unexpected stdout: " + out) : (err.empty() ? out : "unexpected stderr: " + err);
}

TEST(Log, DefaultWriterLineForms) {
  // The thread id is known only at run time, so its text is built here and joined into the table.
  const std::string tid = "[#" + std::to_string((unsigned long)gettid()) + "]";
  // Levels 3 and 4 go to stderr, the others listed to stdout. In the configuration, 4 adds the
  // line number, 2 adds the module when there is one, and 64 adds the thread id.
  const WriterCase cases[] = {
      {0, 2, "", false, "[INF][quorvex] hello world\n"},
      {0, 1, "", false, "[DBG][quorvex] hello world\n"},
      {0, 3, "", true, "[WRN][quorvex] hello world\n"},
      {0, 4, "", true, "[ERR][quorvex] hello world\n"},
      {0, 7, "", false, "[MSG][quorvex] hello world\n"},
      {4, 2, "", false, "[INF][quorvex][77] hello world\n"},
      {2, 2, "nxr", false, "[INF][quorvex][nxr] hello world\n"},
      {0, 2, "nxr", false, "[INF][quorvex] hello world\n"},
      {64, 2, "", false, "[INF]" + tid + "[quorvex] hello world\n"},
      {1, 2, "", false, "[INF][quorvex] hello world\n"},  // no terminal: no colour codes
  };
  for (const auto& c : cases) EXPECT_EQ(run_default(c), c.expected) << "config " << c.config << " level " << c.level;
}

TEST(Log, DefaultWriterTimeStamps) {
  // Each form is checked by its shape: digits where the time goes.
  const struct {
    // The values are sums of three bits: 8 for the date, 16 for the time of day and 32 for
    // nanoseconds. So 56 shows all three, while 40, date and nanoseconds without the time, gives
    // no stamp.
    uint32_t config;
    const char* pattern;
  } cases[] = {{8, "[DD/DD]"}, {16, "[DD:DD:DD]"}, {24, "[DD/DD-DD:DD:DD]"}, {32, "[DD.DDDDDDDDD]"},
               {48, "[DD:DD:DD.DDDDDDDDD]"}, {56, "[DD/DD-DD:DD:DD.DDDDDDDDD]"}, {40, ""}};
  for (const auto& c : cases) {
    std::string line = run_default({c.config, 2, "", false, ""});
    ASSERT_EQ(line.rfind("[INF]", 0), 0u) << line;
    // Cuts out what stands between the level and the product. In [INF][12:34:56][quorvex] the
    // product starts at 15, so 10 characters from index 5 are taken and become [DD:DD:DD].
    std::string stamp = line.substr(5, line.find("[quorvex]") - 5);
    for (char& ch : stamp)
      if (ch >= '0' && ch <= '9') ch = 'D';
    EXPECT_EQ(stamp, c.pattern) << "config " << c.config;
  }
  // run_default has reset the configuration, so this is the default: 16 + 8 + 2 + 1.
  EXPECT_EQ(quorvex_log_get_config(), 27u);
}

TEST(Atomics, GiveValueBeforeChange) {
  volatile uint32_t c = 5;
  // The counter goes 5, 6, 5, 2, and each call returns the value it found.
  EXPECT_EQ(quorvex_atomic_inc(&c), 5u);
  EXPECT_EQ(quorvex_atomic_dec(&c), 6u);
  EXPECT_EQ(quorvex_atomic_add(&c, -3), 5u);
  EXPECT_EQ(quorvex_atomic_get(&c), 2u);
  quorvex_atomic_set(&c, 9);
  EXPECT_EQ(quorvex_atomic_get(&c), 9u);
  volatile uint32_t shared = 0;
  // Two threads add 100000 each; an increment that was not atomic could lose updates and end below
  // 200000.
  std::thread a([&] { for (int i = 0; i < 100000; ++i) quorvex_atomic_inc(&shared); });
  std::thread b([&] { for (int i = 0; i < 100000; ++i) quorvex_atomic_inc(&shared); });
  a.join();
  b.join();
  EXPECT_EQ(quorvex_atomic_get(&shared), 200000u);
}

TEST(WholeFile, MissingEmptyQueryAndRead) {
  qvtest::LogCapture log;
  uint8_t* buffer = nullptr;
  size_t size = 0;
  EXPECT_EQ(load_whole_file("/nonexistent/qv-file", &buffer, &size), -7);
  EXPECT_EQ(log.count_level("Can not find /nonexistent/qv-file!\n", 4), 1);
  char path[] = "/tmp/qvfileXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp has just created the file, so it is still empty, which has its own status.
  EXPECT_EQ(load_whole_file(path, &buffer, &size), -8);
  ASSERT_EQ(write(fd, "abcdef", 6), 6);
  close(fd);
  size = 0;
  // Without a buffer argument only the size is reported.
  EXPECT_EQ(load_whole_file(path, nullptr, &size), 0);
  EXPECT_EQ(size, 6u);
  // A null pointer asks the reader to allocate; the caller then releases the memory with free.
  buffer = nullptr;
  EXPECT_EQ(load_whole_file(path, &buffer, &size), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string((char*)buffer, size), "abcdef");
  free(buffer);
  uint8_t own[16];
  uint8_t* p = own;
  // Here size goes in as the capacity, 16, and comes back as the 6 bytes read; the caller's
  // pointer stays as it was.
  size = sizeof own;
  EXPECT_EQ(load_whole_file(path, &p, &size), 0);
  EXPECT_EQ(p, own);
  EXPECT_EQ(size, 6u);
  unlink(path);
}

}  // namespace
