/*
 * Exercises the life of channel slots through the exported functions: creation, initialisation,
 * release, deletion and the frame lock, with the last-error code each step leaves. The slots are
 * shared by the whole process, so the fixture deletes them all after each test, and a test creates
 * the channels it needs itself. The table-driven test sends its calls through expectCase, which
 * clears the error first; the others check the sequences directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "PyrosightSDK.h"

namespace {

// Every test leaves the table as it found it.
class ChannelTable : public ::testing::Test {
 protected:
  // Slots that a test never created can be deleted too: the case table below expects that to leave
  // the last error untouched.
  void TearDown() override {
    for (uint32_t c = 0; c < BRX_CHANNEL_COUNT; ++c) BRX_DelChannel(c);
  }
};

struct Case {
  std::string name;
  std::function<int()> call;  // returns the export's result (0 for exports without one)
  int result;
  uint32_t lastError;
};

// Resets the last error, runs the call, checks its result and the code it left.
void expectCase(const Case& c) {
  // Without this reset a call that sets no error would show the code of the case before it.
  BRX_SetLastError(0);
  EXPECT_EQ(c.call(), c.result) << c.name;
  EXPECT_EQ(BRX_GetLastError(), c.lastError) << c.name;
}

TEST_F(ChannelTable, SlotCreationAndChecks) {
  // Channel 5 is the one live slot in this test; the cases rely on it to tell a busy or working
  // slot from one never created.
  ASSERT_EQ(BRX_NewChannel(5), 1);
  const Case cases[] = {
      {"new channel 129", [] { return BRX_NewChannel(129); }, 0, BRX_ERR_ARGUMENT},
      {"new channel 5 twice", [] { return BRX_NewChannel(5); }, 0, BRX_ERR_BUSY},
      {"channel 5 still works", [] { return BRX_IsChannelAvailable(5); }, 1, 0},
      {"available never created", [] { return BRX_IsChannelAvailable(6); }, 0, BRX_ERR_ARGUMENT},
      {"available out of range", [] { return BRX_IsChannelAvailable(0xFFFFFFFFu); }, 0, BRX_ERR_ARGUMENT},
      {"initialized never created", [] { return BRX_IsInitialized(7); }, 0, BRX_ERR_ARGUMENT},
      {"initialize never created", [] { return BRX_Initialize(7, nullptr); }, 0, BRX_ERR_ARGUMENT},
      {"initialize bad channel", [] { return BRX_Initialize(129, nullptr); }, 0, BRX_ERR_ARGUMENT},
      {"callback never created", [] { return BRX_SetReConnectCallBack(8, nullptr, 0); }, 0, BRX_ERR_ARGUMENT},
      {"serial callback bad", [] { return BRX_SetSerialCallBack(200, nullptr, 0); }, 0, BRX_ERR_ARGUMENT},
      {"roi callback bad", [] { return BRX_SetROIReportCallBack(9, nullptr, 0); }, 0, BRX_ERR_ARGUMENT},
      {"irregular callback bad", [] { return BRX_SetIrregularROIReportCallBack(9, nullptr, 0); }, 0,
       BRX_ERR_ARGUMENT},
      {"irregular ex callback bad", [] { return BRX_SetIrregularROIReportExCallBack(9, nullptr, 0); }, 0,
       BRX_ERR_ARGUMENT},
      {"callback on live slot", [] { return BRX_SetReConnectCallBack(5, nullptr, 42); }, 1, 0},
      {"delete out of range sets nothing", [] { BRX_DelChannel(200); return 0; }, 0, 0},
      {"delete empty slot sets nothing", [] { BRX_DelChannel(9); return 0; }, 0, 0},
      {"free never created", [] { BRX_Free(10); return 0; }, 0, BRX_ERR_ARGUMENT},
      {"lock never created", [] { BRX_LockFrame(11); return 0; }, 0, BRX_ERR_ARGUMENT},
      {"unlock never created", [] { BRX_UnLockFrame(11); return 0; }, 0, BRX_ERR_ARGUMENT},
      {"caminfo never created",
       [] {
         CamInfo ci;
         BRX_GetCamInfo(12, &ci, sizeof ci);
         return 0;
       },
       0, BRX_ERR_ARGUMENT},
  };
  // Order matters for channel 5: the refused second creation runs first, then the check that the
  // slot still works.
  for (const auto& c : cases) expectCase(c);
}

// Success does not clear the last error, so a code is meaningful only after a call has reported
// failure.
TEST_F(ChannelTable, SuccessKeepsEarlierError) {
  ASSERT_EQ(BRX_NewChannel(3), 1);
  BRX_SetLastError(BRX_ERR_TIMEOUT);
  EXPECT_EQ(BRX_IsChannelAvailable(3), 1);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_TIMEOUT);
}

TEST_F(ChannelTable, LastErrorIsPerThread) {
  BRX_SetLastError(0);
  // The new thread's failure must show in that thread alone; join makes sure it has happened
  // before this thread reads its own code.
  std::thread([] { EXPECT_EQ(BRX_NewChannel(130), 0); EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT); }).join();
  EXPECT_EQ(BRX_GetLastError(), 0u);
}

// 128 is the highest channel used here; the case table expects 129 to be refused. The recreated
// slot must not inherit the initialised state of the deleted one.
TEST_F(ChannelTable, DeleteEmptiesTheSlotForReuse) {
  ASSERT_EQ(BRX_NewChannel(128), 1);
  ASSERT_EQ(BRX_Initialize(128, nullptr), 1);
  BRX_DelChannel(128);
  EXPECT_EQ(BRX_IsChannelAvailable(128), 0);
  ASSERT_EQ(BRX_NewChannel(128), 1);
  EXPECT_EQ(BRX_IsInitialized(128), 0);
}

// Initialising twice is refused as busy without disturbing the first initialisation; after
// BRX_Free the same slot can be initialised again without being recreated.
TEST_F(ChannelTable, InitializeFreeInitialize) {
  ASSERT_EQ(BRX_NewChannel(1), 1);
  EXPECT_EQ(BRX_IsInitialized(1), 0);
  ASSERT_EQ(BRX_Initialize(1, nullptr), 1);
  EXPECT_EQ(BRX_IsInitialized(1), 1);
  BRX_SetLastError(0);
  EXPECT_EQ(BRX_Initialize(1, nullptr), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_BUSY);
  EXPECT_EQ(BRX_IsInitialized(1), 1) << "the first initialisation stays in force";
  BRX_Free(1);
  EXPECT_EQ(BRX_IsInitialized(1), 0);
  EXPECT_EQ(BRX_Initialize(1, nullptr), 1);
  BRX_Free(1);
}

TEST_F(ChannelTable, FrameLockIsRecursiveAndExcludesOtherThreads) {
  ASSERT_EQ(BRX_NewChannel(2), 1);
  BRX_LockFrame(2);
  BRX_LockFrame(2);  // same thread: must not block

  std::atomic<bool> otherHasLock{false};
  std::thread other([&] {
    BRX_LockFrame(2);
    otherHasLock = true;
    BRX_UnLockFrame(2);
  });
  // Gives the other thread time to reach its lock call, so that a lock which fails to exclude it
  // would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherHasLock) << "held twice by this thread";
  // The count drops from 2 to 1, so this thread still owns the lock.
  BRX_UnLockFrame(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherHasLock) << "each lock is left once per unlock";
  BRX_UnLockFrame(2);
  // Returns only once the other thread has got the lock, so the last unlock must really have
  // released it.
  other.join();
  EXPECT_TRUE(otherHasLock);
}

// Guards against 0 being treated as an invalid channel number.
TEST_F(ChannelTable, ChannelZeroIsAnOrdinarySlot) {
  ASSERT_EQ(BRX_NewChannel(0), 1);
  EXPECT_EQ(BRX_IsChannelAvailable(0), 1);
}

}  // namespace
