// Features live in buffers of the framework's host device.
#include <gtest/gtest.h>

#include "quorvex.h"

namespace {
class Framework : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(quorvex_init("quorvex-db-test"), 0); }
  void TearDown() override { quorvex_deinit(); }
};
const auto* const g_framework = ::testing::AddGlobalTestEnvironment(new Framework);
}  // namespace
