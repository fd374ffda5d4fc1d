#include "QtTestEnv.h"

// Registered before gtest_main runs the tests.
static ::testing::Environment* const g_qtEnv = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);
