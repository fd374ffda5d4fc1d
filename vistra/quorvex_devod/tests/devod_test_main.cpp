// One main for the pipeline's suites: the framework lives for the whole program.
#include "devod_test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new devodtest::Framework);
  return RUN_ALL_TESTS();
}
