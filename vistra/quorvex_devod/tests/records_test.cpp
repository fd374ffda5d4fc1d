// Result lists and records: growth, assignment, the C conversions and the references they hold. Run under
// LeakSanitizer this also shows that destroying lists frees every slot's own lists.
#include <gtest/gtest.h>

#include "api/devod_api_c.h"
#include "devod_test_support.h"
#include "utils/records.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

namespace {

// Checks how DB::vector grows and copies, then how lists of records become the lists handed to C
// callers. The conversion tests read a reference count before converting, after converting and
// after the release, so every reference taken has to be given back. The small helpers here make
// the shared feature and read those counts. The last test asserts nothing: it passes null to the
// release functions, then fills and frees nested lists.
Feature make_feature(int dim) { return Feature(quorvex_feature_alloc(dim)); }
uint32_t refs(const Feature& f) { return quorvex_buffer_get_ref_cnt(f->buffer); }
uint32_t frame_refs(const Frame& f) { return quorvex_frame_get_ref_cnt(f.get()); }

TEST(DbVector, GrowsFourfoldAndKeepsTheElementsInOrder) {
  DB::vector<detect_result_t> list;
  EXPECT_EQ(list.capacity, 4u);
  EXPECT_EQ(list.count, 0u);
  // Entry i is the capacity after i + 1 appends. The list starts with room for 4, so the 5th
  // append takes it to 16 and the 17th to 64; 17 appends cross both steps.
  const uint32_t expected_capacity[] = {4, 4, 4, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 64};
  for (uint32_t i = 0; i < 17; ++i) {
    detect_result_t r{};
    r.id = i;
    r.confidence = 0.5f * i;
    list.push_back(r);
    EXPECT_EQ(list.capacity, expected_capacity[i]) << "after " << i + 1 << " appends";
  }
  // Reading everything back after two reallocations shows that both moves kept values and order.
  for (uint32_t i = 0; i < 17; ++i) {
    EXPECT_EQ(list[i].id, i);
    EXPECT_FLOAT_EQ(list[i].confidence, 0.5f * i);
  }
  // Records embed this list by value, so a change in its size also shifts the record sizes checked
  // below.
  EXPECT_EQ(sizeof(list), 16u);
}

TEST(DbVector, AssignmentCopyAndReserveSetTheCapacitiesOfTheirRules) {
  DB::vector<point2f_t> five;
  for (int i = 0; i < 5; ++i) five.push_back({float(i), float(-i)});

  align_result_t a;
  a.points = five;  // list assignment: four times the source's count
  EXPECT_EQ(a.points.capacity, 20u);
  EXPECT_EQ(a.points.count, 5u);
  EXPECT_FLOAT_EQ(a.points[4].y, -4.0f);

  // The source grew to 16 at its fifth append, so the copy has 16 as well, not the 20 that
  // assignment gives.
  DB::vector<point2f_t> copy(five);  // copy construction: the source's capacity
  EXPECT_EQ(copy.capacity, five.capacity);
  EXPECT_EQ(copy.count, 5u);

  DB::vector<point2f_t> small;
  small.push_back({1, 1});
  a.points = small;  // fits: capacity unchanged
  EXPECT_EQ(a.points.capacity, 20u);
  EXPECT_EQ(a.points.count, 1u);

  DB::vector<float> room;
  // A reserve gives exactly the room asked for, 7 rather than the next fourfold step of 16. A
  // smaller request afterwards never shrinks the list.
  room.reserve(7);
  EXPECT_EQ(room.capacity, 7u);
  room.reserve(3);
  EXPECT_EQ(room.capacity, 7u);
}

TEST(Records, DefaultsAndLayoutsAreThoseOfTheInterface) {
  face_quality_t q;
  for (float v : {q.left_valid_score, q.left_open_score, q.right_valid_score, q.right_open_score, q.confidence,
                  q.blur, q.mouth, q.quality, q.align.score})
    EXPECT_FLOAT_EQ(v, 1.0f);
  for (float v : {q.yaw, q.pitch, q.roll}) EXPECT_FLOAT_EQ(v, 0.0f);
  EXPECT_EQ(q.align.points.capacity, 4u);
  // These sizes pin the binary layout shared with C callers: adding, removing or widening a field
  // can change them and break programs built against the old layout.
  EXPECT_EQ(sizeof(face_quality_t), 136u);
  EXPECT_EQ(sizeof(detect_result_t), 28u);
  EXPECT_EQ(sizeof(matcher_result_t), 20u);
  EXPECT_EQ(sizeof(devod_feature_result_t), 24u);
  EXPECT_EQ(sizeof(attribute_group_t), 56u);
  EXPECT_EQ(sizeof(attribute_result_t), 24u);
  // Even with empty braces the confidence is 1 and not 0, because the type supplies its own
  // default.
  body_landmark_point_t p{};
  EXPECT_FLOAT_EQ(p.confidence, 1.0f);
  track_result_list_t t;
  EXPECT_EQ(t.detect_result.capacity, 4u);
  EXPECT_EQ(t.ended.capacity, 4u);
}

TEST(Records, FaceQualityCopiesKeepTheirOwnPointLists) {
  face_quality_t a;
  a.align.id = 3;
  for (int i = 0; i < 106; ++i) a.align.points.push_back({float(i), 0});
  a.yaw = 12.5f;
  // The copy constructor and the assignment below are separate paths, and each has to copy the
  // nested point list.
  face_quality_t b(a);
  face_quality_t c;
  c = a;
  // Changing the source after both copies exist would show in any copy that shared its storage.
  a.align.points[0].x = -1;
  for (const face_quality_t* q : {&b, &c}) {
    EXPECT_EQ(q->align.id, 3u);
    EXPECT_EQ(q->align.points.count, 106u);
    EXPECT_FLOAT_EQ(q->align.points[0].x, 0.0f);
    EXPECT_FLOAT_EQ(q->yaw, 12.5f);
  }
  // Assigning the record applies the list assignment rule to the nested list: 4 times 106 points
  // is 424.
  EXPECT_EQ(c.align.points.capacity, 424u);
  // A grown list of quality records copies the records in use deeply.
  DB::vector<face_quality_t> list;
  // The fifth append outgrows the initial 4 slots, so the records already stored have to be
  // carried over together with their point lists.
  for (int i = 0; i < 5; ++i) list.push_back(a);
  EXPECT_EQ(list.capacity, 16u);
  EXPECT_EQ(list[4].align.points.count, 106u);
  EXPECT_NE(list[4].align.points.data, a.align.points.data);
}

TEST(Conversion, FeatureListsGainOneReferencePerCEntryAndReleaseDropsThem) {
  Feature shared = make_feature(4);
  ASSERT_TRUE(shared.IsValid());
  const uint32_t before = refs(shared);
  DB::vector<feature_result_t> internal;
  for (uint32_t i = 0; i < 7; ++i) {
    feature_result_t r;
    r.id = i;
    r.label = kLabelFace;
    r.confidence = 0.25f;
    r.feature = shared;
    internal.push_back(r);
  }
  // The seven records copy the handle, which leaves the count in the buffer unchanged.
  EXPECT_EQ(refs(shared), before);  // the shared handle itself holds one reference
  devod_feature_result_list_t* c = to_c_list<devod_feature_result_t>(internal);
  // The C list is sized to its contents, 7, although the internal list had already grown to 16.
  EXPECT_EQ(c->capacity, 7u);
  EXPECT_EQ(c->count, 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ((*c)[i].feature, shared.get());
    EXPECT_EQ((*c)[i].id, i);
  }
  // Each C entry holds a raw pointer with a reference of its own, since no handle stands behind
  // it. Releasing the list drops all seven, and the list must not be used afterwards.
  EXPECT_EQ(refs(shared), before + 7);
  devod_release_feature_result_list(c);
  EXPECT_EQ(refs(shared), before);
}

TEST(Conversion, ActionAndSelectorRecordsReferenceTheirFramesAndEmptyOnesStayNull) {
  Frame frame = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, 8, 8);
  ASSERT_TRUE(frame.IsValid());

