// Action clips: the sampling of pushed frames, the track queues, the clip boxes and the annotator's answer
// checks, through the handle and the C functions.
#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/action/action.h"

#include <atomic>
#include <thread>

namespace {

using namespace antest;

// The model is pasted in unquoted, so it must be a JSON object such as entry or memory_entry
// returns.
std::string config(const std::string& model, int frame_rate = 25, double context = 0.2) {
  return R"({"modules": {"action": {"module": "a", "frame_rate": )" + std::to_string(frame_rate) +
         R"(, "context_x": )" + std::to_string(context) + R"(}}, "models": {"a": )" + model + "}}";
}

// Pops every track; the ids and scores of the results.
std::vector<std::pair<uint32_t, float>> pop_all(CDevod& h, int* status = nullptr) {
  Quorvex::DB::vector<action_result_t> out;
  // An id of -1 asks for every track. A clip that is ready is consumed by this call, so calling
  // the helper twice in a row does not give the same result twice.
  const int s = h.ActionPop(-1, &out);
  if (status) *status = s;
  std::vector<std::pair<uint32_t, float>> got;
  for (const auto& r : out) got.emplace_back(r.id, r.score);
  // Sorting by id lets callers compare against a fixed list without depending on the order in
  // which tracks are popped.
  std::sort(got.begin(), got.end());
  return got;
}

using Got = std::vector<std::pair<uint32_t, float>>;

// The rows fit a step of half the rate, rounded down, and a buffer of four times the rate cut down
// to a multiple of that step. Rate 25 gives step 12, and 100 is cut to 96; rate 3 gives step 1 and
// buffer 12, so the buffer is not simply eight steps.
TEST(Action, TheFrameRateSetsTheSamplingStepAndBuffer) {
  struct Case {
    int rate;
    uint64_t step, buffer;
  } cases[] = {{25, 12, 96}, {2, 1, 8}, {3, 1, 12}, {30, 15, 120}};
  for (const Case& c : cases) {
    Action module;
    const Quorvex::Qvon::Value doc = qvon_parse_string(config(entry("an_action"), c.rate));
    ASSERT_EQ(module.init(doc.Ref()), 0);
    EXPECT_EQ(module.sampling_step(), c.step) << c.rate;
    EXPECT_EQ(module.buffer_length(), c.buffer) << c.rate;
  }
  int status = 0;
  // Half of rate 1 rounds down to a step of 0, and creation is expected to fail with 75.
  handle(config(entry("an_action"), 1), "action", &status);
  EXPECT_EQ(status, 75);
}

// At the default rate of 25 every 12th push is sampled, starting with the first, so frames 0, 12,
// up to 84 make the eight of a clip. Track 2 is in four of them (48, 60, 72, 84) and gets a clip;
// track 3 is in three and gets none.
TEST(Action, AClipIsReadyAfterEightSampledFramesAndEachPopSlidesIt) {
  auto h = handle(config(entry("an_action")), "action");
  const Frame frame = devodtest::gray_frame(200, 150);
  // Track 1 in every frame; track 2 only from frame 48 on (the four newest of the eight); track 3 only in the
  // three newest; a face never becomes a track.
  for (int n = 0; n <= 84; ++n) {
    auto targets = boxes({box(1, kLabelBody, 10, 10, 30, 60), box(5, kLabelFace, 12, 12, 8, 8)});
    if (n >= 48) targets.push_back(box(2, kLabelBody, 100, 10, 30, 60));
    if (n >= 60) targets.push_back(box(3, kLabelBody, 150, 10, 30, 60));
    ASSERT_EQ(h->ActionPush(frame, targets), 0);
    // Popping too early is not an error and must not disturb the window. The status starts at -5,
    // so reading 0 shows that it was really set.
    if (n < 84) {
      int status = -5;
      EXPECT_TRUE(pop_all(*h, &status).empty()) << n;
      EXPECT_EQ(status, 0);
    }
  }
  // The answer's second score counts the clip frames in which the track has a box.
  Quorvex::DB::vector<action_result_t> out;
  // The clip at frame 84 is popped outside the loop, because a pop inside it would already have
  // slid the window.
  ASSERT_EQ(h->ActionPop(-1, &out), 0);
  ASSERT_EQ(out.count, 2u);
  for (const auto& r : out) {
    EXPECT_EQ(r.frames.count, r.id == 1 ? 8u : 4u);
    EXPECT_FLOAT_EQ(r.score, r.id == 1 ? 8.0f : 4.0f);
    EXPECT_EQ(r.area.width, 30);
    EXPECT_EQ(r.area.height, 60);
  }
  // The pop slid the window: a second pop before the next sampled push gives nothing.
  EXPECT_TRUE(pop_all(*h).empty());
  // Only frame 96 is sampled among these pushes, and the window becomes 12 to 96. Track 2 is no
  // longer pushed but still has its boxes at 48, 60, 72 and 84, so two clips come back.
  for (int n = 85; n <= 96; ++n) h->ActionPush(frame, boxes({box(1, kLabelBody, 10, 10, 30, 60)}));
  EXPECT_EQ(pop_all(*h).size(), 2u);
  // A full buffer popped for an unknown track gives nothing and still slides.
  for (int n = 97; n <= 108; ++n) h->ActionPush(frame, boxes({box(1, kLabelBody, 10, 10, 30, 60)}));
  Quorvex::DB::vector<action_result_t> none;
  EXPECT_EQ(h->ActionPop(77, &none), 0);
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(pop_all(*h).empty());
  // After a reset the first sampled frame is the 12th push.
  ASSERT_EQ(h->ActionReset(), 0);
  // Pushes 12, 24, up to 84 give only seven sampled frames, so nothing is ready after 95 pushes;
  // the 96th supplies the eighth.
  for (int n = 1; n <= 95; ++n) h->ActionPush(frame, boxes({box(1, kLabelBody, 10, 10, 30, 60)}));
  EXPECT_TRUE(pop_all(*h).empty());
  h->ActionPush(frame, boxes({box(1, kLabelBody, 10, 10, 30, 60)}));
  EXPECT_EQ(pop_all(*h), (Got{{1, 8.0f}}));
}

// The 40 x 100 box grows by 0.2 x 40 = 8 columns on both sides, so the crop is 56 wide and the
// person's box starts at column 8 inside it. The 100 x 40 box is already wider than tall and stays
// as it is, and a context of 0 adds nothing.
TEST(Action, TheClipBoxWidensNarrowBoxesByTheContext) {
  struct Seen {
    int crop_width = -1, crop_left_rect = -1;
  };
  // Shared ownership keeps the record alive for as long as the installed callback holds its copy
  // of the pointer.
  auto seen = std::make_shared<Seen>();
  scenetrack::MemoryAnnotator b;
  b.process = [seen](const qvon_t* request, qvon_t** response) -> int32_t {
    const qvon_t* item = qvon_child(request);
    void* data = nullptr;
    // A frame that cannot be read leaves -1, which matches no expected width.
    qvon_get_ext_data(qvon_child(qvon_get_object_item(item, "frames")), &data);
    seen->crop_width = data ? static_cast<quorvex_frame_t*>(data)->width : -1;
    int32_t rect[4] = {0, 0, 0, 0};
    void* out = rect;
    qvon_get_ext_data(qvon_child(qvon_get_object_item(item, "rects")), &out);
    seen->crop_left_rect = rect[0];
    *response = qvon_parse(R"([{"id": 4, "scores": [0.1, 0.7]}])");
    return 0;
  };
  ASSERT_TRUE(scenetrack::install_memory_annotator("an_clip", b));
  struct Case {
    int32_t width, height;
    double context;
    int crop_width, rect_left;
  } cases[] = {{40, 100, 0.2, 56, 8}, {100, 40, 0.2, 100, 0}, {40, 100, 0.0, 40, 0}};
  const Frame frame = devodtest::gray_frame(300, 200);
  for (const Case& c : cases) {
    auto h = handle(config(devodtest::memory_entry("an_clip"), 2, c.context), "action");
    // Rate 2 gives a step of 1, so every push is sampled and eight pushes fill a clip.
    for (int n = 0; n < 8; ++n) h->ActionPush(frame, boxes({box(4, kLabelBody, 100, 20, c.width, c.height)}));
    EXPECT_EQ(pop_all(*h), (Got{{4, 0.7f}}));
    EXPECT_EQ(seen->crop_width, c.crop_width) << c.width << "x" << c.height << " " << c.context;
    EXPECT_EQ(seen->crop_left_rect, c.rect_left) << c.width << "x" << c.height << " " << c.context;
  }
}

// One track is pushed, so exactly one answer is due. One too few, one too many and an answer that
// is no array must all end the pop with 75.
TEST(Action, AnswersOfTheWrongShapeFail) {
  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"count_delta": -1})", 75}, {R"({"count_delta": 1})", 75}, {R"({"not_array": true})", 75}};
  for (const Case& c : cases) {
    auto h = handle(config(entry("an_action", c.kit), 2), "action");
    for (int n = 0; n < 8; ++n) h->ActionPush(devodtest::gray_frame(), boxes({box(1, kLabelBody, 1, 1, 9, 9)}));
    Quorvex::DB::vector<action_result_t> out;
    EXPECT_EQ(h->ActionPop(-1, &out), c.status) << c.kit;
  }
}

