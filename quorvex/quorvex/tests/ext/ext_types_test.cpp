// The built-in extension types inside documents: references held by items, value forms and JSON forms.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "quorvex.h"

namespace {

// Covers extension values stored in document items, selected by numeric type code. Frames and
// tensors are held by reference: the item gets its own header over the same data, and reference
// counts show when it lets go. Small values such as rectangles and points are copied, and they
// print as tagged JSON that parses back. Each test starts the library, captures the log in this
// string and allocates one small frame, which is freed before the library shuts down.
std::string g_log;
int capture(quorvex_log_meta_t, const char* format, va_list args) {
  char line[1024];
  // vsnprintf cuts a message at 1023 characters plus the terminator, so a longer one is stored
  // shortened.
  vsnprintf(line, sizeof line, format, args);
  g_log += line;
  return 0;
}

std::string print(const qvon_t* item) {
  char* text = qvon_print(item, 0);
  std::string out = text ? text : "<null>";
  qvon_free_string(&text);
  return out;
}

class ExtTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("ext-test"), 0);
    // The string outlives each test, so text from the one before has to be dropped.
    g_log.clear();
    quorvex_log_set_callback(capture, nullptr);
    const int32_t zero[4] = {0, 0, 0, 0};
    frame_ = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 8, 4, zero, 0);
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    quorvex_frame_free(&frame_);
    quorvex_log_reset_callback();
    quorvex_deinit();
  }
  quorvex_frame_t* frame_ = nullptr;
};

TEST_F(ExtTypes, FrameItemsHoldTheirOwnHeaders) {
  // The count is taken as a baseline, so the test relies on differences and not on a fresh frame's
  // count.
  const uint32_t before = quorvex_frame_get_ref_cnt(frame_);
  qvon_t* doc = qvon_create_object();
  qvon_add_item_to_object(doc, "image", qvon_create_ext_object(4, frame_));
  qvon_t* item = qvon_get_object_item(doc, "image");
  EXPECT_EQ(qvon_get_ext_type(item), 4);
  void* held = nullptr;
  ASSERT_EQ(qvon_get_ext_data(item, &held), 0);
  EXPECT_NE(held, frame_);
  // A different header with the same plane address means that the pixels are shared and not
  // copied.
  EXPECT_EQ(static_cast<quorvex_frame_t*>(held)->planes[0], frame_->planes[0]);
  EXPECT_EQ(quorvex_frame_get_ref_cnt(frame_), before + 1);

  // A deep copy wraps the frame again, giving a third header and a count of before + 2. Each
  // document returns its own reference when deleted, in either order.
  qvon_t* copy = qvon_duplicate(doc, 1);
  void* copied = nullptr;
  ASSERT_EQ(qvon_get_ext_data(qvon_get_object_item(copy, "image"), &copied), 0);
  EXPECT_NE(copied, held);
  EXPECT_EQ(quorvex_frame_get_ref_cnt(frame_), before + 2);
  qvon_deep_delete(&copy);
  qvon_deep_delete(&doc);
  EXPECT_EQ(quorvex_frame_get_ref_cnt(frame_), before);
}

TEST_F(ExtTypes, PrintedAddressesAreNeverRebuiltFromText) {
  qvon_t* doc = qvon_create_object();
  qvon_add_item_to_object(doc, "image", qvon_create_ext_object(4, frame_));
  const std::string text = print(doc);
  EXPECT_NE(text.find("\"#qvon_code\":\"FRM\""), std::string::npos);
  const size_t ptr = text.find("\"ptr\":\"");
  ASSERT_NE(ptr, std::string::npos);
  // The 7 is the length of "ptr":" with its quotes, so the difference is the length of the address
  // text, 12 characters.
  EXPECT_EQ(text.find('"', ptr + 7) - (ptr + 7), 12u);
  qvon_t* parsed = qvon_parse(text.c_str());
  ASSERT_NE(parsed, nullptr);
  // A forged address stays a plain object.
  EXPECT_TRUE(qvon_is_object(qvon_get_object_item(parsed, "image")));
  qvon_deep_delete(&parsed);
  qvon_deep_delete(&doc);
}

