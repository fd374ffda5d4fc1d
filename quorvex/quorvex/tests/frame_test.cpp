// Frames: layouts, views, copies between memory types, reset and the two recycling schemes.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>

#include "qv_test_support.h"
#include "quorvex.h"

namespace {

// Exercises frames from layout arithmetic through cropping, copying and device transfer to reuse
// from pools. A frame is planes plus strides: crops share the planes of their parent, while copies
// move rows into a destination that the caller supplies or leaves null to have one created. The
// fixture starts the framework and holds a log capture that lives for the whole test, so the
// bodies can check both return codes and the messages behind a refusal. Frames are released
// through the address of their handle, and pools get their memory back that way.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(quorvex_init("frames"), 0); }
  void TearDown() override { quorvex_deinit(); }
  qvtest::LogCapture log;
};

// Writes a pattern that varies with plane, row and column, so a swapped plane or a wrong stride
// shows up in a comparison. Planes after the first have half the rows, as in the 4:2:0 formats.
// Columns run to the stride, so padding bytes are filled as well. Values wrap at 256 through the
// cast.
void fill(quorvex_frame_t* f) {
  for (uint32_t p = 0; p < f->plane_num; ++p) {
    const int rows = p == 0 ? f->height : f->height / 2;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < f->strides[p]; ++c) f->planes[p][r * f->strides[p] + c] = (uint8_t)(p * 100 + r * 7 + c);
  }
}

TEST_F(Frames, FormatsAndLayouts) {
  // Names are matched in lower case: "GRAY" yields 0, the value that prints as "none".
  EXPECT_EQ(quorvex_frame_string_to_pixfmt("GRAY"), 0u);
  EXPECT_EQ(quorvex_frame_string_to_pixfmt("gray16le"), 0x10003159u);
  EXPECT_STREQ(quorvex_frame_pixfmt_to_string(0), "none");
  EXPECT_STREQ(quorvex_frame_pixfmt_to_string(QUORVEX_PIX_FMT_BGR24), "bgr24");
  EXPECT_EQ(quorvex_frame_pixel_size(QUORVEX_PIX_FMT_ARGB), 4u);
  EXPECT_EQ(quorvex_frame_plane_num(QUORVEX_PIX_FMT_YU12), 3u);

  quorvex_frame_t* nv12 = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_NV12, 640, 480, nullptr, 0);
  ASSERT_NE(nv12, nullptr);
  EXPECT_EQ(nv12->strides[0], 640);
  EXPECT_EQ(nv12->strides[1], 640);
  EXPECT_EQ(nv12->strides[2], 0);
  // NV12 takes a full luma plane plus a half-height interleaved chroma plane: 307200 + 153600 =
  // 460800 bytes.
  EXPECT_EQ(quorvex_frame_size(nv12), 640u * 480 * 3 / 2);
  EXPECT_EQ(nv12->planes[1] - nv12->planes[0], 640 * 480);
  EXPECT_EQ(nv12->timestamp, -1);
  EXPECT_TRUE(quorvex_frame_is_contiguous(nv12));
  quorvex_frame_t* yu12 = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_YU12, 640, 480, nullptr, 9);
  EXPECT_EQ(yu12->strides[1], 320);
  EXPECT_EQ(yu12->strides[2], 320);
  // The third plane follows the luma plane and one quarter-size chroma plane: 307200 + 76800 =
  // 384000 bytes from the start.
  EXPECT_EQ(yu12->planes[2] - yu12->planes[0], 640 * 480 + 320 * 240);
  EXPECT_EQ(yu12->user_value, 9u);
  quorvex_frame_free(&nv12);
  quorvex_frame_free(&yu12);
  EXPECT_EQ(nv12, nullptr);

  int32_t strides[3] = {0, 0, 0};
  // A stride of 0 asks for the packed row: 10 pixels * 3 bytes = 30, times 4 rows = 120.
  EXPECT_EQ(quorvex_frame_inferred_size(QUORVEX_PIX_FMT_BGR24, 10, 4, strides), 120);
  EXPECT_EQ(strides[0], 0);  // only read
  int32_t small[3] = {5, 0, 0};
  // A given stride must hold a whole row; 5 is below the 30 bytes needed.
  EXPECT_EQ(quorvex_frame_inferred_size(QUORVEX_PIX_FMT_BGR24, 10, 4, small), -1);
  EXPECT_EQ(quorvex_frame_inferred_size(0, 10, 4, nullptr), -1);
  EXPECT_EQ(quorvex_frame_inferred_size(QUORVEX_PIX_FMT_GRAY, 0, 4, nullptr), -1);
  EXPECT_EQ(quorvex_frame_inferred_size(QUORVEX_PIX_FMT_BGRA, 0x40000000, 1, nullptr), -1);  // row bytes overflow
}

