// Validators built from schema texts and the documents they accept or refuse, with their log lines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "quorvex.h"
#include "qvon_schema.h"

namespace {

std::string g_log;

int capture(quorvex_log_meta_t, const char* format, va_list args) {
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  g_log += line;
  return 0;
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    quorvex_log_set_callback(capture, nullptr);
  }
  void TearDown() override { quorvex_log_reset_callback(); }

  // Validates a document text against a schema text; -100 when either does not build.
  static int check(const char* schema, const char* document) {
    qvon_t* v = qvon_schema_build(schema);
    qvon_t* d = qvon_parse(document);
    const int status = (v && d) ? qvon_schema_validate(v, d) : -100;
    qvon_deep_delete(&v);
    qvon_deep_delete(&d);
    return status;
  }
};

TEST_F(SchemaTest, SubsetKeywordsAndTheirQuirks) {
  struct Case {
    const char* schema;
    const char* document;
    int status;
  } cases[] = {
      // Presence of a required member ignores case, the property lookup is exact.
      {R"({"required": ["image"], "properties": {"image": {"type": "string"}}})", R"({"Image": 5})", 0},
      {R"({"required": ["image"]})", R"({"picture": 5})", -4},
      // Only "allOf" is checked: the outer "type" and "required" are not.
      {R"({"type": "object", "required": ["x"], "allOf": [{"type": "array"}]})", "[1]", 0},
      {R"({"type": "object", "allOf": [{"required": ["a"]}]})", "[1]", -4},
      {R"({"allOf": [{"type": "integer"}, {"type": "string"}]})", "3", -4},
      {R"({"type": ["string", "null"]})", R"({})", 0},
      {R"({"type": ["string", "null"]})", R"("text")", -4},
      {R"({"type": "integer"})", "3", 0},
      {R"({"type": "integer"})", "3.0", 0},
      {R"({"type": "integer"})", "3.5", -4},
      {R"({"type": "number"})", "3.5", 0},
      {R"({"type": "number"})", R"("3")", -4},
      {R"({"type": "boolean"})", "false", 0},
      {R"({"type": "boolean"})", "0", -4},
      {R"({"type": "string", "enum": ["a", "b"]})", R"("b")", 0},
      {R"({"type": "string", "enum": ["a", "b"]})", R"("B")", -4},
      {R"({"type": "string", "enum": []})", R"("a")", -4},
      {R"({"type": "string", "enum": [1]})", R"("1")", -4},
      {R"({"type": "array", "items": {"type": "integer"}})", "[1, 2, 3]", 0},
      {R"({"type": "array", "items": {"type": "integer"}})", "[1, 2.5]", -4},
      {R"({"type": "array", "minItems": 1, "maxItems": 2})", "[1, 2]", 0},
      {R"({"type": "null"})", "null", -4},
      // Keywords outside the subset have no effect.
      {R"({"type": "integer", "minimum": 10, "maximum": 1})", "5", 0},
      {R"({"type": "string", "pattern": "^x$"})", R"("y")", 0},
      {R"({"additionalProperties": false, "properties": {"a": {"type": "integer"}}})", R"({"b": "x"})", 0},
      {R"({"anyOf": [{"type": "string"}]})", R"({})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " / " + c.document);
    EXPECT_EQ(check(c.schema, c.document), c.status);
  }
}

TEST_F(SchemaTest, MismatchesLogTheirLinesFromInnermostOut) {
  EXPECT_EQ(check(R"({"properties": {"outer": {"properties": {"inner": {"type": "string"}}}}})",
                  R"({"outer": {"inner": 1}})"),
            -4);
  EXPECT_EQ(g_log, "Schema not match: inner!\nSchema not match: outer!\n");
  g_log.clear();
  EXPECT_EQ(check(R"({"type": "array", "maxItems": 2})", "[1, 2, 3]"), -4);
  EXPECT_EQ(g_log, "Given array size is greater than max_items: [3 vs 2].\n");
  g_log.clear();
  EXPECT_EQ(check(R"({"type": "array", "minItems": 1})", "[]"), -4);
  EXPECT_EQ(g_log, "Given array size is less than min_items: [0 vs 1].\n");
  g_log.clear();
  EXPECT_EQ(check(R"({"required": ["a", "b"]})", R"({"a": 1})"), -4);
  EXPECT_EQ(g_log, "Required field missing: [b].\n");
  g_log.clear();
  EXPECT_EQ(check(R"({"type": "null"})", "null"), -4);
  EXPECT_EQ(g_log, "Unsupported qvon_schema type: null!\n");
  EXPECT_EQ(qvon_schema_validate(nullptr, nullptr), -4);
}

TEST_F(SchemaTest, ReferencesResolveToDefinitionsAndExtensionTypes) {
  qvon_t* v = qvon_schema_build(R"({"definitions": {"box": {"type": "object", "required": ["w"]}},
      "properties": {"image": {"$ref": "quorvex_schema.json#/QVON_FRAME"}, "roi": {"$REF": "#/definitions/box"}}})");
  ASSERT_NE(v, nullptr) << g_log;
  char* text = qvon_print(qvon_get_object_item(qvon_get_object_item(v, "properties"), "image"), 0);
  EXPECT_STREQ(text, R"({"type":"QVON_FRAME"})");
  qvon_free_string(&text);
  text = qvon_print(qvon_get_object_item(qvon_get_object_item(v, "properties"), "roi"), 0);
  EXPECT_STREQ(text, R"({"type":"object","required":["w"]})");
  qvon_free_string(&text);

  const uint64_t pointer = 0;
  qvon_t* doc = qvon_create_object();
  qvon_add_item_to_object(doc, "image", qvon_create_binary(4, &pointer, sizeof pointer));
  EXPECT_EQ(qvon_schema_validate(v, doc), 0);
  qvon_t* tensor_doc = qvon_create_object();
  qvon_add_item_to_object(tensor_doc, "image", qvon_create_binary(5, &pointer, sizeof pointer));
  EXPECT_EQ(qvon_schema_validate(v, tensor_doc), -4);
  qvon_t* blob_doc = qvon_create_object();
  qvon_add_item_to_object(blob_doc, "image", qvon_create_binary(0, &pointer, sizeof pointer));
  EXPECT_EQ(qvon_schema_validate(v, blob_doc), -4);
  qvon_t* roi_doc = qvon_parse(R"({"roi": {"W": 1}})");
  EXPECT_EQ(qvon_schema_validate(v, roi_doc), 0);
  qvon_deep_delete(&roi_doc);
  roi_doc = qvon_parse(R"({"roi": {"h": 1}})");
  EXPECT_EQ(qvon_schema_validate(v, roi_doc), -4);
  for (qvon_t** d : {&doc, &tensor_doc, &blob_doc, &roi_doc, &v}) qvon_deep_delete(d);
}

