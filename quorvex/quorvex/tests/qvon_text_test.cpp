// The qvon text form: grammar, escapes, numbers, binary strings, formatting and the extension forms.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "quorvex.h"
#include "test_ext_type.h"

namespace {

// Checks that text and item trees convert into each other as expected, in both the compact and the
// tabbed layout. Many cases go through reprint, which parses, prints and deletes in one step, so a
// single string comparison covers both directions. Failures become the marker strings "<fail>" and
// "<null>", which keeps parse errors and print errors apart. Later tests swap the allocator
// through global hooks or register an extension type, and both are undone before the next test
// runs.
std::string print(const qvon_t* item, int formatted = 0) {
  char* text = qvon_print(item, formatted);
  if (!text) return "<null>";
  std::string s = text;
  qvon_free_string(&text);
  EXPECT_EQ(text, nullptr);
  return s;
}

// Parses and prints again compactly; "<fail>" when the parse fails.
std::string reprint(const std::string& text) {
  qvon_t* doc = qvon_parse(text.c_str());
  if (!doc) return "<fail>";
  std::string s = print(doc);
  qvon_deep_delete(&doc);
  return s;
}

TEST(QvonText, GrammarTable) {
  // The grammar is looser than strict JSON in some places: text after the first value is ignored,
  // as in "nullx", a byte order mark is skipped, and 007 and "1." are read as numbers. It stays
  // strict about trailing commas, unquoted keys and lone surrogates. The pair d83d de00 combines
  // into one character of four UTF-8 bytes.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"42", "42"},
      {"  \t\n[1, 2] trailing", "[1,2]"},
      {"[1,2,]", "<fail>"},
      {"[1 2]", "<fail>"},
      {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},
      {"{\"a\":1,}", "<fail>"},
      {"{1:2}", "<fail>"},
      {"{\"a\" 1}", "<fail>"},
      {"\xEF\xBB\xBF{}", "{}"},
      {"nullx", "null"},
      {"[true,false,null]", "[true,false,null]"},
      {"007", "7"},
      {"1.", "1"},
      {"-0", "-0"},
      {"0.1", "0.1"},
      {"1e20", "1e+20"},
      {"-", "<fail>"},
      {"\"abc", "<fail>"},
      {"\"a\\x\"", "<fail>"},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ude00\"", "<fail>"},
      {"\"\\ud83d\"", "<fail>"},
      {"\"\\ud83dx\"", "<fail>"},
      {"\"\\u00e9\\u0041\\/\"", "\"\xC3\xA9" "A/\""},
      {"\"\\uZZZZ\"", "<fail>"},
      {"\"\\u12\"", "<fail>"},
      {"\"tab\\tnl\\n\"", "\"tab\\tnl\\n\""},
      {"x", "<fail>"},
      {"", "<fail>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reprint(c.in), c.out) << "input: " << c.in;
}

TEST(QvonText, NumbersAreDoubles) {
  // The parser stores 42 as a double, so qvon_is_int is false although qvon_get_int still gives
  // 42.
  qvon_t* doc = qvon_parse("42");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(qvon_is_double(doc));
  EXPECT_FALSE(qvon_is_int(doc));
  EXPECT_EQ(qvon_get_int(doc), 42);
  qvon_deep_delete(&doc);
}

TEST(QvonText, NestingLimit) {
  // The limit is inclusive: 1000 nested arrays parse, while 1001 fail.
  const std::string ok = std::string(1000, '[') + std::string(1000, ']');
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  qvon_t* doc = qvon_parse(ok.c_str());
  EXPECT_NE(doc, nullptr);
  qvon_deep_delete(&doc);
  EXPECT_EQ(qvon_parse(deep.c_str()), nullptr);
}

TEST(QvonText, ErrorPosition) {
  const char* text = "[1, 2, x]";
  EXPECT_EQ(qvon_parse(text), nullptr);
  // The position points into the caller's own text, here at the x at index 7, so it is usable just
  // as long as that text lives.
  EXPECT_EQ(qvon_error_info(), text + 7);
  const char* open = "[1, 2";
  EXPECT_EQ(qvon_parse(open), nullptr);
  EXPECT_EQ(qvon_error_info(), open + 4);  // the end lies outside: the last character
  qvon_t* doc = qvon_parse("[]");
  // A successful parse clears the position left by the failure before it.
  EXPECT_EQ(qvon_error_info(), nullptr);
  qvon_deep_delete(&doc);
  EXPECT_EQ(qvon_parse(nullptr), nullptr);
}

TEST(QvonText, BinaryStrings) {
  // After the marker come the type, the byte count and the Base64 data.
  qvon_t* doc = qvon_parse("\"#qvon_bin 0 3 YWJj\"");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(qvon_is_binary(doc));
  EXPECT_EQ(qvon_get_binary_type(doc), 0);
  EXPECT_EQ(std::string((char*)qvon_get_binary_data(doc), 3), "abc");
  EXPECT_EQ(print(doc), "\"#qvon_bin 0 3 YWJj\"");
  qvon_deep_delete(&doc);
  // The declared count must match the decoded data: 4 is announced, but YWJj decodes to 3 bytes.
  EXPECT_EQ(qvon_parse("\"#qvon_bin 0 4 YWJj\""), nullptr);
  EXPECT_EQ(qvon_parse("\"#qvon_bin x\""), nullptr);
  // Code 260 keeps its low 8 bits; an empty binary item reads back empty.
  EXPECT_EQ(reprint("\"#qvon_bin 260 2 YWI=\""), "\"#qvon_bin 4 2 YWI=\"");
  EXPECT_EQ(reprint("\"#qvon_bin 0 0 \""), "\"#qvon_bin 0 0 \"");
  // A string value that only looks like a binary item stays a string through print and parse.
  qvon_t* look = qvon_create_string("#qvon_bin 0 9 x");
  EXPECT_EQ(print(look), "\"\\u0023qvon_bin 0 9 x\"");
  EXPECT_EQ(reprint(print(look)), print(look));
  qvon_deep_delete(&look);
  // A key that starts with the marker stays a key.
  EXPECT_EQ(reprint("{\"#qvon_bin 0 1 YQ==\":1}"), "{\"#qvon_bin 0 1 YQ==\":1}");
  const struct {
    const char* data;
    const char* b64;
  } b64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : b64) {
    qvon_t* bin = qvon_create_binary(0, c.data, strlen(c.data));
    EXPECT_EQ(print(bin), "\"#qvon_bin 0 " + std::to_string(strlen(c.data)) + " " + c.b64 + "\"");
    qvon_deep_delete(&bin);
  }
}