TEST_F(Frames, OddSizesOfYuvAreRefused) {
  EXPECT_EQ(quorvex_frame_alloc(0, QUORVEX_PIX_FMT_NV12, 641, 480, nullptr, 0), nullptr);
  EXPECT_EQ(log.count_level("[quorvex_frame_alloc] NV21/NV12/YU12 's width and height must be even!\n", 4), 1);
  uint8_t mem[64];
  // 64 bytes are ample for a 4 by 3 image, so it is the odd height that causes the refusal.
  EXPECT_EQ(quorvex_frame_make(0, QUORVEX_PIX_FMT_YU12, mem, 4, 3, nullptr, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.count_level("[quorvex_frame_make] NV21/NV12/YU12 's width and height must be even!\n", 4), 1);
  quorvex_frame_t* gray = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 641, 480, nullptr, 0);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->strides[0], 641);
  quorvex_frame_free(&gray);
  quorvex_video_param_t param = {QUORVEX_PIX_FMT_NV21, 5, 4, {0, 0, 0, 0}};
  EXPECT_EQ(quorvex_frame_pool_alloc(0, &param, 2), nullptr);
  const int32_t negative[4] = {-1, 0, 0, 0};
  EXPECT_EQ(quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 4, 4, negative, 0), nullptr);
}

TEST_F(Frames, RegionsClampAndShare) {
  quorvex_frame_t* f = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 100, 100, nullptr, 0);
  // The rectangle spans -10 to 40 on both axes. Clamping cuts off the negative part, leaving 40 by
  // 40 at the origin, hence the same plane pointer as the parent.
  quorvex_frame_t* r = quorvex_frame_roi(f, {-10, -10, 50, 50});
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 40);
  EXPECT_EQ(r->height, 40);
  EXPECT_EQ(r->planes[0], f->planes[0]);
  // The view holds a reference on its parent, so the pixels stay valid for as long as the view
  // exists.
  EXPECT_EQ(quorvex_frame_get_ref_cnt(f), 2u);
  EXPECT_EQ(quorvex_frame_roi(f, {10, 10, 0, 5}), nullptr);
  EXPECT_EQ(quorvex_frame_roi(f, {200, 10, 5, 5}), nullptr);
  quorvex_frame_t* edge = quorvex_frame_roi(f, {90, 90, 50, 50});
  EXPECT_EQ(edge->width, 10);
  // Rows are 10 bytes wide but still 100 bytes apart, so code that treats the view as one block
  // would touch pixels outside it.
  EXPECT_FALSE(quorvex_frame_is_contiguous(edge));
  quorvex_frame_free(&edge);
  quorvex_frame_free(&r);
  quorvex_frame_free(&f);

  quorvex_frame_t* nv = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_NV12, 32, 32, nullptr, 0);
  // Chroma is shared by pairs of pixels, so the left edge 3 drops to 2 and the height 9 to 8. In
  // the interleaved plane the row is 3 / 2 = 1, with the same byte offset 2.
  quorvex_frame_t* v = quorvex_frame_roi(nv, {3, 3, 10, 9});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->planes[0] - nv->planes[0], 3 * 32 + 2);
  EXPECT_EQ(v->planes[1] - nv->planes[1], 1 * 32 + 2);
  EXPECT_EQ(v->width, 10);
  EXPECT_EQ(v->height, 8);
  quorvex_frame_free(&v);
  quorvex_frame_free(&nv);
}

