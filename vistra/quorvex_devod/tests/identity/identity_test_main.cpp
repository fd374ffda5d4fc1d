// The pipeline suites' main, with the log capture serialised: the identity stages log from their two workers
// at once.
#include <mutex>

#include "devod_test_support.h"

namespace {

std::mutex g_log_mutex;

int locked_capture(quorvex_log_meta_t meta, const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return devodtest::capture(meta, format, args);
}

class LockedLog : public ::testing::Environment {
 public:
  void SetUp() override { quorvex_log_set_callback(locked_capture, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new devodtest::Framework);
  ::testing::AddGlobalTestEnvironment(new LockedLog);
  return RUN_ALL_TESTS();
}
