// Buffers over host and test-device memory, and memory pools.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "qv_test_support.h"
#include "quorvex.h"

namespace {

// Runs the C interface for buffers and memory pools against host memory and a test device. The
// fixture starts the library before each test and shuts it down afterwards, so a test frees its
// buffers and pools before it returns. Many refusals give just null or -1, so tests also count
// exact log lines at a given level to prove which check answered. Buffers are reference counted: a
// free call takes the address of the handle and returns the count that is left, and a pool can
// lend its memory out as a buffer.
class Buffers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(quorvex_init("buffers"), 0); }
  void TearDown() override { quorvex_deinit(); }
  // gtest builds a new fixture object per test, so this member exists from before quorvex_init
  // until after quorvex_deinit.
  qvtest::LogCapture log;
};

TEST_F(Buffers, EmptyAllocResizesToZeroBytes) {
  quorvex_buffer_t* b = quorvex_buffer_alloc(0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(quorvex_buffer_raw_pointer(b), nullptr);
  EXPECT_EQ(quorvex_buffer_capacity(b), 0u);
  ASSERT_EQ(quorvex_buffer_resize(b, 10), 0);
  EXPECT_EQ(quorvex_buffer_size(b), 10u);
  // The length is passed explicitly because a string built from the bare pointer would stop at the
  // first zero byte.
  EXPECT_EQ(std::string((char*)quorvex_buffer_raw_pointer(b), 10), std::string(10, '\0'));
  EXPECT_EQ(quorvex_buffer_mem_type(b), 0u);
  EXPECT_STREQ(quorvex_buffer_mem_device_name(b), "host");
  EXPECT_EQ(quorvex_buffer_free(&b), 0u);
  EXPECT_EQ(b, nullptr);
  // Freeing a handle that is already null gives all bits set, which cannot be mistaken for 0, the
  // answer when the last reference goes.
  EXPECT_EQ(quorvex_buffer_free(&b), 0xFFFFFFFFu);
}

TEST_F(Buffers, MakeNeedsDataAndSizeTogether) {
  char mem[8];
  EXPECT_EQ(quorvex_buffer_make(mem, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(quorvex_buffer_make(nullptr, 8, 0, nullptr, nullptr), nullptr);
  // Memory and size are both given here, so the unknown device type 5 is what fails. The two calls
  // above must not log this message, hence the count of 1.
  EXPECT_EQ(quorvex_buffer_make(mem, 8, 5, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.count_level("Invalid device type!\n", 4), 1);
  int released = 0;
  // The lambda captures nothing, so it converts to a plain C function pointer; the counter travels
  // through the user argument and must outlive the buffer.
  quorvex_buffer_t* b = quorvex_buffer_make(
      mem, 8, 0, [](void* arg, quorvex_buffer_t*) { ++*static_cast<int*>(arg); }, &released);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(quorvex_buffer_ref(b), b);
  EXPECT_EQ(quorvex_buffer_get_ref_cnt(b), 2u);
  // Free works on the address of a handle, so this alias gives up one reference while b stays
  // usable. The callback must wait for the second free, when the count falls from 1 to 0.
  quorvex_buffer_t* second = b;
  EXPECT_EQ(quorvex_buffer_free(&second), 1u);
  EXPECT_EQ(released, 0);
  EXPECT_EQ(quorvex_buffer_free(&b), 0u);
  EXPECT_EQ(released, 1);
}

TEST_F(Buffers, CopyRespectsCapacity) {
  quorvex_buffer_t* src = quorvex_buffer_alloc(100, 0);
  quorvex_buffer_t* small = quorvex_buffer_alloc(64, 0);
  quorvex_buffer_t* big = quorvex_buffer_alloc(128, 0);
  memset(src->data, 7, 100);
  // Copy does not grow its destination, unlike append: 100 bytes into 64 are refused with -3. Into
  // 128 they fit, and the size becomes the 100 bytes copied, not the capacity.
  EXPECT_EQ(quorvex_buffer_copy(src, small), -3);
  EXPECT_EQ(quorvex_buffer_copy(src, big), 0);
  EXPECT_EQ(quorvex_buffer_size(big), 100u);
  EXPECT_EQ(((uint8_t*)big->data)[99], 7);
  EXPECT_EQ(quorvex_buffer_copy(nullptr, big), -1);
  quorvex_buffer_t* dup = quorvex_buffer_duplicate(src);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(memcmp(dup->data, src->data, 100), 0);
  EXPECT_EQ(quorvex_buffer_set(dup, 1), 0);
  EXPECT_EQ(((uint8_t*)dup->data)[50], 1);
  for (auto** p : {&src, &small, &big, &dup}) quorvex_buffer_free(p);
}

TEST_F(Buffers, AppendGrowsToTwiceTheNeed) {
  quorvex_buffer_t* dst = quorvex_buffer_alloc(64, 0);
  quorvex_buffer_resize(dst, 60);
  quorvex_buffer_t* src = quorvex_buffer_alloc(10, 0);
  memset(src->data, 'z', 10);
  // 60 bytes in use plus 10 new ones need 70, more than the 64 allocated, so the storage grows to
  // 2 * 70 = 140.
  ASSERT_EQ(quorvex_buffer_append(dst, src), 0);
  EXPECT_EQ(quorvex_buffer_capacity(dst), 140u);
  EXPECT_EQ(quorvex_buffer_size(dst), 70u);
  EXPECT_EQ(((char*)dst->data)[69], 'z');
  ASSERT_EQ(quorvex_buffer_append_data(dst, "abc", 3), 0);
  EXPECT_EQ(std::string((char*)dst->data + 70, 3), "abc");
  // Consumes src and nulls the handle, so no separate free follows. The sizes add up as 70 + 3 +
  // 10 = 83.
  ASSERT_EQ(quorvex_buffer_append_and_free(dst, &src), 0);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(quorvex_buffer_size(dst), 83u);
  EXPECT_EQ(quorvex_buffer_shrink(dst), 0);
  EXPECT_EQ(quorvex_buffer_capacity(dst), 83u);
  quorvex_buffer_free(&dst);
}

TEST_F(Buffers, SlicesKeepTheirParentAlive) {
  quorvex_buffer_t* parent = quorvex_buffer_alloc(16, 0);
  // Each byte holds its own index, so a value read through a slice tells its offset in the parent.
  for (int i = 0; i < 16; ++i) ((uint8_t*)parent->data)[i] = (uint8_t)i;
  quorvex_buffer_t* slice = quorvex_buffer_slice(parent, 8, 8);
  ASSERT_NE(slice, nullptr);
  EXPECT_EQ(quorvex_buffer_slice(parent, 9, 8), nullptr);
  // UINT64_MAX + 2 wraps to 1 in 64 bits, so a bounds check on the plain sum would let this
  // through. The call above fails simply because 9 + 8 = 17 passes 16.
  EXPECT_EQ(quorvex_buffer_slice(parent, UINT64_MAX, 2), nullptr);
  EXPECT_EQ(log.count_level("[quorvex_buffer_slice] invalid parameters.\n", 4), 2);
  // The slice holds its own reference, so the bytes survive the parent handle; slice byte 7 is
  // parent byte 8 + 7 = 15.
  quorvex_buffer_free(&parent);
  EXPECT_EQ(((uint8_t*)slice->data)[7], 15);
  quorvex_buffer_free(&slice);
}

TEST_F(Buffers, Copy2DChecksLayout) {
  quorvex_buffer_t* src = quorvex_buffer_alloc(4 * 4, 0);
  quorvex_buffer_t* dst = quorvex_buffer_alloc(3 * 4, 0);
  for (int i = 0; i < 16; ++i) ((uint8_t*)src->data)[i] = (uint8_t)i;
  // Takes columns 1 to 3 of a 4 by 4 source and packs them with stride 3. Destination byte 3
  // starts row 1, which is source byte 1 * 4 + 1 = 5.
  ASSERT_EQ(quorvex_buffer_copy2D(src, 1, 0, 4, dst, 0, 0, 3, 3, 4), 0);
  EXPECT_EQ(((uint8_t*)dst->data)[3], 5);
  EXPECT_EQ(quorvex_buffer_size(dst), 12u);
  // A rectangle that passes the destination's end, or a stride below the width, is refused.
  EXPECT_EQ(quorvex_buffer_copy2D(src, 0, 0, 4, dst, 1, 0, 3, 3, 4), -1);
  EXPECT_EQ(quorvex_buffer_copy2D(src, 0, 0, 4, dst, 0, 0, 2, 3, 4), -1);
  // Starting at source row 1 with height 4 would need a fifth row, past the 16 bytes.
  EXPECT_EQ(quorvex_buffer_copy2D(src, 0, 1, 4, dst, 0, 0, 3, 3, 4), -1);
  // A stride this large overflows when multiplied by the row number, so the check must not rely on
  // the wrapped product.
  EXPECT_EQ(quorvex_buffer_copy2D(src, 0, 0, UINT64_MAX, dst, 0, 0, 3, 3, 4), -1);
  EXPECT_EQ(log.count_level("Destination buffer insufficient!\n", 4), 4);
  quorvex_buffer_copy_handle_t* h = nullptr;
  ASSERT_EQ(quorvex_buffer_copy2D_async(src, 0, 0, 4, dst, 0, 0, 3, 3, 4, &h), 0);
  quorvex_buffer_t* out = nullptr;
  EXPECT_EQ(quorvex_buffer_copy_await(h, &out), 0);
  EXPECT_EQ(out, dst);
  EXPECT_EQ(quorvex_buffer_copy_await(nullptr, nullptr), -2);
  quorvex_buffer_free(&src);
  quorvex_buffer_free(&dst);
}

TEST_F(Buffers, DeviceMemoryNeedsABoundThread) {
  EXPECT_EQ(quorvex_buffer_alloc(16, 1), nullptr);
  EXPECT_EQ(log.count_level("Device environment not initialized!\n", 4), 1);
  // The device is bound in a short-lived thread, which leaves the main test thread unbound. A
  // fatal assertion in here returns from the lambda only, and the join still happens.
  std::thread([] {
    ASSERT_EQ(quorvex_device_bind("qvtest_device", 2), 0);
    quorvex_buffer_t* dev = quorvex_buffer_alloc(32, 1);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(quorvex_buffer_mem_type(dev), 1u);
    EXPECT_EQ(quorvex_buffer_mem_device_id(dev), 2u);
    EXPECT_STREQ(quorvex_buffer_mem_device_name(dev), "qvtest_device");
    quorvex_buffer_t* host = quorvex_buffer_alloc(32, 0);
    memset(host->data, 9, 32);
    EXPECT_EQ(quorvex_buffer_copy(host, dev), 0);  // host to device
    quorvex_buffer_t* back = quorvex_buffer_alloc(32, 0);
    quorvex_buffer_copy_handle_t* h = nullptr;
    ASSERT_EQ(quorvex_buffer_copy_async(dev, back, &h), 0);  // device to host, through the device's events
    ASSERT_EQ(quorvex_buffer_copy_await(h, nullptr), 0);
    EXPECT_EQ(((uint8_t*)back->data)[31], 9);
    quorvex_buffer_t* mapped = quorvex_buffer_map(dev);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(quorvex_buffer_mem_type(mapped), 0u);
    // The mapped buffer reports host memory yet has the device buffer's address, so it is a second
    // view and not a copy.
    EXPECT_EQ(quorvex_buffer_raw_pointer(mapped), quorvex_buffer_raw_pointer(dev));
    EXPECT_EQ(quorvex_buffer_map(host), nullptr);  // the host cannot map
    for (auto** p : {&mapped, &dev, &host, &back}) quorvex_buffer_free(p);
  }).join();
}

TEST_F(Buffers, PoolRoundsAndFitsFirst) {
  // The granularity 100 is rounded up to 128, then the capacity 1000 to the next multiple of it, 8
  // * 128 = 1024.
  quorvex_mempool_t* pool = quorvex_mempool_alloc(0, 1000, 100, QUORVEX_MEMPOOL_LOCKED);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(log.count_level("[quorvex_mempool_alloc] Granularity aligns from [100] to [128]!\n", 0), 1);
  EXPECT_EQ(quorvex_mempool_granularity(pool), 128u);
  EXPECT_EQ(quorvex_mempool_capacity(pool), 1024u);
  EXPECT_EQ(quorvex_mempool_mem_type(pool), 0u);
  // The size is read and written: 200 asks for two blocks and comes back as 256. A failed get
  // leaves it unchanged.
  uint64_t size = 200;
  void* first = quorvex_mempool_get(pool, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(size, 256u);
  uint64_t too_much = 1000;
  EXPECT_EQ(quorvex_mempool_get(pool, &too_much), nullptr);
  EXPECT_EQ(too_much, 1000u);
  EXPECT_EQ(quorvex_mempool_usage(pool), 256u);
  EXPECT_EQ(quorvex_mempool_idle(pool), 768u);
  // A pointer inside the pool that does not start a block returns 0 as well, so the return value
  // does not prove a release; the warning and the unchanged usage do.
  EXPECT_EQ(quorvex_mempool_put(pool, (char*)first + 8), 0);
  EXPECT_EQ(log.count_level("[quorvex_mempool_put] Memory pointer might be modified external!\n", 3), 1);
  EXPECT_EQ(quorvex_mempool_usage(pool), 256u);  // nothing freed
  char outside;
  EXPECT_EQ(quorvex_mempool_put(pool, &outside), -1);
  EXPECT_EQ(log.count_level("[quorvex_mempool_put] Memory pointer not belong current mempool!\n", 4), 1);
  EXPECT_EQ(quorvex_mempool_put(pool, first), 0);
  EXPECT_EQ(quorvex_mempool_max_chunk(pool), 1024u);
  // 300 bytes take three blocks, 384, while the buffer's size stays at what was asked. Freeing the
  // buffer hands the blocks back, so this happens before the pool is freed.
  quorvex_buffer_t* b = quorvex_mempool_get_buffer(pool, 300);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(quorvex_buffer_size(b), 300u);
  EXPECT_EQ(quorvex_buffer_capacity(b), 384u);
  EXPECT_EQ(quorvex_mempool_usage(pool), 384u);
  quorvex_buffer_free(&b);
  EXPECT_EQ(quorvex_mempool_usage(pool), 0u);
  quorvex_mempool_free(&pool);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(quorvex_mempool_alloc(0, 10, 0, 0), nullptr);
  EXPECT_EQ(quorvex_mempool_alloc(0, 10, 20, 0), nullptr);
  EXPECT_EQ(log.count_level("[quorvex_mempool_alloc] Invalid granularity parameter!\n", 4), 1);
  EXPECT_EQ(log.count_level("[quorvex_mempool_alloc] Invalid pool_capacity parameter!\n", 4), 1);
}

TEST_F(Buffers, LockedPoolServesThreads) {
  // There are 64 blocks and four threads holding at most one each, so contention is on the pool's
  // bookkeeping and not on space. Usage 0 at the end shows that no put was lost.
  quorvex_mempool_t* pool = quorvex_mempool_alloc(0, 64 * 64, 64, QUORVEX_MEMPOOL_LOCKED);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([pool] {
      for (int i = 0; i < 2000; ++i) {
        // Set again on each pass because get writes the rounded size back.
        uint64_t size = 64;
        void* p = quorvex_mempool_get(pool, &size);
        if (p) {
          memset(p, 1, 64);
          quorvex_mempool_put(pool, p);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(quorvex_mempool_usage(pool), 0u);
  quorvex_mempool_free(&pool);
}

}  // namespace