TEST_F(Frames, CopiesCheckTheDestination) {
  quorvex_frame_t* src = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 100, 100, nullptr, 5);
  fill(src);
  src->timestamp = 1234;
  quorvex_buffer_t* extra = quorvex_buffer_alloc(4, 0);
  ASSERT_EQ(quorvex_frame_attach_extra_info(src, extra), 0);
  // A frame carries one extra buffer at a time; a second attach fails until the first is detached.
  EXPECT_EQ(quorvex_frame_attach_extra_info(src, extra), -1);
  // The frame has its own hold on the buffer, so the local handle can go at once.
  quorvex_buffer_free(&extra);

  quorvex_frame_t* small = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 50, 50, nullptr, 0);
  // A supplied destination must be at least as large as the source. It is neither resized nor
  // replaced, and the message lists both sides for comparison.
  EXPECT_EQ(quorvex_frame_copy(src, &small), -1);
  EXPECT_TRUE(log.has_prefix("[frame_duplicate] Required_frame and given_frame not match:\n\treq:\tgiven:\nmem:\t0\t0\nfmt:\tgray\tgray\nw:\t100\t50\nh:\t100\t50\n"));
  quorvex_frame_t* big = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 200, 200, nullptr, 0);
  ASSERT_EQ(quorvex_frame_copy(src, &big), 0);
  // Source rows are 100 bytes apart and destination rows 200, so the copy has to go row by row;
  // rows 0, 33, 66 and 99 are sampled.
  for (int r = 0; r < 100; r += 33) EXPECT_EQ(memcmp(big->planes[0] + r * 200, src->planes[0] + r * 100, 100), 0);
  EXPECT_EQ(big->planes[0][100], 0);  // beyond the copied width untouched
  EXPECT_EQ(big->timestamp, 1234);
  EXPECT_EQ(big->user_value, 5u);
  // The extra buffer is shared, not cloned: both frames return the same pointer.
  EXPECT_EQ(quorvex_frame_get_extra_info(big), quorvex_frame_get_extra_info(src));

  // With a null destination the copy creates a matching frame, which the caller then owns.
  quorvex_frame_t* fresh = nullptr;
  ASSERT_EQ(quorvex_frame_copy(src, &fresh), 0);
  EXPECT_EQ(memcmp(fresh->planes[0], src->planes[0], 100 * 100), 0);
  quorvex_frame_t* dup = quorvex_frame_duplicate(src);
  ASSERT_NE(dup, nullptr);
  // A region copies as a packed frame of its own size.
  quorvex_frame_t* region = quorvex_frame_roi(src, {90, 95, 20, 20});
  quorvex_frame_t* packed = quorvex_frame_duplicate(region);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->width, 10);
  // The region clamps to 10 by 5. Its last pixel is at 4 * 10 + 9 = 49 in the packed copy and at
  // row 99, column 99 of the source.
  EXPECT_EQ(packed->planes[0][4 * 10 + 9], src->planes[0][99 * 100 + 99]);
  EXPECT_EQ(quorvex_frame_copy(nullptr, &fresh), -1);
  // Detaching hands the frame's hold to the caller, who now has to free it.
  quorvex_buffer_t* detached = quorvex_frame_detach_extra_info(src);
  EXPECT_NE(detached, nullptr);
  EXPECT_EQ(quorvex_frame_get_extra_info(src), nullptr);
  quorvex_buffer_free(&detached);
  for (auto** p : {&src, &small, &big, &fresh, &dup, &region, &packed}) quorvex_frame_free(p);
}

