// Tensors: shapes, views, packing, copies and reset.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "quorvex.h"

namespace {

// Exercises the tensor calls of the library on small shapes whose results can be worked out by
// hand. Each test runs between quorvex_init and quorvex_deinit, gets its shapes from the shape
// helper, and compares strides, status codes and memory read through the data pointer. Several
// tests fill a tensor with 0, 1, 2 and so on, so that a value found later tells which position it
// came from. Tensors are freed at the end of the test body, before the library is shut down.
class Tensors : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a library that did not
  // start.
  void SetUp() override { ASSERT_EQ(quorvex_init("tensors"), 0); }
  void TearDown() override { quorvex_deinit(); }
  quorvex_tensor_shape_t shape(std::initializer_list<uint64_t> extents, uint32_t dt = QUORVEX_DT_FLOAT32) {
    quorvex_tensor_shape_t s;
    std::vector<uint64_t> e(extents);
    quorvex_tensor_generate_contiguous_shape(&s, dt, e.size(), e.data());
    return s;
  }
};

TEST_F(Tensors, ContiguousShape) {
  quorvex_tensor_shape_t s = shape({1, 3, 224, 224});
  // Strides count elements, not bytes: one step in dimension 1 passes 224 x 224 = 50176 floats,
  // one in dimension 0 passes three times that.
  EXPECT_EQ(s.strides[0], 3u * 224 * 224);
  EXPECT_EQ(s.strides[1], 224u * 224);
  EXPECT_EQ(s.strides[2], 224u);
  EXPECT_EQ(s.strides[3], 1u);
  EXPECT_EQ(quorvex_tensor_count(&s), 3u * 224 * 224);
  // The capacity is in bytes: 150528 elements of 4 bytes make 602112.
  EXPECT_EQ(quorvex_tensor_capacity(&s), 4u * 3 * 224 * 224);
  quorvex_tensor_shape_t small = shape({2, 3, 4});
  EXPECT_EQ(small.strides[0], 12u);
  EXPECT_EQ(small.strides[1], 4u);
  EXPECT_EQ(quorvex_data_type_size(151), 16u);
  // Size 0 marks a code that is no data type; the next test expects allocation to refuse the same
  // 152.
  EXPECT_EQ(quorvex_data_type_size(152), 0u);
  EXPECT_EQ(quorvex_data_type_size(91), 2u);
}

TEST_F(Tensors, InvalidShapesAndNamesAreRefused) {
  quorvex_tensor_shape_t s = shape({2, 3});
  quorvex_tensor_shape_t bad = s;
  bad.dims = 0;
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  bad.dims = 7;
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  // Starting again from the valid shape keeps the earlier damage out, so each refusal has its own
  // cause.
  bad = s;
  bad.data_type = 152;
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  bad = s;
  bad.extents[1] = 0;
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  bad = s;
  // Rows of 3 elements starting at 0 and at 2 would share element 2.
  bad.strides[0] = 2;  // overlaps the inner dimension
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  bad = s;
  // (2^63 - 1) x 3 elements x 4 bytes does not fit in 64 bits, so the size computation has to
  // notice the overflow.
  bad.extents[0] = UINT64_MAX / 2;  // a byte size beyond 64 bits
  bad.strides[0] = 0;
  EXPECT_EQ(quorvex_tensor_alloc("t", &bad, 0), nullptr);
  // The longest accepted name has 62 characters; 63 is the first length refused.
  EXPECT_EQ(quorvex_tensor_alloc(std::string(63, 'n').c_str(), &s, 0), nullptr);
  quorvex_tensor_t* ok = quorvex_tensor_alloc(std::string(62, 'n').c_str(), &s, 0);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(strlen(ok->name), 62u);
  EXPECT_EQ(quorvex_tensor_alloc(nullptr, &s, 0), nullptr);
  quorvex_tensor_free(&ok);
  EXPECT_EQ(ok, nullptr);
}

