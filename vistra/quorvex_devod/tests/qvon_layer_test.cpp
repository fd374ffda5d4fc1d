// The document layer every module reads with, the request conversions and the module registry.
#include <math.h>

#include "api/devod_api_c.h"
#include "devod_test_support.h"
#include "utils/qvon_convert.h"
#include "utils/qvon_value.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

namespace {

// Takes the document layer from parsed text through typed getters and refs to frames and records
// stored inside documents, then checks the module registry and the exported identification
// strings. The document tests let a Qvon::Value own the tree and read it through qvon_item_ref,
// which pairs an item with its parent. Tests that look for messages search the one shared text
// behind devodtest::log_text(), so they clear it before provoking them. The registry test also
// relies on a registration made at namespace scope between the two anonymous namespaces.
TEST(QvonGetters, NumbersReadAsNumbersAndEverythingElseGivesTheDefault) {
  Qvon::Value doc = qvon_parse_string(
      R"({"pos": 2.9, "neg": -2.9, "big": 1e30, "small": -1e30, "i32": 7,
          "text": "12", "flag": true, "null": null, "arr": [1]})");
  ASSERT_TRUE(doc.IsValid());
  const qvon_item_ref r = doc.Ref();
  struct Case {
    const char* key;
    int as_int;
  } cases[] = {{"pos", 2}, {"neg", -2}, {"big", INT32_MAX}, {"small", INT32_MIN}, {"i32", 7},
               {"text", -5}, {"flag", -5}, {"null", -5}, {"arr", -5}, {"missing", -5}};
  // The default -5 matches no converted number, so a fallback shows up clearly. 2.9 and -2.9 are
  // cut towards zero to 2 and -2, while 1e30 and -1e30 stop at the int32 limits. The string "12"
  // is not parsed and gives -5, just like a missing key.
  for (const Case& c : cases) EXPECT_EQ(qvon_get_int_or(r[c.key], -5), c.as_int) << c.key;
  // The value is 2^53 + 1, the smallest positive integer a double cannot hold; a detour through
  // double would return 9007199254740992.
  qvon_add_item_to_object(doc.c_qvon(), "int", qvon_create_int(9007199254740993LL));
  EXPECT_EQ(qvon_get_int64_or(r["int"], 0), 9007199254740993LL);  // read directly, not through a double
  EXPECT_DOUBLE_EQ(qvon_get_double_or(r["i32"], 0), 7.0);
  EXPECT_DOUBLE_EQ(qvon_get_double_or(r["text"], 1.5), 1.5);
  EXPECT_FLOAT_EQ(qvon_get_float_or(r["pos"], 0), 2.9f);
  EXPECT_TRUE(qvon_get_bool_or(r["flag"], false));
  EXPECT_TRUE(qvon_get_bool_or(r["i32"], true));
  EXPECT_FALSE(qvon_get_bool_or(r["missing"], false));
  EXPECT_EQ(qvon_string_value(r["text"]), "12");
  // A number is not formatted as text: asking it for its string gives an empty one.
  EXPECT_EQ(qvon_string_value(r["pos"]), "");
  EXPECT_EQ(qvon_key_string(r["text"]), "text");
  // The root sits under no key, so its key string is empty.
  EXPECT_EQ(qvon_key_string(r), "");

  // JSON text has no NaN, so the tree is built by hand and then handed to nan_doc, which owns it
  // from there. Converting NaN to int is undefined in C++, so the getter has to answer with the
  // default.
  qvon_t* nan_holder = qvon_create_object();
  qvon_add_item_to_object(nan_holder, "v", qvon_create_double(NAN));
  Qvon::Value nan_doc(nan_holder);
  EXPECT_EQ(qvon_get_int_or(nan_doc.Ref()["v"], 11), 11);
}

TEST(QvonRefs, LookupsOnTheWrongKindAreEmptyAndMissingKeysKeepTheirParent) {
  Qvon::Value doc = qvon_parse_string(R"({"a": [10, 20], "s": "x", "o": {"k": 1}})");
  const qvon_item_ref r = doc.Ref();
  EXPECT_FALSE(qvon_object_item_ref(r["a"], "k").IsValid());
  // Looking up a key in an array leaves the parent null as well, unlike a missing key in a real
  // object.
  EXPECT_EQ(qvon_object_item_ref(r["a"], "k").parent, nullptr);
  EXPECT_FALSE(qvon_object_item_ref(r["s"], "k").IsValid());
  EXPECT_FALSE(qvon_object_item_ref(qvon_item_ref{}, "k").IsValid());
  // "o" is an object without this key, so the ref has no item but still names "o" as its parent.
  // Getters treat it like any other empty ref.
  const qvon_item_ref missing = r["o"]["nope"];
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(missing.parent, r["o"].item);
  EXPECT_EQ(qvon_get_int_or(missing, 4), 4);
  EXPECT_EQ(qvon_get_int_or(r["a"][1], 0), 20);
  // The array holds indexes 0 and 1. Both 2 and -1 are out of range, and an object cannot be
  // indexed by position even when it has a member.
  EXPECT_FALSE(r["a"][2].IsValid());
  EXPECT_FALSE(r["a"][-1].IsValid());
  EXPECT_FALSE(r["o"][0].IsValid());
  int sum = 0;
  for (const qvon_item_ref& e : r["a"]) sum += qvon_get_int_or(e, 0);
  EXPECT_EQ(sum, 30);
  int members = 0;
  for (const qvon_item_ref& e : r["s"]) members += e.IsValid();
  EXPECT_EQ(members, 0);
}