TEST_F(Frames, AsyncCopyOfPaddedYu12MatchesSyncCopy) {
  // The three strides all exceed the row widths of 64, 32 and 32 and differ from one another, so a
  // copy that reuses one plane's stride for another would fail.
  const int32_t strides[4] = {80, 48, 40, 0};
  quorvex_frame_t* src = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_YU12, 64, 32, strides, 0);
  ASSERT_NE(src, nullptr);
  fill(src);
  quorvex_frame_t* sync = nullptr;
  quorvex_frame_t* async = nullptr;
  ASSERT_EQ(quorvex_frame_copy(src, &sync), 0);
  quorvex_frame_copy_handle_t* h = nullptr;
  ASSERT_EQ(quorvex_frame_copy_async(src, &async, &h), 0);
  quorvex_frame_t* out = nullptr;
  // The copy has to be awaited before its pixels are read or the source is freed. The await gives
  // back the same frame that the start call stored in async.
  ASSERT_EQ(quorvex_frame_copy_await(h, &out), 0);
  EXPECT_EQ(out, async);
  ASSERT_EQ(quorvex_frame_size(sync), quorvex_frame_size(async));
  // One comparison covers the three planes because the destinations are packed and their planes
  // follow one another.
  EXPECT_EQ(memcmp(sync->planes[0], async->planes[0], quorvex_frame_size(sync)), 0);
  EXPECT_EQ(async->planes[2][15 * 32 + 31], src->planes[2][15 * 40 + 31]);
  for (auto** p : {&src, &sync, &async}) quorvex_frame_free(p);
}

TEST_F(Frames, ResetContiguousAndPadded) {
  const int32_t strides[4] = {8, 0, 0, 0};
  quorvex_frame_t* f = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_GRAY, 6, 3, strides, 0);
  ASSERT_EQ(quorvex_frame_reset(f, 0xAB), 0);
  // The row holds 6 pixels in a stride of 8, so the last pixel to be set is at index 5 and bytes 6
  // and 7 are padding.
  EXPECT_EQ(f->planes[0][5], 0xAB);
  EXPECT_EQ(f->planes[0][6], 0);  // padding untouched
  quorvex_frame_t* c = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_NV21, 4, 4, nullptr, 0);
  ASSERT_EQ(quorvex_frame_reset(c, 0x11), 0);
  // NV21 at 4 by 4 has 2 chroma rows of 4 bytes, so index 7 is the last byte of the frame.
  EXPECT_EQ(c->planes[1][7], 0x11);
  EXPECT_EQ(quorvex_frame_reset(nullptr, 0), -1);
  quorvex_frame_free(&f);
  quorvex_frame_free(&c);
}

TEST_F(Frames, DownloadAndUploadThroughTheTestDevice) {
  quorvex_frame_t* host = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 8, 4, nullptr, 0);
  fill(host);
  quorvex_frame_t* out = nullptr;
  EXPECT_EQ(quorvex_frame_download(host, &out), -1);
  EXPECT_EQ(log.count_level("[quorvex_frame_download] Can not download input frame with memory type is: host.\n", 4), 1);
  // The lambda captures host and log by reference, so the thread is joined before host is freed. A
  // failing ASSERT in here leaves the lambda, not the test body.
  std::thread([&] {
    ASSERT_EQ(quorvex_device_bind("qvtest_device", 0), 0);
    quorvex_frame_t* dev = quorvex_frame_alloc(1, QUORVEX_PIX_FMT_BGR24, 8, 4, nullptr, 0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(quorvex_frame_upload(host, &dev), 0);
    EXPECT_EQ(quorvex_frame_mem_type(dev), 1u);
    // 8 pixels * 3 bytes * 4 rows = 96 bytes.
    EXPECT_EQ(memcmp(dev->planes[0], host->planes[0], 96), 0);
    quorvex_frame_t* mapped = nullptr;
    ASSERT_EQ(quorvex_frame_download(dev, &mapped), 0);  // the device maps: no copy
    EXPECT_EQ(log.count_level("[quorvex_frame_download] Device support map operation, use map instead of download!\n", 0), 1);
    EXPECT_EQ(quorvex_frame_mem_type(mapped), 0u);
    quorvex_frame_t* copy = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 8, 4, nullptr, 0);
    quorvex_frame_copy_handle_t* h = nullptr;
    ASSERT_EQ(quorvex_frame_download_async(dev, &copy, &h), 0);
    // The out argument may be null, as the caller already holds the destination in copy.
    ASSERT_EQ(quorvex_frame_copy_await(h, nullptr), 0);
    EXPECT_EQ(memcmp(copy->planes[0], host->planes[0], 96), 0);
    quorvex_frame_t* wrong = quorvex_frame_alloc(1, QUORVEX_PIX_FMT_BGR24, 8, 4, nullptr, 0);
    // A download needs host memory as its target; a device frame of the right shape is still
    // refused.
    EXPECT_EQ(quorvex_frame_download(dev, &wrong), -4);
    for (auto** p : {&dev, &mapped, &copy, &wrong}) quorvex_frame_free(p);
  }).join();
  quorvex_frame_free(&host);
}