TEST_F(ExtTypes, ValueTypesPrintAndParseBack) {
  const int32_t rect[4] = {10, 20, 30, 40};
  qvon_t* item = qvon_create_ext_object(11, const_cast<int32_t*>(rect));
  EXPECT_EQ(print(item), R"({"left":10,"top":20,"width":30,"height":40,"#qvon_code":"RCT"})");
  // The temporary string from print lives until the end of this statement, so its c_str stays
  // valid during the parse.
  qvon_t* parsed = qvon_parse(print(item).c_str());
  EXPECT_EQ(qvon_get_ext_type(parsed), 11);
  int32_t back[4] = {0, 0, 0, 0};
  // For value types the caller supplies the space: storage must point to room for four integers,
  // which the call fills. A null storage gives -1, whereas a frame's pointer may start as null and
  // is set by the call.
  void* storage = back;
  ASSERT_EQ(qvon_get_ext_data(parsed, &storage), 0);
  EXPECT_EQ(back[0], 10);
  EXPECT_EQ(back[3], 40);
  void* none = nullptr;
  EXPECT_EQ(qvon_get_ext_data(parsed, &none), -1);
  qvon_deep_delete(&parsed);
  qvon_deep_delete(&item);

  const float point[2] = {0.5f, 1.25f};
  // Both numbers are exact in binary, so the printed text has no rounding digits.
  item = qvon_create_ext_object(9, const_cast<float*>(point));
  EXPECT_EQ(print(item), R"({"x":0.5,"y":1.25,"#qvon_code":"PTF"})");
  qvon_deep_delete(&item);
  // A missing member reads as 0.
  parsed = qvon_parse(R"({"width": 7, "#qvon_code": "SIZ"})");
  // Starts at -1, so the 0 for the height that was left out must have been written by the call.
  int32_t size[2] = {-1, -1};
  storage = size;
  ASSERT_EQ(qvon_get_ext_data(parsed, &storage), 0);
  EXPECT_EQ(size[0], 7);
  EXPECT_EQ(size[1], 0);
  qvon_deep_delete(&parsed);
}

TEST_F(ExtTypes, RegistryCodesAndPlainItems) {
  quorvex_ext_type_t taken{};
  taken.code = 4;
  taken.tag = "XYZ";
  // Code 4 already belongs to the frame type, so a second registration is refused and the log
  // names both tags.
  EXPECT_EQ(qvon_register_extend_type(&taken), -4);
  EXPECT_NE(g_log.find("Fail to register extension QvON type [XYZ] as type code [4], it has been occupied by [FRM]!\n"),
            std::string::npos);
  // Static so that the lambda can count without a capture, which it needs to convert to a C
  // function pointer.
  static int wrapped = 0;
  quorvex_ext_type_t fresh{};
  fresh.code = 13;
  fresh.tag = "NEW";
  fresh.wrap = [](void* data) -> qvon_t* {
    ++wrapped;
    // Stores the pointer itself, sizeof data bytes read from the address of data, and not what it
    // points to.
    return qvon_create_binary(13, &data, sizeof data);
  };
  EXPECT_EQ(qvon_register_extend_type(&fresh), 0);
  qvon_t* item = qvon_create_ext_object(13, &wrapped);
  EXPECT_EQ(wrapped, 1);
  qvon_deep_delete(&item);
  // Takes code 13 out of the registry again, after which creating an item with it gives null.
  qvon_unregister_extend_type(13);
  EXPECT_EQ(qvon_create_ext_object(13, &wrapped), nullptr);
  EXPECT_EQ(qvon_create_ext_object(7, frame_), nullptr);

  const int blob = 1;
  // A binary item with code 0 and a plain string both report 0, so 0 stands for no extension type.
  item = qvon_create_binary(0, &blob, sizeof blob);
  EXPECT_EQ(qvon_get_ext_type(item), 0);
  qvon_deep_delete(&item);
  item = qvon_create_string("x");
  EXPECT_EQ(qvon_get_ext_type(item), 0);
  qvon_deep_delete(&item);
}

TEST_F(ExtTypes, TensorItemsShareTheData) {
  quorvex_tensor_shape_t shape;
  const uint64_t extents[2] = {2, 3};
  quorvex_tensor_generate_contiguous_shape(&shape, QUORVEX_DT_FLOAT32, 2, extents);
  quorvex_tensor_t* tensor = quorvex_tensor_alloc("t", &shape, QUORVEX_MEM_HOST);
  qvon_t* item = qvon_create_ext_object(5, tensor);
  void* held = nullptr;
  ASSERT_EQ(qvon_get_ext_data(item, &held), 0);
  EXPECT_NE(held, tensor);
  // As with frames, the item's tensor is a new header over the same data pointer.
  EXPECT_EQ(static_cast<quorvex_tensor_t*>(held)->data, tensor->data);
  qvon_deep_delete(&item);
  quorvex_tensor_free(&tensor);
}

}  // namespace