  DB::vector<action_result_t> actions;
  action_result_t a;
  a.id = 9;
  for (int i = 0; i < 3; ++i) a.frames.push_back(action_frame_t{frame, area_t{i, i, 4, 4}});
  actions.push_back(a);
  DB::vector<selector_result_t> selected;
  selector_result_t s;
  s.image = frame;
  s.score = 0.75f;
  s.quality.align.points.push_back({1, 2});
  selected.push_back(s);
  // The baseline is read after the internal lists are filled, so only references added by the
  // conversions count below.
  const uint32_t held = frame_refs(frame);

  devod_action_result_list_t* ca = to_c_list<devod_action_result_t>(actions);
  devod_selector_result_list_t* cs = to_c_list<devod_selector_result_t>(selected);
  ASSERT_EQ(ca->count, 1u);
  ASSERT_EQ((*ca)[0].frames.count, 3u);
  EXPECT_EQ((*ca)[0].frames[2].area.left, 2);
  // The converted frame points at the same pixel memory as the source.
  EXPECT_EQ((*ca)[0].frames[0].frame->planes[0], frame->planes[0]);
  ASSERT_EQ(cs->count, 1u);
  // Neither crop was set on the record, so both stay null and add nothing to the frame's count.
  EXPECT_EQ((*cs)[0].crop1, nullptr);
  EXPECT_EQ((*cs)[0].crop2, nullptr);
  ASSERT_NE((*cs)[0].image, nullptr);
  EXPECT_EQ((*cs)[0].quality.align.points.count, 1u);
  EXPECT_FLOAT_EQ((*cs)[0].score, 0.75f);
  // Three action frames and one selector image make four new references.
  EXPECT_EQ(frame_refs(frame), held + 4);