TEST_F(Frames, PoolRecyclesEntries) {
  quorvex_video_param_t param = {QUORVEX_PIX_FMT_GRAY, 16, 8, {0, 0, 0, 0}};
  quorvex_frame_pool_t* pool = quorvex_frame_pool_alloc(0, &param, 2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(param.strides[0], 16);  // completed in place
  quorvex_frame_t* a = quorvex_frame_pool_get(pool);
  quorvex_frame_t* b = quorvex_frame_pool_get(pool);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The pool does not grow beyond its two entries: it returns null until a frame is freed.
  EXPECT_EQ(quorvex_frame_pool_get(pool), nullptr);
  EXPECT_EQ(quorvex_frame_pool_usage(pool), 2u);
  uint8_t* pixels = a->planes[0];
  quorvex_frame_free(&a);
  quorvex_frame_t* c = quorvex_frame_pool_get(pool);
  ASSERT_NE(c, nullptr);
  // The freed entry is handed out again with the same pixel memory, so old contents and stale
  // pointers into it must not be relied on.
  EXPECT_EQ(c->planes[0], pixels);
  EXPECT_EQ(quorvex_frame_pool_allocated(pool), 2u);
  EXPECT_EQ(quorvex_frame_pool_video_param(pool).width, 16);
  quorvex_frame_pool_free(&pool);  // frames still out keep their entries
  // Writing after the pool handle is gone shows that the frame itself keeps its memory alive.
  c->planes[0][0] = 1;
  quorvex_frame_free(&b);
  quorvex_frame_free(&c);
}

TEST_F(Frames, MemoryPoolFrames) {
  quorvex_mempool_t* pool = quorvex_mempool_alloc(0, 4096, 1024, QUORVEX_MEMPOOL_LOCKED);
  int32_t strides[4] = {0, 0, 0, 0};
  quorvex_frame_t* f = quorvex_mempool_get_frame(pool, QUORVEX_PIX_FMT_NV12, 32, 32, strides, 3);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(strides[1], 32);
  // The frame needs 32 * 32 * 3 / 2 = 1536 bytes, which rounds up to two blocks of 1024.
  EXPECT_EQ(quorvex_mempool_usage(pool), 2048u);
  EXPECT_EQ(quorvex_mempool_get_frame(pool, QUORVEX_PIX_FMT_NV12, 31, 32, strides, 0), nullptr);
  // Fresh zeros are needed: the earlier call completed strides to 32, too short for a row of 64,
  // and the request would then fail for that reason instead of for lack of room.
  int32_t packed[4] = {0, 0, 0, 0};
  // 64 * 64 = 4096 bytes would take the entire pool while 2048 are still in use.
  EXPECT_EQ(quorvex_mempool_get_frame(pool, QUORVEX_PIX_FMT_GRAY, 64, 64, packed, 0), nullptr);  // no room
  quorvex_frame_free(&f);
  EXPECT_EQ(quorvex_mempool_usage(pool), 0u);
  quorvex_mempool_free(&pool);
}

}  // namespace
