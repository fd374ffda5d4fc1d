// The C functions' argument checks, in their fixed order, and the handle's life through them.
#include "api/devod_api_c.h"
#include "devod_test_support.h"

namespace {

// Every test starts with the probes registered and an empty log, so a log search can only match
// messages of the current test. The count of live probes is not reset here, so a test that left a
// handle unreleased would upset the counts of the next one.
class CApi : public ::testing::Test {
 protected:
  void SetUp() override {
    devodtest::register_probes();
    devodtest::log_text().clear();
  }
};

// The first two rows give -2 with and without a text, which shows that the out-pointer is checked
// first. After that a null text gives -1, text that does not parse 75, and a parsed document that
// the schema refuses -4. A module's own init status, here 12, comes back unchanged.
TEST_F(CApi, HandleCreationChecksTheOutPointerFirstThenTheText) {
  struct Case {
    const char* config;
    bool out;
    const char* name;  // one named module, or none
    int status;
  } cases[] = {
      {nullptr, false, nullptr, -2},
      {"{\"modules\": {}}", false, nullptr, -2},
      {nullptr, true, nullptr, -1},
      {"", true, nullptr, 75},
      {"{\"modules\": 1}", true, nullptr, -4},
      {"{\"modules\": {\"matcher\": {\"fail\": 12}}}", true, nullptr, 12},
      {"{\"modules\": {}}", true, "carplate", -1},
      {"{\"modules\": {}}", true, "matcher", 0},
      {"{\"modules\": {\"counter\": {\"module\": \"c\"}}}", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    // The sentinel is never dereferenced. Being neither null nor a real handle, it reveals a
    // failed creation that writes anything to the out-pointer, even null.
    devod_handle_t sentinel = reinterpret_cast<devod_handle_t>(0x1);
    devod_handle_t handle = sentinel;
    const char* names[] = {c.name};
    const int status = devod_handle_create(c.config, c.name ? 1 : 0, c.name ? names : nullptr,
                                           c.out ? &handle : nullptr);
    EXPECT_EQ(status, c.status) << (c.config ? c.config : "null");
    if (status == 0) {
      EXPECT_NE(handle, sentinel);
      EXPECT_EQ(devod_handle_release(handle), 0);
    } else {
      EXPECT_EQ(handle, sentinel) << "a failed creation leaves the out-pointer alone";
    }
    // This runs after success and failure alike. In the row with status 12 the probe already
    // exists when its init fails, so a count of 0 shows that the failed creation destroyed it.
    EXPECT_EQ(devodtest::probe_alive(), 0) << "a failed handle is destroyed with its modules";
  }
  EXPECT_NE(devodtest::log_text().find("] handle errcode: -2"), std::string::npos);
  EXPECT_NE(devodtest::log_text().find("] config_json errcode: -1"), std::string::npos);
}

TEST_F(CApi, AHandleLivesFromCreateToRelease) {
  devod_handle_t handle = nullptr;
  ASSERT_EQ(devod_handle_create("{\"modules\": {\"matcher\": {}, \"counter\": {\"module\": \"c\"}}}", 0, nullptr,
                                &handle),
            0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(devodtest::probe_alive(), 2);
  EXPECT_EQ(devod_handle_release(handle), 0);
  EXPECT_EQ(devodtest::probe_alive(), 0);
  EXPECT_EQ(devod_handle_release(nullptr), -2);
}

TEST_F(CApi, EightBitFramesCheckTheOutPointerBeforeTheData) {
  const uint16_t data[4] = {0, 1, 2, 3};
  // An address that must never be read: the out-pointer check comes first.
  const auto* never = reinterpret_cast<const uint16_t*>(uintptr_t{8});
  // A frame that is already there makes the out-pointer occupied, the second way to fail the check
  // besides a null out-pointer.
  quorvex_frame_t* existing = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 2, 2, nullptr, 0);
  quorvex_frame_t* keep = existing;
  EXPECT_EQ(devod_make_u8_frame_uint16(never, 4, 1, 4, nullptr), -1);
  EXPECT_EQ(devod_make_u8_frame_uint16(never, 4, 1, 4, &existing), -1);
  EXPECT_EQ(existing, keep);
  EXPECT_EQ(devod_make_u8_frame_int32(reinterpret_cast<const int32_t*>(never), 4, 1, 4, &existing), -1);
  EXPECT_EQ(devod_make_u8_frame_float(reinterpret_cast<const float*>(never), 4, 1, 4, &existing), -1);
  EXPECT_NE(devodtest::log_text().find("] frame && !*frame errcode: -1"), std::string::npos);
  quorvex_frame_free(&existing);

  quorvex_frame_t* made = nullptr;
  ASSERT_EQ(devod_make_u8_frame_uint16(data, 4, 1, 4, &made), 0);
  ASSERT_NE(made, nullptr);
  // The samples run from 0 to 3, and the highest one, at index 3, is expected as 191 rather than
  // 255.
  EXPECT_EQ(made->planes[0][3], 191);
  quorvex_frame_free(&made);
  const uint16_t flat[2] = {5, 5};
  // Both samples are 5, so the matrix has no spread between lowest and highest, and the conversion
  // refuses it.
  EXPECT_EQ(devod_make_u8_frame_uint16(flat, 2, 1, 2, &made), -1);
  // This also shows that freeing the frame above reset the pointer, since an occupied out-pointer
  // would give the same -1.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(devod_make_u8_frame_uint16(nullptr, 2, 1, 2, &made), -1);
  EXPECT_EQ(made, nullptr);
}

}  // namespace