// The test takes no lock of its own, so push and pop have to be able to run against each other on
// one module. How many clips come out depends on timing; only the status of each pop and an upper
// bound on the total are fixed.
TEST(Action, FramesArePushedOnOneThreadWhileAnotherPops) {
  Action module;
  const Quorvex::Qvon::Value doc = qvon_parse_string(config(entry("an_action"), 2));
  ASSERT_EQ(module.init(doc.Ref()), 0);
  const Frame frame = devodtest::gray_frame();
  std::atomic<bool> done{false};
  std::atomic<int> results{0};
  std::thread popper([&] {
    while (!done) {
      Quorvex::DB::vector<action_result_t> out;
      // UINT32_MAX is -1 converted to an unsigned id, so this asks for every track. A pop that
      // finds no clip must return 0 as well.
      EXPECT_EQ(module.pop(UINT32_MAX, &out), 0);
      results += static_cast<int>(out.count);
    }
  });
  for (int n = 0; n < 400; ++n) module.push(frame, boxes({box(1, kLabelBody, 1, 1, 9, 9), box(2, kLabelBody, 20, 1, 9, 9)}));
  done = true;
  // The popper uses the module and the counters by reference, so it has to finish before they go
  // out of scope.
  popper.join();
  // At most one clip per track and sampled frame.
  EXPECT_LE(results.load(), 2 * 400);
}

