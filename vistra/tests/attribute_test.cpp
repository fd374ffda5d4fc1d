// The facade's attribute functions over the test annotators "attribute" and "classifier": creation, the
// argument checks, what the module is given (label, rectangle, key points, crops of non-BGR images) and how
// its groups come back.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_support.h"
#include "vistra.h"

namespace {

using analysistest::Image;
using analysistest::package;

// Drives the attribute functions with annotators whose behaviour is set by the "kit" member of a
// package's parameters.json. An Attribute owns a handle made from a creation text; by_rect and
// by_points call the facade with it and pass the raw groups to collect, which copies them into a
// Groups value and releases them. With the echo package the returned scores are the module's own
// input, so a test can compare sizes, labels and positions as plain numbers. The classifier side
// answers rectangles and the attribute side answers key points, and a handle may hold either or
// both.
const std::string kKit = std::string(ANALYSIS_KIT_DIR) + "/";

// A classifier package whose annotator echoes what it was given.
std::string echo_classifier() { return package("echo", R"({"support_labels": [1420, 5], "kit": {"echo": true}})"); }

// The members come before a comma, so at least one must be given or the text is not valid JSON.
std::string config(const std::string& members) { return "{" + members + ", \"plugin_path\": \"" + kKit + "\"}"; }

struct Attribute {
  vistra_attribute_t* handle = nullptr;
  explicit Attribute(const std::string& text) {
    // A failed creation is only recorded here; the test runs on with whatever handle it got.
    EXPECT_EQ(vistra_attribute_create(text.c_str(), &handle), 0) << text;
  }
  ~Attribute() { vistra_attribute_destroy(handle); }
};

// group name -> item name -> score, and the best item's name per group, in the order given.
struct Groups {
  int rc = 0;
  // Keeps the order of the groups, which the maps below lose by sorting on the name.
  std::vector<std::string> names;
  std::map<std::string, std::map<std::string, float>> items;
  std::map<std::string, int32_t> best;
};

Groups collect(int rc, vistra_attribute_group_t* groups, int32_t count) {
  Groups g;
  g.rc = rc;
  if (rc != 0) {
    // The callers start from a null pointer, so this catches a failing call that still hands
    // groups out, which nobody would release.
    EXPECT_EQ(groups, nullptr);
    return g;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Checked before the name is used as a C string, because a name that filled its whole array
    // would be read past the end.
    EXPECT_NE(memchr(groups[i].name, '\0', sizeof groups[i].name), nullptr);
    g.names.push_back(groups[i].name);
    g.best[groups[i].name] = groups[i].best_index;
    for (int32_t k = 0; k < groups[i].item_count; ++k) g.items[groups[i].name][groups[i].items[k].name] = groups[i].items[k].score;
  }
  // Names and scores have been copied by now; the groups must not be read after this call.
  vistra_attribute_release_result(groups, count);
  return g;
}

// The rectangle is left, top, right, bottom; the facade gets a bare pointer, so the vector must
// hold all four.
Groups by_rect(vistra_attribute_t* handle, const vistra_image_t* image, std::vector<int32_t> rect) {
  vistra_attribute_group_t* groups = nullptr;
  int32_t n = 0;
  const int rc = vistra_attribute_detect_by_rect(handle, image, rect.data(), &groups, &n);
  return collect(rc, groups, n);
}

Groups by_points(vistra_attribute_t* handle, const vistra_image_t* image, const std::vector<float>& points) {
  vistra_attribute_group_t* groups = nullptr;
  int32_t n = 0;
  // The vector holds x and y in turn, so 42 floats are 21 points.
  const int rc = vistra_attribute_detect_by_keypoint(handle, image, points.data(), int32_t(points.size() / 2), &groups, &n);
  return collect(rc, groups, n);
}

// `count` points on a grid from (x, y) spanning `span` pixels both ways.
std::vector<float> points(int count, float x, float y, float span) {
  std::vector<float> p;
  for (int i = 0; i < count; ++i) {
    // Seven columns, the last exactly at x + span. The rows work alike but need 43 points to reach
    // the seventh: 21 points fill only three rows, down to y + span / 3. That is why the second
    // point is moved to the far corner afterwards, and why count must be at least 2.
    p.push_back(x + span * float(i % 7) / 6.0f);
    p.push_back(y + span * float(i / 7 % 7) / 6.0f);
  }
  p[2] = x + span;  // the second point reaches the far corner
  p[3] = y + span;
  return p;
}

TEST(VistraAttribute, CreationCodes) {
  const std::string no_labels = package("no_labels", R"({"kit": {}})");
  const std::string text_label = package("text_label", R"({"support_labels": ["car"]})");
  const std::string empty_labels = package("empty_labels", R"({"support_labels": []})");
  // In these cases -1 goes with a text that is refused as written, and -4 with models, labels or
  // plug-ins that cannot be loaded from it.
  struct Case {
    const char* name;
    std::string config;
    int rc;
  } cases[] = {
      {"neither model", config(R"("tovar": "m")"), -1},
      {"only a plug-in path", R"({"plugin_path": "/x/"})", -1},
      {"an unknown key", config(R"("attribute": "m", "colour": "m")"), -1},
      {"not JSON", "{\"attribute\": ", -1},
      {"an unknown platform", config(R"("attribute": "m", "platform": "gpu", "algorithms": "a")"), -1},
      {"a classifier without support_labels", config("\"classifier\": \"" + no_labels + "\""), -4},
      {"an empty support_labels", config("\"classifier\": \"" + empty_labels + "\""), -4},
      {"a label that is no number", config("\"classifier\": \"" + text_label + "\""), -4},
      {"a classifier package that is not there", config(R"("classifier": "/nonexistent/model")"), -4},
      {"plug-ins that are not there", R"({"attribute": "m", "plugin_path": "/nonexistent/"})", -4},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the null check below proves that creation cleared it.
    vistra_attribute_t* handle = reinterpret_cast<vistra_attribute_t*>(1);
    EXPECT_EQ(vistra_attribute_create(c.config.c_str(), &handle), c.rc) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
  }
  vistra_attribute_t* handle = nullptr;
  EXPECT_EQ(vistra_attribute_create(nullptr, &handle), -1);
  EXPECT_EQ(vistra_attribute_create(config(R"("attribute": "m")").c_str(), nullptr), -1);
  EXPECT_EQ(vistra_attribute_destroy(nullptr), -1);
  // A null array with a count of 4 must be taken without reading an entry.
  vistra_attribute_release_result(nullptr, 4);

  // One side failing leaves the other usable.
  Attribute half(config("\"attribute\": \"m\", \"classifier\": \"" + no_labels + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  // The classifier side failed for want of support_labels, so rectangles have no model and give
  // -1, while key points still work.
  EXPECT_EQ(by_rect(half.handle, bgr, {10, 20, 40, 50}).rc, -1);
  EXPECT_EQ(by_points(half.handle, bgr, points(21, 30, 20, 30)).rc, 0);
}

TEST(VistraAttribute, RectangleArguments) {
  Attribute a(config("\"classifier\": \"" + echo_classifier() + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  // Corners are inclusive: 10 to 17 is 8 pixels, the smallest side accepted here, and 10 to 16 is
  // 7. One short side is enough for a refusal, and so is a left beyond the right.
  struct Case {
    std::vector<int32_t> rect;
    int rc;
  } cases[] = {{{10, 20, 16, 26}, -1}, {{10, 20, 17, 27}, 0}, {{10, 20, 17, 26}, -1}, {{10, 20, 16, 27}, -1},
               {{30, 40, 10, 60}, -1}};
  for (const Case& c : cases) EXPECT_EQ(by_rect(a.handle, bgr, c.rect).rc, c.rc) << c.rect[2] << "," << c.rect[3];
  const int32_t rect[4] = {10, 20, 40, 50};
  vistra_attribute_group_t* groups = nullptr;
  int32_t n = 0;
  // A null handle has its own code, -2; the other null arguments share -1.
  EXPECT_EQ(vistra_attribute_detect_by_rect(nullptr, bgr, rect, &groups, &n), -2);
  EXPECT_EQ(vistra_attribute_detect_by_rect(a.handle, bgr, nullptr, &groups, &n), -1);
  EXPECT_EQ(vistra_attribute_detect_by_rect(a.handle, bgr, rect, nullptr, &n), -1);
  EXPECT_EQ(vistra_attribute_detect_by_rect(a.handle, bgr, rect, &groups, nullptr), -1);
  Image small(7, 100, VISTRA_PIXEL_BGR, 10);
  EXPECT_EQ(vistra_attribute_detect_by_rect(a.handle, small, rect, &groups, &n), -1);
  // Only the type field changes, not the pixels, so the refusal has to come from the field alone.
  // It is set back before the image is used again.
  bgr.image->pixel_type = VISTRA_PIXEL_GREY16;
  EXPECT_EQ(vistra_attribute_detect_by_rect(a.handle, bgr, rect, &groups, &n), -6);
  // No face-attribute model in this handle.
  bgr.image->pixel_type = VISTRA_PIXEL_BGR;
  EXPECT_EQ(by_points(a.handle, bgr, points(21, 30, 20, 30)).rc, -1);
}

TEST(VistraAttribute, RectangleReachesTheClassifierWithItsLabel) {
  Attribute a(config("\"classifier\": \"" + echo_classifier() + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  Groups g = by_rect(a.handle, bgr, {10, 20, 17, 27});
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.names, (std::vector<std::string>{"size", "target"}));
  EXPECT_EQ(g.items["size"]["wide"], 8.0f);
  EXPECT_EQ(g.items["size"]["tall"], 8.0f);
  // The first entry of support_labels, 1420 and not 5, is the label the rectangle carries.
  EXPECT_EQ(g.items["target"]["label"], 1420.0f);
  EXPECT_EQ(g.items["target"]["left"], 10.0f);
  EXPECT_EQ(g.items["target"]["top"], 20.0f);
  EXPECT_EQ(g.best["size"], 0);
  EXPECT_EQ(g.best["target"], 0);  // the label item, by far the largest

  // A grey image goes through a BGR crop around the rectangle: the same size, a position inside the crop.
  Image grey(200, 100, VISTRA_PIXEL_GREY, 10);
  g = by_rect(a.handle, grey, {100, 40, 119, 59});
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.items["size"]["wide"], 20.0f);
  EXPECT_EQ(g.items["size"]["tall"], 20.0f);
  // The crop therefore starts at x 100 - 20 = 80 and, by the next check, at y 40 - 30 = 10.
  EXPECT_EQ(g.items["target"]["left"], 20.0f);
  EXPECT_EQ(g.items["target"]["top"], 30.0f);
}

TEST(VistraAttribute, KeyPointArguments) {
  Attribute a(config("\"attribute\": \"" + echo_classifier() + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  // Both ends of the accepted counts, 21 and 106, are tried with their neighbours. The span is
  // measured in whole pixels: x from 30 to 37 covers 8 columns and passes, 30 to 36.5 does not.
  struct Case {
    const char* name;
    std::vector<float> points;
    int rc;
  } cases[] = {
      {"20 points", points(20, 30, 20, 30), -1},   {"21 points", points(21, 30, 20, 30), 0},
      {"106 points", points(106, 30, 20, 30), 0},  {"107 points", points(107, 30, 20, 30), -1},
      {"spanning 7 pixels", points(21, 30, 20, 6.5f), -1}, {"spanning 8 pixels", points(21, 30, 20, 7.0f), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(by_points(a.handle, bgr, c.points).rc, c.rc) << c.name;
  const std::vector<float> p = points(21, 30, 20, 30);
  vistra_attribute_group_t* groups = nullptr;
  int32_t n = 0;
  EXPECT_EQ(vistra_attribute_detect_by_keypoint(nullptr, bgr, p.data(), 21, &groups, &n), -2);
  EXPECT_EQ(vistra_attribute_detect_by_keypoint(a.handle, bgr, nullptr, 21, &groups, &n), -1);
  EXPECT_EQ(vistra_attribute_detect_by_keypoint(a.handle, bgr, p.data(), 21, nullptr, &n), -1);
  EXPECT_EQ(vistra_attribute_detect_by_keypoint(a.handle, nullptr, p.data(), 21, &groups, &n), -1);
  bgr.image->pixel_type = VISTRA_PIXEL_GREY16;
  EXPECT_EQ(vistra_attribute_detect_by_keypoint(a.handle, bgr, p.data(), 21, &groups, &n), -6);
  bgr.image->pixel_type = VISTRA_PIXEL_BGR;
  // No classifier in this handle.
  EXPECT_EQ(by_rect(a.handle, bgr, {10, 20, 40, 50}).rc, -1);
}

TEST(VistraAttribute, KeyPointsReachTheModuleShiftedIntoTheCrop) {
  Attribute a(config("\"attribute\": \"" + echo_classifier() + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  Groups g = by_points(a.handle, bgr, points(106, 100, 40, 30));
  ASSERT_EQ(g.rc, 0);
  // Without a box the annotator reports the size of the image it was given.
  EXPECT_EQ(g.items["size"]["wide"], 200.0f);
  EXPECT_EQ(g.items["size"]["tall"], 100.0f);
  EXPECT_EQ(g.items["target"]["label"], 37017.0f);
  EXPECT_EQ(g.items["target"]["points"], 106.0f);
  // A BGR image is not cropped, so the first point keeps its place in the image.
  EXPECT_EQ(g.items["target"]["first_x"], 100.0f);

  Image grey(200, 100, VISTRA_PIXEL_GREY, 10);
  g = by_points(a.handle, grey, points(21, 100, 40, 30));
  ASSERT_EQ(g.rc, 0);
  // The crop around the points' box (100..130, 40..70) starts at x 70.
  EXPECT_EQ(g.items["size"]["wide"], 90.0f);
  EXPECT_EQ(g.items["size"]["tall"], 98.0f);
  EXPECT_EQ(g.items["target"]["points"], 21.0f);
  // The first point lies at x 100 in the image, so inside the crop it is at 100 - 70 = 30.
  EXPECT_EQ(g.items["target"]["first_x"], 30.0f);
}

TEST(VistraAttribute, GroupsAreCopiedWithNamesCutAndTheBestItem) {
  const std::string forty(40, 'g');
  const std::string long_item(130, 'i');
  const std::string model = package(
      "groups", R"({"support_labels": [3], "kit": {"groups": {")" + forty + R"(": {"x": 1}, "negative": {"p": -3,
      "q": -1, "r": -2}, "zeros": {"a": 0, "b": 0, "c": 0}, "ties": {"a": 0.5, "b": 0.9, "c": 0.9}, "long": {")" +
                    long_item + R"(": 0.4}, "empty": {}}}})");
  Attribute a(config("\"classifier\": \"" + model + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  Groups g = by_rect(a.handle, bgr, {10, 20, 40, 50});
  ASSERT_EQ(g.rc, 0);
  // A group name keeps 31 characters and an item name 127, which leaves the last byte for the
  // terminator.
  const std::string cut = forty.substr(0, 31);
  // The groups come back in the order the package lists them, not sorted.
  EXPECT_EQ(g.names, (std::vector<std::string>{cut, "negative", "zeros", "ties", "long", "empty"}));
  EXPECT_EQ(g.items[cut]["x"], 1.0f);
  EXPECT_EQ(g.best["negative"], 1);  // no positive score: the module's own choice
  EXPECT_EQ(g.items["negative"]["p"], -3.0f);
  EXPECT_EQ(g.best["zeros"], 0);
  EXPECT_EQ(g.best["ties"], 1);  // the first of equal scores
  // The item is looked up by position because its name was cut from 130 characters and the full
  // one would not match.
  ASSERT_EQ(g.items["long"].size(), 1u);
  EXPECT_EQ(g.items["long"].begin()->first, long_item.substr(0, 127));
  // Indexing the map would also give 0 for a missing group; the list of names above is what shows
  // that this one came back.
  EXPECT_EQ(g.items["empty"].size(), 0u);
}

TEST(VistraAttribute, AFailingModuleGivesNoGroups) {
  Attribute a(config("\"classifier\": \"" + package("failing", R"({"support_labels": [3], "kit": {"status": 5}})") +
                     "\", \"attribute\": \"" + package("dropping", R"({"kit": {"drop_targets": true}})") + "\""));
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 10);
  // The module's own status 5 does not reach the caller, who sees -4.
  EXPECT_EQ(by_rect(a.handle, bgr, {10, 20, 40, 50}).rc, -4);
  // This package sets no status, only drop_targets, and the call still fails; collect checks in
  // both cases that no groups were handed out.
  EXPECT_EQ(by_points(a.handle, bgr, points(21, 30, 20, 30)).rc, -4);
}

}  // namespace