TEST(QvonText, PrintedNumbers) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {1.0, "1"}, {1e20, "1e+20"}, {1.0 / 3, "0.33333333333333331"}, {-0.0, "-0"},
               {NAN, "null"}, {INFINITY, "null"}};
  for (const auto& c : cases) {
    qvon_t* d = qvon_create_double(c.v);
    EXPECT_EQ(print(d), c.text);
    qvon_deep_delete(&d);
  }
  // Integers are printed by way of a double, which cannot hold 2^53 + 1, so the output ends in 2
  // instead of 3.
  qvon_t* big = qvon_create_int((1LL << 53) + 1);
  EXPECT_EQ(print(big), "9007199254740992");
  qvon_deep_delete(&big);
  qvon_t* back = qvon_parse("null");
  EXPECT_TRUE(qvon_is_null(back));
  qvon_deep_delete(&back);
}

TEST(QvonText, PrintedStrings) {
  qvon_t* s = qvon_create_string("\x01/\xC3\xA9\"\\\b\f\r\x1f");
  EXPECT_EQ(print(s), "\"\\u0001/\xC3\xA9\\\"\\\\\\b\\f\\r\\u001f\"");
  qvon_deep_delete(&s);
  qvon_t* o = qvon_create_object();
  qvon_add_item_to_array(o, qvon_create_int(1));  // a member without a key prints an empty key
  EXPECT_EQ(print(o), "{\"\":1}");
  qvon_deep_delete(&o);
  EXPECT_EQ(qvon_print(nullptr, 0), nullptr);
}

TEST(QvonText, FormattedLayout) {
  qvon_t* doc = qvon_parse("{\"a\":[1,{\"b\":null}],\"c\":\"x\"}");
  ASSERT_NE(doc, nullptr);
  // Objects put each member on its own line while arrays stay on one line. An array still adds a
  // level of depth, which is why "b" is indented by three tabs.
  EXPECT_EQ(print(doc, 1), "{\n\t\"a\":\t[1, {\n\t\t\t\"b\":\tnull\n\t\t}],\n\t\"c\":\t\"x\"\n}");
  qvon_t* empty = qvon_parse("[{}]");
  // An empty object still breaks the line in formatted mode, and its closing brace is indented to
  // its depth.
  EXPECT_EQ(print(empty, 1), "[{\n\t}]");
  EXPECT_EQ(print(empty, 0), "[{}]");
  qvon_deep_delete(&empty);
  qvon_deep_delete(&doc);
}