// The errors differ by argument: 75 for a push without a list, -1 for a pop without an out-pointer
// and -2 for a null handle.
TEST(Action, TheCFunctionsConvertThePoppedClips) {
  devod_handle_t h = nullptr;
  const char* names[] = {"action"};
  ASSERT_EQ(devod_handle_create(config(entry("an_action"), 2).c_str(), 1, names, &h), 0);
  const Frame frame = devodtest::gray_frame();
  devod_detect_result_list_t in = boxes({box(6, kLabelBody, 2, 2, 10, 20)});
  EXPECT_EQ(devod_action_push(h, frame.get(), nullptr), 75);
  for (int n = 0; n < 8; ++n) ASSERT_EQ(devod_action_push(h, frame.get(), &in), 0);
  devod_action_result_list_t* out = nullptr;
  // The clip is already complete here, so the pop that follows also shows that a refused call does
  // not slide the window.
  EXPECT_EQ(devod_action_pop(h, -1, nullptr), -1);
  ASSERT_EQ(devod_action_pop(h, -1, &out), 0);
  ASSERT_EQ(out->count, 1u);
  EXPECT_EQ((*out)[0].id, 6u);
  ASSERT_EQ((*out)[0].frames.count, 8u);
  EXPECT_EQ((*out)[0].frames[0].frame->width, frame->width);
  EXPECT_EQ((*out)[0].frames[7].area.height, 20);
  devod_release_action_result_list(out);
  EXPECT_EQ(devod_action_reset(h), 0);
  EXPECT_EQ(devod_action_reset(nullptr), -2);
  devod_handle_release(h);
}

}  // namespace