TEST(QvonObjectAdd, CopiesMovesAndRefusesAnExistingKey) {
  Qvon::Value doc = qvon_parse_string(R"({"k": 1})");
  // The add takes this pointer by reference and nulls it only after a successful move. A non-null
  // pointer afterwards therefore still belongs to the caller.
  qvon_t* mine = qvon_create_int(5);
  devodtest::log_text().clear();
  EXPECT_FALSE(qvon_object_add(doc.Ref(), "k", mine, true));
  EXPECT_NE(devodtest::log_text().find("Key exists: k!"), std::string::npos);
  EXPECT_NE(mine, nullptr);
  EXPECT_EQ(qvon_print_string(doc.Ref()), R"({"k":1})");
  // With false the document gets its own copy, so the same item can still be moved in by the next
  // add.
  EXPECT_TRUE(qvon_object_add(doc.Ref(), "copy", mine, false));
  EXPECT_NE(mine, nullptr);
  EXPECT_TRUE(qvon_object_add(doc.Ref(), "moved", mine, true));
  EXPECT_EQ(mine, nullptr);
  EXPECT_EQ(qvon_print_string(doc.Ref()), R"({"k":1,"copy":5,"moved":5})");
  qvon_t* other = qvon_create_int(1);
  // "k" holds a number, not an object, so nothing is added even though a move was asked for. The
  // item stays with the test, which has to delete it.
  EXPECT_FALSE(qvon_object_add(doc.Ref()["k"], "x", other, true));
  qvon_deep_delete(&other);
  EXPECT_TRUE(qvon_object_replace(doc.Ref(), "k", qvon_create_string("new")));
  EXPECT_FALSE(qvon_object_replace(doc.Ref(), "absent", qvon_create_int(1)));
  EXPECT_NE(devodtest::log_text().find("Key not exists: absent!"), std::string::npos);
  // Replacing keeps the member's position: "k" is still printed first.
  EXPECT_EQ(qvon_print_string(doc.Ref()), R"({"k":"new","copy":5,"moved":5})");
}

TEST(Frames, AllocPadsOrCutsTheStridesAndDocumentsCarryFrames) {
  // One stride is given for a single plane; the entries after it are filled with 0.
  Frame one = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 16, 4, {64});
  ASSERT_TRUE(one.IsValid());
  EXPECT_EQ(one->strides[0], 64);
  EXPECT_EQ(one->strides[1], 0);
  // Surplus strides do not make the allocation fail, and the first one is still used as given.
  Frame six = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 16, 4, {32, 1, 2, 3, 4, 5});
  ASSERT_TRUE(six.IsValid());
  EXPECT_EQ(six->strides[0], 32);
  EXPECT_FALSE(Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 0, 4).IsValid());

  Qvon::Value doc(qvon_create_object());
  qvon_add_item_to_object(doc.c_qvon(), "image", frame_to_qvon(one));
  qvon_add_item_to_object(doc.c_qvon(), "n", qvon_create_int(1));
  Frame back = qvon_ref_to_frame(doc.Ref()["image"]);
  ASSERT_TRUE(back.IsValid());
  // The frame read back shares the pixel memory of the original but is a separate frame object, so
  // writing pixels through one is visible through the other.
  EXPECT_EQ(back->planes[0], one->planes[0]);
  EXPECT_NE(back.get(), one.get());
  EXPECT_FALSE(qvon_ref_to_frame(doc.Ref()["n"]).IsValid());
  EXPECT_FALSE(qvon_ref_to_frame(qvon_item_ref{}).IsValid());
  // The frame is 16 pixels wide, so a region starting at column 20 lies outside it. The next one
  // covers columns 2 to 5 and rows 1 to 2 and fits.
  EXPECT_FALSE(Frame::Roi(one, 20, 0, 4, 4).IsValid());
  Frame roi = Frame::Roi(one, 2, 1, 4, 2);
  ASSERT_TRUE(roi.IsValid());
  EXPECT_EQ(roi->width, 4);
}

