// The plug-in loader, the built-in host device and the binding of threads to devices, with the test
// device plug-ins loaded from beside the program.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "qv_test_support.h"

namespace {

// Exercises the plug-in registry and the per-thread device binding through the C interface,
// checking return codes together with the exact text and level of the messages logged on the way.
// Cases on this fixture run inside an environment opened before the body and closed after it,
// while the two plain TESTs look at teardown and at calls made without one. `log` is a member, so
// it exists before SetUp and outlives TearDown, and it sees the messages of both. Statement order
// inside a case matters, because loaded plug-ins and bindings carry over from one call to the
// next.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(quorvex_env_init("loader"), 0); }
  void TearDown() override { quorvex_env_deinit(); }
  qvtest::LogCapture log;
};

TEST_F(Loader, HostIsTheFirstPlugin) {
  const quorvex_plugin_t* first = quorvex_plugin_get_next(nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "host");
  // Null starts the walk and a name continues after it, so the end of the list and an unknown name
  // both give null.
  EXPECT_EQ(quorvex_plugin_get_next("host", nullptr), nullptr);
  EXPECT_EQ(quorvex_plugin_get_next("nobody", nullptr), nullptr);
  EXPECT_EQ(quorvex_plugin_get_type("host"), 0u);
  EXPECT_EQ(quorvex_plugin_get_type("nobody"), 0xFFFFFFFFu);
  EXPECT_STREQ(quorvex_plugin_version("host"), quorvex_core_version());
  EXPECT_EQ(quorvex_plugin_version("nobody"), nullptr);
  EXPECT_EQ(quorvex_plugin_exist("host"), 1);
}

TEST_F(Loader, PluginAskedForTwiceIsLoadedOnce) {
  void* instance = nullptr;
  const quorvex_plugin_t* p = quorvex_plugin_find_if_not_exist_try_load("qvtest_device", &instance);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(instance, nullptr);
  // The same pointer and the single "OK" line below show that the second request is answered from
  // the registry. The instance argument is optional.
  EXPECT_EQ(quorvex_plugin_find_if_not_exist_try_load("qvtest_device", nullptr), p);
  EXPECT_EQ(log.count_level("Load plug-in [qvtest_device] OK!\n", 2), 1);
  EXPECT_STREQ(quorvex_plugin_version("qvtest_device"), "0.0.1");
  EXPECT_EQ(quorvex_plugin_get_next("host", nullptr), p);
  EXPECT_EQ(quorvex_plugin_get_next("qvtest_device", nullptr), nullptr);
}