TEST_F(Tensors, RegionPackCopy) {
  quorvex_tensor_shape_t s = shape({4, 5});
  quorvex_tensor_t* t = quorvex_tensor_alloc("t", &s, 0);
  float* v = static_cast<float*>(t->data);
  for (int i = 0; i < 20; ++i) v[i] = (float)i;
  // The end of a range is exclusive: {1, 3} selects rows 1 and 2. The region keeps the parent's
  // stride of 5 and starts 1 x 5 elements into its data.
  const quorvex_tensor_range_t rows[] = {{1, 3}};
  quorvex_tensor_t* r = quorvex_tensor_roi(t, 1, rows);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->shape.extents[0], 2u);
  EXPECT_EQ(r->shape.strides[0], 5u);
  EXPECT_EQ(static_cast<float*>(r->data) - v, 5);
  const quorvex_tensor_range_t empty[] = {{3, 3}};
  EXPECT_EQ(quorvex_tensor_roi(t, 1, empty), nullptr);
  const quorvex_tensor_range_t three[] = {{0, 1}, {0, 1}, {0, 1}};
  EXPECT_EQ(quorvex_tensor_roi(t, 3, three), nullptr);  // more ranges than dimensions

  // Columns 1 to 3 of every row: 3 elements wide but still 5 apart, so the region is not
  // contiguous and the copy below is refused until it is packed.
  const quorvex_tensor_range_t cols[] = {{0, 4}, {1, 4}};
  quorvex_tensor_t* c = quorvex_tensor_roi(t, 2, cols);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(quorvex_tensor_is_contiguous(&c->shape));
  quorvex_tensor_shape_t ds = shape({4, 3});
  quorvex_tensor_t* dst = quorvex_tensor_alloc("dst", &ds, 0);
  EXPECT_EQ(quorvex_tensor_copy(c, dst), -1000);
  // Packing is tried on a region of a duplicate, which leaves t for the element check further
  // down.
  quorvex_tensor_t* packed = quorvex_tensor_duplicate(t, 0);
  const quorvex_tensor_range_t cols2[] = {{0, 4}, {1, 4}};
  quorvex_tensor_t* view = quorvex_tensor_roi(packed, 2, cols2);
  ASSERT_EQ(quorvex_tensor_contiguous(view), 0);
  EXPECT_TRUE(quorvex_tensor_is_contiguous(&view->shape));
  ASSERT_EQ(quorvex_tensor_copy(view, dst), 0);
  const float* d = static_cast<float*>(dst->data);
  // dst holds 4 rows of 3. Index 3 is row 1, column 0, taken from row 1, column 1 of the ramp: 1 x
  // 5 + 1 = 6. Index 11 comes from row 3, column 3: 18.
  EXPECT_EQ(d[0], 1.0f);
  EXPECT_EQ(d[3], 6.0f);
  EXPECT_EQ(d[11], 18.0f);
  // The copy also replaces the destination's name, here with the one that came from t through the
  // duplicate and its region.
  EXPECT_STREQ(dst->name, "t");
  // Row 2, column 3 is 2 x 5 + 3 = 13; the indices past the tensor's two dimensions are given as
  // 0.
  EXPECT_EQ(*static_cast<float*>(quorvex_tensor_data_at(t, 2, 3, 0, 0)), 13.0f);
  for (auto** p : {&t, &r, &c, &dst, &packed, &view}) quorvex_tensor_free(p);
}

TEST_F(Tensors, CopyIntoTooSmallDestination) {
  quorvex_tensor_shape_t big = shape({10}), small = shape({4});
  quorvex_tensor_t* a = quorvex_tensor_alloc("a", &big, 0);
  quorvex_tensor_t* b = quorvex_tensor_alloc("b", &small, 0);
  EXPECT_EQ(quorvex_tensor_copy(a, b), -3);
  EXPECT_EQ(quorvex_tensor_copy(nullptr, b), -1);
  quorvex_tensor_free(&a);
  quorvex_tensor_free(&b);
}

TEST_F(Tensors, ReshapeGrowsAndKeepsElements) {
  quorvex_tensor_shape_t s = shape({2, 3, 4});
  quorvex_tensor_t* t = quorvex_tensor_alloc("t", &s, 0);
  for (int i = 0; i < 24; ++i) static_cast<float*>(t->data)[i] = (float)i;
  quorvex_tensor_shape_t more = shape({48});
  ASSERT_EQ(quorvex_tensor_reshape(t, &more), 0);
  EXPECT_EQ(quorvex_tensor_count(&t->shape), 48u);
  EXPECT_GE(quorvex_buffer_capacity(t->buffer), 48u * 4);
  // The data pointer is read from t again after the reshape, since growing from 24 to 48 elements
  // may move the memory. Element 23 is the last of the old ones.
  EXPECT_EQ(static_cast<float*>(t->data)[23], 23.0f);
  quorvex_tensor_shape_t bad = more;
  bad.dims = 9;
  EXPECT_EQ(quorvex_tensor_reshape(t, &bad), -1);
  EXPECT_EQ(quorvex_tensor_contiguous(nullptr), -2);
  quorvex_tensor_free(&t);
}

TEST_F(Tensors, ResetLeavesGapsOfPaddedRows) {
  quorvex_tensor_shape_t s = shape({2, 4}, QUORVEX_DT_UINT8);
  quorvex_tensor_t* t = quorvex_tensor_alloc("t", &s, 0);
  quorvex_tensor_shape_t padded = shape({2, 3}, QUORVEX_DT_UINT8);
  // Rows of 3 bytes placed 4 apart leave bytes 3 and 7 of t outside the view; they must keep their
  // 0 when the view is reset.
  padded.strides[0] = 4;
  quorvex_tensor_t* view = quorvex_tensor_make("v", &padded, t->data, 0, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(quorvex_tensor_reset(view, 7), 0);
  const uint8_t* b = static_cast<uint8_t*>(t->data);
  const uint8_t expected[8] = {7, 7, 7, 0, 7, 7, 7, 0};
  EXPECT_EQ(memcmp(b, expected, 8), 0);
  ASSERT_EQ(quorvex_tensor_reset(t, 1), 0);
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(quorvex_tensor_reset(nullptr, 0), -1);
  quorvex_tensor_t* ref = quorvex_tensor_ref(t);
  EXPECT_EQ(ref->data, t->data);
  // Only t and ref count as holders: the view was made from a bare pointer and takes no share in
  // the buffer.
  EXPECT_EQ(quorvex_buffer_get_ref_cnt(t->buffer), 2u);
  for (auto** p : {&t, &view, &ref}) quorvex_tensor_free(p);
}

}  // namespace