TEST(Targets, RecordsTravelAsTargetObjectsAndBack) {
  detect_result_t d{3, kLabelFace, 10, 20, 30, 40, 0.5f};
  Qvon::Value t(detect_to_target(d));
  // The text is printed from a duplicate that this test owns and deletes; the original target is
  // then read back directly, not from the printed text.
  qvon_t* printable = qvon_duplicate(t.c_qvon(), 1);
  EXPECT_EQ(qvon_print_string(qvon_item_ref{printable, nullptr}),
            R"({"id":3,"image_id":0,"label":37017,"roi":{"left":10,"top":20,"width":30,"height":40,"#qvon_code":"RCT"},"confidence":0.5})");
  qvon_deep_delete(&printable);
  const detect_result_t back = target_to_detect(t.Ref());
  EXPECT_EQ(back.id, 3u);
  EXPECT_EQ(back.label, kLabelFace);
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.height, 40);
  EXPECT_FLOAT_EQ(back.confidence, 0.5f);

  // Missing or mistyped members read as zero.
  Qvon::Value odd = qvon_parse_string(R"({"id": "7", "roi": 5, "confidence": "high"})");
  // The string "7" is not parsed as an id, and a "roi" that is a number has no members to read, so
  // the width falls back to 0 too.
  const detect_result_t z = target_to_detect(odd.Ref());
  EXPECT_EQ(z.id, 0u);
  EXPECT_EQ(z.label, 0u);
  EXPECT_EQ(z.width, 0);
  EXPECT_FLOAT_EQ(z.confidence, 0.0f);

  align_result_t a;
  a.id = 2;
  a.label = kLabelFace;
  for (int i = 0; i < 5; ++i) a.points.push_back({float(i), float(2 * i)});
  Qvon::Value at(align_to_target(a));
  void* data = nullptr;
  ASSERT_EQ(qvon_get_ext_type(at.Ref()["key_points"].item), kQvonArray);
  ASSERT_EQ(qvon_get_ext_data(at.Ref()["key_points"].item, &data), 0);
  const auto* arr = static_cast<const quorvex_array_t*>(data);
  EXPECT_EQ(arr->count, 5u);
  EXPECT_EQ(arr->element_size, 8u);
  // The key points are wrapped, not copied: the array points straight into the storage of
  // a.points. That list must outlive the target and must not grow while the target is in use. The
  // element size of 8 is two 4-byte floats.
  EXPECT_EQ(arr->data, static_cast<void*>(a.points.data));
  EXPECT_EQ(qvon_get_int_or(at.Ref()["image_id"], -1), 0);
}

// The registry test registers this factory but never creates from it, so returning null is enough.
Diviz::ModuleBase* make_null() { return nullptr; }

// Having its own type lets the dynamic_cast in the registry test prove that Create ran this
// factory and no other.
class StaticProbe : public ModuleBase {
 public:
  int init(const qvon_item_ref&) override { return 0; }
};
ModuleBase* make_static_probe() { return new StaticProbe; }

}  // namespace

// A module's own registration, as every module source makes it: done before main runs.
DEVOD_REGISTER_MODULE("devod_static_probe", make_static_probe)

namespace {

TEST(Registry, UnknownNamesAreLoggedWithTheKnownOnesAndDuplicatesReplace) {
  auto& registry = ModuleRegistry::Instance();
  devodtest::log_text().clear();
  EXPECT_EQ(registry.Create("Selector"), nullptr);
  EXPECT_EQ(registry.Create(""), nullptr);
  // The search stops at the opening bracket because the names that follow depend on which modules
  // are linked in.
  EXPECT_NE(devodtest::log_text().find("[Diviz] Unknown module type: Selector (known types: "), std::string::npos);
  registry.Register("devod_test_module", &make_null);
  // Registering the name again only logs a message, and the name stays known.
  registry.Register("devod_test_module", &make_null);
  EXPECT_NE(devodtest::log_text().find("Module devod_test_module already registered."), std::string::npos);
  EXPECT_NE(registry.KnownTypes().find("devod_test_module"), std::string::npos);
  EXPECT_TRUE(registry.Has("devod_static_probe"));
  std::unique_ptr<ModuleBase> made(registry.Create("devod_static_probe"));
  EXPECT_NE(dynamic_cast<StaticProbe*>(made.get()), nullptr);
}

TEST(Identification, ExportsNameVersionAndBuildDescription) {
  EXPECT_STREQ(__plugin_name(), "quorvex_devod");
  EXPECT_STREQ(quorvex_devod_version(), "1.1.0");
  EXPECT_STREQ(quorvex_devod_revision(), "");
  const std::string meta = quorvex_devod_meta();
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix. System, architecture and build values vary, so only their labels are checked.
  EXPECT_EQ(meta.rfind("QUORVEX 1.1.0\n\nComponent    : quorvex_devod \nRevision     : \n\nSystem       : ", 0), 0u);
  EXPECT_NE(meta.find("\nArchitecture : "), std::string::npos);
  EXPECT_NE(meta.find("\nBuild Config : "), std::string::npos);
  EXPECT_EQ(meta.substr(meta.size() - 3), "\n\n\n");
  EXPECT_EQ(devod_config_schema(), GetConfigSchema());
}

}  // namespace