  devod_release_action_result_list(ca);
  devod_release_selector_result_list(cs);
  EXPECT_EQ(frame_refs(frame), held);
}

TEST(Conversion, EveryReleaseFunctionAcceptsNullAndFreesWholeLists) {
  devod_release_track_result_list(nullptr);
  devod_release_detect_result_list(nullptr);
  devod_release_matcher_result_list(nullptr);
  devod_release_float_list(nullptr);
  devod_release_face_quality_list(nullptr);
  devod_release_feature_result_list(nullptr);
  devod_release_attribute_result_list(nullptr);
  devod_release_carplate_result_list(nullptr);
  devod_release_body_landmark_result_list(nullptr);
  devod_release_action_result_list(nullptr);
  devod_release_selector_result_list(nullptr);

  // Lists whose records own lists of their own, grown and filled: LeakSanitizer sees anything left over.
  auto* qualities = new devod_face_quality_list_t();
  face_quality_t q;
  for (int i = 0; i < 106; ++i) q.align.points.push_back({0, 0});
  // Five records force one growth, so the storage given up on the way has to be freed too, along
  // with the point lists of its records.
  for (int i = 0; i < 5; ++i) qualities->push_back(q);
  devod_release_face_quality_list(qualities);
  auto* attributes = new devod_attribute_result_list_t();
  attribute_result_t r;
  attribute_group_t g{};
  // Six items outgrow the initial 4 slots at the innermost level: the result list holds a record,
  // the record a group, and the group these items.
  for (int i = 0; i < 6; ++i) g.items.push_back(attribute_item_t{"x", 0.5f});
  r.groups.push_back(g);
  attributes->push_back(r);
  devod_release_attribute_result_list(attributes);
  auto* tracks = new devod_track_result_list_t();
  // Only the ended list is filled, growing from 4 to 16, while the detect list keeps its initial
  // storage; the release has to free both.
  for (int i = 0; i < 9; ++i) tracks->ended.push_back({uint32_t(i), kLabelFace});
  devod_release_track_result_list(tracks);
  auto* floats = new devod_float_list_t();
  for (int i = 0; i < 9; ++i) floats->push_back(36.5f);
  devod_release_float_list(floats);
}

}  // namespace