TEST_F(SchemaTest, ReferenceFollowsAnExistingTypeAndMergedMembersStayUnresolved) {
  // The first "type" is the one read: the merged definition does not override it.
  EXPECT_EQ(check(R"({"definitions": {"s": {"type": "string"}}, "properties": {"a": {"type": "integer", "$ref": "#/definitions/s"}}})",
                  R"({"a": 3})"),
            0);
  // A definition placed after its user still holds its own reference when copied; that copy is not visited.
  qvon_t* v = qvon_schema_build(R"({"properties": {"a": {"$ref": "#/definitions/x"}},
      "definitions": {"x": {"properties": {"b": {"$ref": "#/definitions/y"}}}, "y": {"type": "string"}}})");
  ASSERT_NE(v, nullptr);
  const qvon_t* a = qvon_get_object_item(qvon_get_object_item(v, "properties"), "a");
  const qvon_t* b = qvon_get_object_item(qvon_get_object_item(a, "properties"), "b");
  EXPECT_NE(qvon_get_object_item(b, "$ref"), nullptr);
  qvon_deep_delete(&v);
}

TEST_F(SchemaTest, UnresolvableOrUnparsableSchemasGiveNull) {
  EXPECT_EQ(qvon_schema_build(R"({"properties": {"a": {"$ref": "#/definitions/none"}}})"), nullptr);
  EXPECT_EQ(g_log, "No definition for none!\nBuild qvon validator failed!\n");
  g_log.clear();
  EXPECT_EQ(qvon_schema_build("{not json"), nullptr);
  EXPECT_EQ(g_log, "");
  EXPECT_EQ(qvon_schema_build(R"({"a": {"$ref": 5}})"), nullptr);
  EXPECT_EQ(qvon_schema_build(nullptr), nullptr);
}

// Definitions d0 .. d{n-1}, each (from d1 on) naming the one before under `per` properties, and a root property
// that names the last: the fully expanded validator holds per^(n-1) copies of d0.
std::string chainedSchema(int n, int per) {
  std::string text = R"({"definitions": {"d0": {"type": "string"})";
  for (int k = 1; k < n; ++k) {
    text += ", \"d" + std::to_string(k) + R"(": {"properties": {)";
    for (int p = 0; p < per; ++p)
      text += (p ? ", " : "") + std::string("\"p") + std::to_string(p) + R"(": {"$ref": "#/definitions/d)" +
              std::to_string(k - 1) + "\"}";
    text += "}}";
  }
  return text + R"(}, "properties": {"top": {"$ref": "#/definitions/d)" + std::to_string(n - 1) + "\"}}}";
}

// Builds under allocation hooks that count the documents' live allocations and refuse any past a budget far
// above what a sound build needs, so a runaway expansion shows as a failure instead of exhausting the machine.
std::atomic<long> g_live{0};
std::atomic<long> g_peak{0};
std::atomic<bool> g_overBudget{false};
constexpr long kAllocationBudget = 2000000;
void* counting_alloc(size_t size) {
  const long live = ++g_live;
  if (live > kAllocationBudget) {
    --g_live;
    g_overBudget = true;
    return nullptr;
  }
  long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return malloc(size);
}
void counting_free(void* p) {
  if (p) --g_live;
  free(p);
}
qvon_t* build_within_budget(const std::string& text) {
  g_live = g_peak = 0;
  g_overBudget = false;
  qvon_set_hooks(counting_alloc, counting_free);
  qvon_t* v = qvon_schema_build(text.c_str());
  qvon_reset_hooks();
  EXPECT_FALSE(g_overBudget.load()) << "the expansion ran into the allocation budget";
  return v;
}

TEST_F(SchemaTest, MutuallyMultiplyingReferencesFailInBoundedMemoryAndTime) {
  const std::string doubling = chainedSchema(25, 2);  // 2^24 copies when expanded in full
  ASSERT_LT(doubling.size(), 4096u);
  const auto start = std::chrono::steady_clock::now();
  qvon_t* v = build_within_budget(doubling);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(v, nullptr);
  qvon_deep_delete(&v);
  EXPECT_LT(g_peak.load(), 1200000) << "live allocations at the peak";
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(g_log.find("Build qvon validator failed!\n"), std::string::npos) << g_log;
}

TEST_F(SchemaTest, ExpansionWithinTheBoundsStillBuildsAndValidates) {
  struct Case {
    int definitions, per;
    bool builds;
  } cases[] = {
      {11, 2, true},    // 1024 copies of the innermost definition
      {12, 4, false},   // 4^11 copies
      {400, 1, true},   // a chain 800 levels deep
      {600, 1, false},  // deeper than a document may nest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.definitions) + " x " + std::to_string(c.per));
    g_log.clear();
    qvon_t* v = build_within_budget(chainedSchema(c.definitions, c.per));
    EXPECT_EQ(v != nullptr, c.builds) << g_log;
    if (v && c.per == 1) {
      // The innermost definition is reached through every level: a number at the bottom is refused.
      std::string good = R"({"top": )", bad;
      for (int k = 1; k < c.definitions; ++k) good += R"({"p0": )";
      bad = good + "5" + std::string(size_t(c.definitions - 1), '}') + "}";
      good += R"("text")" + std::string(size_t(c.definitions - 1), '}') + "}";
      qvon_t* ok = qvon_parse(good.c_str());
      qvon_t* wrong = qvon_parse(bad.c_str());
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(qvon_schema_validate(v, ok), 0);
      EXPECT_EQ(qvon_schema_validate(v, wrong), -4);
      qvon_deep_delete(&ok);
      qvon_deep_delete(&wrong);
    }
    if (!c.builds) {
      EXPECT_NE(g_log.find("Build qvon validator failed!\n"), std::string::npos);
    }
    qvon_deep_delete(&v);
  }
}

}  // namespace