TEST(QvonText, LongDocumentGrowsTheBuffer) {
  qvon_t* a = qvon_create_array();
  for (int i = 0; i < 5000; ++i) qvon_add_item_to_array(a, qvon_create_string("0123456789"));
  const std::string text = print(a);
  // A string takes 10 characters, 2 quotes and a comma, so 5000 * 13 less the last comma plus 2
  // brackets makes 65001.
  EXPECT_EQ(text.size(), 2 + 5000 * 13 - 1u);
  EXPECT_EQ(reprint(text), text);
  qvon_deep_delete(&a);
}

// The hooks are plain functions without a context argument, so their counts have to live in
// globals.
int g_allocs = 0, g_frees = 0;
void* counting_alloc(size_t n) {
  ++g_allocs;
  return malloc(n);
}
void counting_free(void* p) {
  ++g_frees;
  free(p);
}

TEST(QvonText, HooksSeeEveryAllocation) {
  g_allocs = g_frees = 0;
  // Memory obtained under these hooks has to be freed under them too, so the tree is deleted
  // before the reset below.
  qvon_set_hooks(counting_alloc, counting_free);
  qvon_t* doc = qvon_parse("{\"k\":[\"v\",1,\"#qvon_bin 0 1 YQ==\"]}");
  ASSERT_NE(doc, nullptr);
  std::string text = print(doc, 1);  // printing allocates without reallocation here
  qvon_deep_delete(&doc);
  qvon_reset_hooks();
  EXPECT_GT(g_allocs, 0);
  // Equal counts show that the parse, the print and the delete left no block behind.
  EXPECT_EQ(g_allocs, g_frees);
  EXPECT_EQ(reprint(text), "{\"k\":[\"v\",1,\"#qvon_bin 0 1 YQ==\"]}");
}

// Registers the test type so that printing and parsing can convert its objects; without it a
// tagged object would stay a plain one.
class QvonTextExt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("qvon-text"), 0);
    const quorvex_ext_type_t t = qvtest::test_type();
    ASSERT_EQ(qvon_register_extend_type(&t), 0);
  }
  void TearDown() override {
    // The pointer refers to a local of the test body, which is gone by now, so it is cleared
    // before a later test can use it.
    qvtest::g_rebuilt = nullptr;
    quorvex_deinit();
  }
};

TEST_F(QvonTextExt, ExtensionObjectsPrintTaggedAndRebuild) {
  qvtest::Counted obj, rebuilt;
  obj.value = 5;
  qvtest::g_rebuilt = &rebuilt;
  qvon_t* doc = qvon_create_object();
  qvon_add_item_to_object(doc, "obj", qvon_create_ext_object(qvtest::kTestCode, &obj));
  const std::string text = print(doc);
  // The type's tag is added as the last member, after the fields that the conversion wrote.
  EXPECT_EQ(text, "{\"obj\":{\"value\":5,\"#qvon_code\":\"TOB\"}}");
  EXPECT_EQ(obj.refs, 1);  // the converted copy left no reference behind
  qvon_t* back = qvon_parse(text.c_str());
  ASSERT_NE(back, nullptr);
  qvon_t* item = qvon_get_object_item(back, "obj");
  EXPECT_TRUE(qvon_is_ext_object(item));
  EXPECT_EQ(qvon_get_ext_type(item), qvtest::kTestCode);
  // The members served to rebuild the object and are not kept as children of the item.
  EXPECT_EQ(qvon_array_size(item), 0);
  EXPECT_EQ(rebuilt.value, 5);
  EXPECT_EQ(rebuilt.refs, 1);
  qvon_deep_delete(&back);
  EXPECT_EQ(rebuilt.refs, 0);
  // A failing conversion leaves the leaf out; as the root it fails the print.
  obj.value = -1;
  EXPECT_EQ(print(doc), "{}");
  EXPECT_EQ(print(qvon_get_object_item(doc, "obj")), "<null>");
  qvon_deep_delete(&doc);
  EXPECT_EQ(obj.refs, 0);
}

TEST_F(QvonTextExt, UnknownOrMalformedTagsStayPlainObjects) {
  // An unknown tag is not an error: the object is kept with its members, and the tag prints again
  // unchanged.
  EXPECT_EQ(reprint("{\"a\":{\"#qvon_code\":\"ZZZ\",\"x\":{\"#qvon_code\":\"TOB\"}}}"),
            "{\"a\":{\"#qvon_code\":\"ZZZ\",\"x\":{\"#qvon_code\":\"TOB\"}}}");
  // A tag has to be a string; a number under the same key is ordinary data.
  EXPECT_EQ(reprint("{\"#qvon_code\":5}"), "{\"#qvon_code\":5}");
  // from-JSON refusing leaves the object as it is.
  EXPECT_EQ(reprint("{\"#qvon_code\":\"TOB\",\"value\":1}"), "{\"#qvon_code\":\"TOB\",\"value\":1}");
}

}  // namespace