// The two files differ in name but carry the same plug-in name inside, which is what the registry
// compares. The second load therefore succeeds with the first descriptor instead of returning
// null.
TEST_F(Loader, SecondFileWithTakenNameGivesRegisteredDescriptor) {
  const quorvex_plugin_t* p = quorvex_plugin_load("qvtest_device.qvp", nullptr);
  ASSERT_NE(p, nullptr);
  const quorvex_plugin_t* twin = quorvex_plugin_load("qvtest_device_twin.qvp", nullptr);
  EXPECT_EQ(twin, p);
  EXPECT_EQ(log.count_level("Load [qvtest_device] ingored, since it already exist!\n", 3), 1);
  // The twin's library was closed again.
  EXPECT_EQ(dlopen((qvtest::program_dir() + "/qvtest_device_twin.qvp").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Loader, FailedLoadsLeaveNothingRegistered) {
  EXPECT_EQ(quorvex_plugin_load(nullptr, nullptr), nullptr);
  EXPECT_EQ(quorvex_plugin_load("qvtest_missing.qvp", nullptr), nullptr);
  EXPECT_TRUE(log.has_prefix("[qvtest_missing.qvp]: "));
  EXPECT_EQ(quorvex_plugin_find_if_not_exist_try_load("qvtest_badinstall", nullptr), nullptr);
  EXPECT_EQ(log.count_level("Load [qvtest_badinstall] failed! [Install error]!\n", 4), 1);
  EXPECT_EQ(quorvex_plugin_exist("qvtest_badinstall"), 0);
  // RTLD_NOLOAD gives a handle only for a library still resident in the process, so null proves
  // the failed load closed it.
  EXPECT_EQ(dlopen((qvtest::program_dir() + "/qvtest_badinstall.qvp").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  // A library that is no plug-in: it lacks the registration export.
  EXPECT_EQ(quorvex_plugin_load("qvtest_aspect.qvp", nullptr), nullptr);
  EXPECT_TRUE(log.has_prefix("[qvtest_aspect.qvp]: "));
  // An overlong name must end in a plain null like any other plug-in that cannot be loaded.
  EXPECT_EQ(quorvex_plugin_find_if_not_exist_try_load(std::string(200, 'x').c_str(), nullptr), nullptr);
}

TEST_F(Loader, UnloadLogsAndForgets) {
  ASSERT_NE(quorvex_plugin_find_if_not_exist_try_load("qvtest_annotator", nullptr), nullptr);
  EXPECT_EQ(quorvex_plugin_get_type("qvtest_annotator"), 3u);
  quorvex_plugin_unload("qvtest_annotator");
  EXPECT_EQ(log.count_level("Unload extension plugin [qvtest_annotator] OK!\n", 2), 1);
  EXPECT_EQ(quorvex_plugin_exist("qvtest_annotator"), 0);
  quorvex_plugin_unload("qvtest_annotator");  // nothing left to do
}

// Registration order is host, qvtest_device, qvtest_annotator. The annotator (type 3) goes first
// as a non-device, then the devices in reverse: qvtest_device, and host last because it was
// registered first.
TEST(LoaderTeardown, NonDevicesFirstThenDevicesMostRecentFirst) {
  qvtest::LogCapture log;
  ASSERT_EQ(quorvex_env_init("teardown"), 0);
  ASSERT_NE(quorvex_plugin_find_if_not_exist_try_load("qvtest_device", nullptr), nullptr);
  ASSERT_NE(quorvex_plugin_find_if_not_exist_try_load("qvtest_annotator", nullptr), nullptr);
  // Drops the messages of start-up and loading, so that only teardown lines are compared.
  log.clear();
  quorvex_env_deinit();
  std::vector<std::string> order;
  for (const auto& l : log.lines())
    if (l.text.find("plugin [") != std::string::npos) order.push_back(l.text);
  const std::vector<std::string> expected = {"Unload extension plugin [qvtest_annotator] OK!\n",
                                             "Unload extension plugin [qvtest_device] OK!\n",
                                             "Teardown built-in plugin [host] OK!\n"};
  EXPECT_EQ(order, expected);
}

TEST(LoaderNoEnv, OperationsReportMissingEnvironment) {
  qvtest::LogCapture log;
  EXPECT_EQ(quorvex_plugin_find("host", nullptr), nullptr);
  EXPECT_EQ(quorvex_plugin_get_next(nullptr, nullptr), nullptr);
  quorvex_plugin_unload("host");
  EXPECT_EQ(quorvex_device_bind("qvtest_device", 0), -4);
  // Counted before the getters below run, so it covers find, get_next, unload and bind: four
  // calls, four messages.
  EXPECT_EQ(log.count_level("quorvex env not init\n", 4), 4);
  EXPECT_EQ(quorvex_device_get_type(), -1);
  EXPECT_EQ(quorvex_device_get_id(), 0xFFFFFFFFu);
  EXPECT_EQ(quorvex_device_get_name(), nullptr);
}

TEST_F(Loader, UnboundThreadUsesHost) {
  EXPECT_EQ(quorvex_device_get_type(), 0);
  EXPECT_STREQ(quorvex_device_get_name(), "host");
  EXPECT_EQ(quorvex_device_get_id(), 0u);
  EXPECT_NE(quorvex_device_get_handle(), nullptr);
  // A thread that never bound anything falls back to the host and shares the primary handle.
  std::thread([] {
    EXPECT_EQ(quorvex_device_get_type(), 0);
    EXPECT_EQ(quorvex_current_hdl(), quorvex_primary_hdl());
  }).join();
}

TEST_F(Loader, RefusedBindings) {
  EXPECT_EQ(quorvex_device_bind(nullptr, 0), -1);
  EXPECT_EQ(log.count_level("Invalid device name!\n", 4), 1);
  EXPECT_EQ(quorvex_device_bind("host", 0), -1);
  EXPECT_EQ(log.count_level("Host device has been binded automaticaly!\n", 3), 1);
  // -1000 covers both a plug-in that loads but is no device and a name with no plug-in behind it;
  // -1 above is for refused arguments.
  EXPECT_EQ(quorvex_device_bind("qvtest_annotator", 0), -1000);
  EXPECT_EQ(quorvex_device_bind("qvtest_nothing", 0), -1000);
  EXPECT_EQ(quorvex_device_get_type(), 0);
}

TEST_F(Loader, FailingOpenLeavesThreadUnbound) {
  EXPECT_EQ(quorvex_device_bind("qvtest_device", 7), -4);
  // One refused open logs this message twice, hence 2 for a single bind call.
  EXPECT_EQ(log.count_level("Bind device [qvtest_device] failed!\n", 4), 2);
  EXPECT_EQ(quorvex_device_get_type(), 0);
  EXPECT_STREQ(quorvex_device_get_name(), "host");
}

TEST_F(Loader, BindUseAndUnbind) {
  ASSERT_EQ(quorvex_device_bind("qvtest_device", 3), 0);
  EXPECT_EQ(log.count_level("Bind device [qvtest_device]!\n", 2), 1);
  EXPECT_EQ(quorvex_device_get_type(), 1);
  EXPECT_EQ(quorvex_device_get_id(), 3u);
  EXPECT_STREQ(quorvex_device_get_name(), "qvtest_device");
  // A different device id makes no difference: a bound thread must unbind before it can bind
  // again, and the first binding stays in force.
  EXPECT_EQ(quorvex_device_bind("qvtest_device", 4), -1);
  EXPECT_EQ(log.count_level("Current thread has already bind a device!\n", 4), 1);
  quorvex_device_unbind();
  EXPECT_EQ(log.count_level("Unbind device [qvtest_device]!\n", 2), 1);
  EXPECT_EQ(quorvex_device_get_type(), 0);
  quorvex_device_unbind();  // the host binding of the primary thread stays
  EXPECT_STREQ(quorvex_device_get_name(), "host");
  ASSERT_EQ(quorvex_device_bind("qvtest_device", 5), 0);  // bound afresh after unbinding
  EXPECT_EQ(quorvex_device_get_id(), 5u);
}

// The thread never calls unbind itself. Work done at thread exit is finished when join returns, so
// the message can be counted right after it, and the main thread's own binding is untouched.
TEST_F(Loader, ThreadEndUnbindsItsDevice) {
  std::thread([] {
    ASSERT_EQ(quorvex_device_bind("qvtest_device", 1), 0);
    EXPECT_EQ(quorvex_device_get_type(), 1);
  }).join();
  EXPECT_EQ(log.count_level("Unbind device [qvtest_device]!\n", 2), 1);
  EXPECT_EQ(quorvex_device_get_type(), 0);
}

TEST_F(Loader, HostDeviceOperations) {
  const auto* ops = static_cast<const quorvex_device_ops_t*>(quorvex_plugin_find("host", nullptr)->ops);
  ASSERT_NE(ops, nullptr);
  // The host leaves these entries null, so a caller has to test them before calling.
  EXPECT_EQ(ops->map, nullptr);
  EXPECT_EQ(ops->unmap, nullptr);
  char src[8] = "abcdefg", dst[8] = {};
  EXPECT_EQ(ops->memset(nullptr, 0, nullptr, 0, 4), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->copy(nullptr, 0, nullptr, 0, dst, 4, 3), QUORVEX_E_NO_OPERATION);
  // The async variants return 0 for the same arguments their synchronous counterparts refuse, so
  // that result does not tell whether anything was copied.
  EXPECT_EQ(ops->copy_async(nullptr, 0, nullptr, 0, dst, 4, 3, nullptr), 0);
  EXPECT_EQ(ops->free(nullptr, 0, nullptr), QUORVEX_E_NO_OPERATION);
  // A destination stride below the row width copies nothing.
  EXPECT_EQ(ops->copy2D(nullptr, 0, src, 4, 0, dst, 2, 3, 2, 3), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(std::string(dst, 8), std::string(8, '\0'));
  EXPECT_EQ(ops->copy2D_async(nullptr, 0, src, 4, 0, dst, 2, 3, 2, 3, nullptr), 0);
  // Zero rows count as success, unlike the short stride above.
  EXPECT_EQ(ops->copy2D(nullptr, 0, src, 4, 0, dst, 3, 3, 0, 3), 0);
  // Two rows of 3 bytes are read at a stride of 4 and written at a stride of 3: "abc" from offset
  // 0 and "efg" from offset 4. The 'd' between them is skipped, which gives "abcefg".
  EXPECT_EQ(ops->copy2D(nullptr, 0, src, 4, 0, dst, 3, 3, 2, 3), 0);
  EXPECT_EQ(std::string(dst, 6), "abcefg");
}

}  // namespace
