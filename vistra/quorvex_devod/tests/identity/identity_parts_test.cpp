// Face records, the worker pool, the module registry and the face filters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "devod_test_support.h"
#include "identity_kit.h"
#include "pipelines/identity/face_target.h"
#include "pipelines/identity/identity_filter.h"
#include "pipelines/identity/thread_pool.h"
#include "quorvex_plugin.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

// ------------------------------------------------------------------ face records

TEST(FaceTarget, DefaultsAndCopiesShareFramesAndFeature) {
  const face_target fresh;
  EXPECT_EQ(fresh.filter_state, 0u);
  EXPECT_EQ(fresh.quality.align.score, 1.0f);
  EXPECT_EQ(fresh.quality.quality, 1.0f);
  EXPECT_EQ(fresh.verify_id.capacity, 4u);
  EXPECT_FALSE(fresh.face_feature.IsValid());

  Frame picture = idtest::gray_frame(16, 16, 1);
  auto first = std::make_unique<face_target>();
  first->images.push_back(picture);
  first->face_feature = idtest::unit_feature(8, 2);
  // Five ids overflow the default capacity of 4, so the list has to grow. The copy made afterwards
  // is expected to hold count 5 at capacity 20.
  for (int i = 0; i < 5; ++i) first->verify_id.push_back("id" + std::to_string(i));
  first->quality.align.points.push_back({1.0f, 2.0f});
  const face_target copy(*first);
  EXPECT_EQ(copy.verify_id.capacity, 20u);
  EXPECT_EQ(copy.verify_id.count, 5u);
  EXPECT_EQ(copy.verify_id[4], "id4");
  EXPECT_EQ(copy.face_feature.get(), first->face_feature.get());
  EXPECT_NE(copy.quality.align.points.data, first->quality.align.points.data);  // lists are copied
  // The raw pointer is kept so the frame can still be recognised once the handles that led to it
  // are gone. Clearing picture leaves two owners, first and copy; destroying first leaves the copy
  // as sole owner of the same frame.
  quorvex_frame_t* raw = picture.get();
  picture = Frame();
  EXPECT_EQ(copy.images[0].use_count(), 2);
  first.reset();
  ASSERT_TRUE(copy.images[0].IsValid());
  EXPECT_EQ(copy.images[0].get(), raw);
  EXPECT_EQ(copy.images[0].use_count(), 1);
}

// ------------------------------------------------------------------ worker pool

TEST(ThreadPool, RunsInQueueOrderAndDrainsOnDestruction) {
  std::vector<int> order;
  std::mutex m;
  std::atomic<bool> release{false};
  std::vector<Future<int>> futures;
  {
    // One worker makes the run order equal the queue order. The pool is declared after the mutex,
    // the flag and the vectors its tasks refer to, so they outlive it.
    ThreadPool pool(1);
    // This task blocks the only worker until release is set, which keeps the three later tasks in
    // the queue.
    futures.push_back(pool.enqueue([&] {
      while (!release) std::this_thread::yield();
      std::lock_guard<std::mutex> lock(m);
      order.push_back(1);
      return 11;
    }));
    // The index is captured by value because the tasks run after the loop has moved on. Task i
    // returns 10 + i, so the futures give 11, 12, 13 and 14 in order.
    for (int i = 2; i <= 4; ++i)
      futures.push_back(pool.enqueue([&, i] {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
        return 10 + i;
      }));
    EXPECT_FALSE(futures[1].wait_for_ms(50));  // the second waits for the first
    // This must happen before the scope ends: the destructor waits for the worker, and the worker
    // would otherwise spin in the first task forever.
    release = true;
  }  // the destructor runs what is queued before the worker ends
  // No lock is needed here, since the worker has ended. The futures outlive the pool and still
  // deliver their results.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(futures[i].get(), 11 + i);
}

TEST(ThreadPool, ThrowingTaskGivesMinusFourAndEmptyFutureMinusOne) {
  ThreadPool pool(1);
  // The explicit return type is required: a lambda that only throws would deduce void, and the
  // result could not be held by Future<int>.
  Future<int> thrown = pool.enqueue([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.get(), -4);
  EXPECT_EQ(pool.enqueue([] { return 5; }).get(), 5);  // the worker lives on
  Future<int> never;
  EXPECT_FALSE(never.valid());
  EXPECT_EQ(never.get(), -1);
}

TEST(ThreadPool, EnqueueWhileStoppingThrows) {
  std::atomic<bool> in_task{false};
  std::string message;
  auto pool = std::make_unique<ThreadPool>(1);
  // The task must not go through the unique_ptr, because reset() clears its stored pointer before
  // it runs the destructor.
  ThreadPool* raw = pool.get();
  Future<int> f = pool->enqueue([&] {
    in_task = true;
    // Keeps the worker busy until the destructor has set the stop flag, then tries to queue more.
    for (int i = 0; i < 2000; ++i) {
      try {
        // Attempts made before the stop flag is set succeed and queue up behind this task. If none
        // is refused in 2000 tries about 1 ms apart, the task returns 0 and the check on f fails.
        raw->enqueue([] { return 0; });
      } catch (const std::runtime_error& e) {
        message = e.what();
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  while (!in_task) std::this_thread::yield();
  // Waiting for in_task first ensures the loop is already running when the pool stops. reset()
  // returns only after the worker has ended, so message can then be read without a lock.
  pool.reset();
  EXPECT_EQ(f.get(), 1);
  EXPECT_EQ(message, "enqueue on stopped ThreadPool");
}

TEST(ThreadPool, WorkersTakeTheCreatorsDeviceUnlessHost) {
  // Made on the host-bound test thread: the worker never tries to bind (which the SDK would refuse, logged).
  devodtest::log_text().clear();
  {
    ThreadPool pool(1);
    EXPECT_EQ(pool.device_name(), "host");
    EXPECT_EQ(pool.enqueue([] { return 7; }).get(), 7);
  }
  EXPECT_EQ(devodtest::log_text().find("Host device has been binded"), std::string::npos);
  std::string name, id;
  int worker_bound = 0;
  // The binding is made on a thread of its own so the test thread stays bound to the host. It has
  // to precede the pool, which takes its device from the thread that constructs it.
  std::thread([&] {
    // A failed ASSERT only leaves this lambda. The checks after join() then fail too, because name
    // and id are still empty and worker_bound is 0.
    ASSERT_EQ(quorvex_device_bind("qvtest_device", 3), 0);
    ThreadPool pool(1);
    name = pool.device_name();
    id = pool.device_id();
    worker_bound = pool.enqueue([] {
      const char* n = quorvex_device_get_name();
      return n && std::string(n) == "qvtest_device" && quorvex_device_get_id() == 3u ? 1 : 0;
    }).get();
    quorvex_device_unbind();
  }).join();
  EXPECT_EQ(name, "qvtest_device");
  EXPECT_EQ(id, "3");
  EXPECT_EQ(worker_bound, 1);
}

// ------------------------------------------------------------------ module registry

namespace {
ModuleBase* make_first() { return new Filter(); }
// Returning null makes the two creators distinguishable: a non-null module can only come from the
// first one.
ModuleBase* make_second() { return nullptr; }
}  // namespace

TEST(ModuleRegistry, SecondRegistrationLogsOnceAndReplaces) {
  auto& r = ModuleRegistry::Instance();
  EXPECT_TRUE(r.Has("face_filters"));
  devodtest::log_text().clear();
  r.Register("identity_test_module", &make_first);
  EXPECT_EQ(devodtest::log_text().find("already registered"), std::string::npos);
  std::unique_ptr<ModuleBase> made(r.Create("identity_test_module"));
  EXPECT_NE(made, nullptr);
  r.Register("identity_test_module", &make_second);
  const std::string log = devodtest::log_text();
  EXPECT_NE(log.find("[Diviz] Module identity_test_module already registered.\n"), std::string::npos) << log;
  // The second search starts one character past the first hit, so finding nothing proves the
  // message was logged exactly once.
  EXPECT_EQ(log.find("already registered", log.find("already registered") + 1), std::string::npos);
  EXPECT_EQ(r.Create("identity_test_module"), nullptr);  // the second creator now answers
}

TEST(ModuleRegistry, TextReadersGiveEmptyForNonText) {
  Qvon::Value doc = qvon_parse_string(R"({"n": 5, "z": null, "s": "x"})");
  // A number, a null and a missing key all read as the empty text, so a caller cannot tell them
  // apart by the result.
  EXPECT_EQ(qvon_string_value(doc.Ref()["n"]), "");
  EXPECT_EQ(qvon_string_value(doc.Ref()["z"]), "");
  EXPECT_EQ(qvon_string_value(doc.Ref()["missing"]), "");
  EXPECT_EQ(qvon_string_value(doc.Ref()["s"]), "x");
  EXPECT_EQ(qvon_key_string(doc.Ref()["s"]), "s");
  EXPECT_EQ(qvon_key_string(doc.Ref()), "");
}

// ------------------------------------------------------------------ face filters

namespace {

// Wraps the section in a whole document, the shape init() expects. The filter is returned even
// when init() fails, with the code in status if asked for. The document dies on return, so the
// filter has to work without it.
std::unique_ptr<Filter> make_filter(const std::string& section, int* status = nullptr) {
  auto f = std::make_unique<Filter>();
  Qvon::Value doc = qvon_parse_string("{\"modules\": {\"face_filters\": " + section + "}}");
  const int s = f->init(doc.Ref());
  if (status) *status = s;
  return f;
}

face_target face(int l, int t, int w, int h) {
  face_target f;
  f.rect[0] = l;
  f.rect[1] = t;
  f.rect[2] = w;
  f.rect[3] = h;
  return f;
}

}  // namespace

TEST(FaceFilter, BoundsTable) {
  // Static storage lets the captureless lambdas in the table use this value.
  static const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* section;
    uint32_t mask;
    std::function<void(face_target&)> set;
    // The filter_state expected after the check; 0 means the face stays valid. Size limits are
    // strict, so a shorter side of 40 fails min 40 and 41 passes, while a quality equal to its max
    // of 0.5 still passes. Yaw and roll share code 6.
    uint32_t expected;
  };
  auto size = [](int w, int h) { return [w, h](face_target& f) { f.rect[2] = w, f.rect[3] = h; }; };
  const Case cases[] = {
      {R"({"face_size": {"min": 40}})", KMODE_FILTER_SIZE, size(40, 80), 8},  // shorter side not above min
      {R"({"face_size": {"min": 40}})", KMODE_FILTER_SIZE, size(41, 80), 0},
      {R"({"face_size": {"max": 200}})", KMODE_FILTER_SIZE, size(100, 200), 8},  // longer side not below max
      {R"({"quality": {"max": 0.5}})", KMODE_FILTER_QUALITY, [](face_target& f) { f.quality.quality = 0.5f; }, 0},
      {R"({"quality": {"min": 0.5}, "detect_confidence": {"min": 0.5}})", KMODE_FILTER_QUALITY | KMODE_FILTER_DETECT,
       [](face_target& f) { f.quality.quality = 0.1f, f.quality.confidence = 0.1f; }, 7},  // quality first
      {R"({"yaw": {"min": -20, "max": 20}})", KMODE_FILTER_YAW, [](face_target& f) { f.quality.yaw = 30; }, 6},
      {R"({"roll": {"min": -20, "max": 20}})", KMODE_FILTER_ROLL, [](face_target& f) { f.quality.roll = -30; }, 6},
      {R"({"align_confidence": {"min": 0.3}})", KMODE_FILTER_ALIGN, [](face_target& f) { f.quality.align.score = 0.2f; }, 4},
      {R"({"blur": {"min": 0.3}})", KMODE_FILTER_BLUR, [](face_target& f) { f.quality.blur = nan; }, 5},  // NaN fails
      {R"({"detect_confidence": {"max": 1}})", KMODE_FILTER_DETECT, [](face_target& f) { f.quality.confidence = nan; }, 3},
      {R"({"face_size": {"min": 1}})", KMODE_FILTER_BLUR, [](face_target& f) { f.quality.blur = nan; }, 0},  // unconfigured
  };
  for (const Case& c : cases) {
    auto filter = make_filter(c.section);
    face_target_list list;
    face_target f = face(0, 0, 60, 60);
    c.set(f);
    list.push_back(f);
    // Starts at the number of valid faces in the list; set_valid() lowers it when it drops one.
    int valid = 1;
    EXPECT_EQ(filter->set_valid(c.mask, list, valid), 0);
    EXPECT_EQ(list[0].filter_state, c.expected) << c.section;
    EXPECT_EQ(valid, c.expected ? 0 : 1) << c.section;
  }
}

TEST(FaceFilter, StrategyKeepsOneFaceAndSkipsInvalidOnes) {
  auto center = make_filter(R"({"type": "center"})");
  face_target_list list;
  list.push_back(face(0, 0, 10, 10));     // far
  list.push_back(face(40, 40, 20, 20));   // centre at (50, 50): distance 10 on x
  list.push_back(face(60, 40, 20, 20));   // centre at (70, 50): the same distance, later
  list.push_back(face(50, 40, 20, 20));   // exactly central but already dropped
  list[3].filter_state = 5;
  // Counts only the faces still in the running; the fourth was dropped above.
  int valid = 3;
  // The frame centre is (60, 50), so the second and third faces lie 10 to its left and right, and
  // the first, centred at (5, 5), is much further away.
  Frame frame = idtest::gray_frame(120, 100, 0);
  EXPECT_EQ(center->set_valid_by_strategy(*frame.get(), list, valid), 0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(list[0].filter_state, 1u);
  EXPECT_EQ(list[1].filter_state, 0u);  // the earlier of two equal ones
  EXPECT_EQ(list[2].filter_state, 1u);
  EXPECT_EQ(list[3].filter_state, 5u);

  auto largest = make_filter(R"({"type": "largest"})");
  // A strategy alone configures no bounds, so there is no check to ask for.
  EXPECT_EQ(largest->enabled_mask(), 0u);
  face_target_list two;
  two.push_back(face(0, 0, 10, 10));
  two.push_back(face(0, 0, 30, 20));
  valid = 2;
  largest->set_valid_by_strategy(*frame.get(), two, valid);
  EXPECT_EQ(two[0].filter_state, 1u);
  EXPECT_EQ(two[1].filter_state, 0u);

  // An explicit "none" and a section without a type behave alike: both faces keep state 0 and the
  // count stays 2.
  for (const char* none : {R"({"type": "none"})", R"({"blur": {"min": 0}})"}) {
    face_target_list l;
    l.push_back(face(0, 0, 10, 10));
    l.push_back(face(0, 0, 30, 20));
    valid = 2;
    make_filter(none)->set_valid_by_strategy(*frame.get(), l, valid);
    EXPECT_EQ(valid, 2);
    EXPECT_EQ(l[0].filter_state + l[1].filter_state, 0u);
  }
}

TEST(FaceFilter, InitAndSetBound) {
  int status = 0;
  make_filter("{}", &status);
  EXPECT_EQ(status, 75);
  auto filter = make_filter(R"({"yaw": {"min": -50}, "type": "largest"})", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(filter->strategy(), Filter::kLargest);
  EXPECT_EQ(filter->bounds().at(KMODE_FILTER_YAW).min, -50.0f);
  // A side left out of the section is unlimited: a missing max becomes the largest float.
  EXPECT_EQ(filter->bounds().at(KMODE_FILTER_YAW).max, std::numeric_limits<float>::max());
  EXPECT_EQ(filter->set_bound(KMODE_FILTER_YAW, -20, 20), 0);
  EXPECT_EQ(filter->bounds().at(KMODE_FILTER_YAW).min, -20.0f);
  EXPECT_EQ(filter->bounds().at(KMODE_FILTER_YAW).max, 20.0f);
  devodtest::log_text().clear();
  EXPECT_EQ(filter->set_bound(KMODE_FILTER_PITCH, -20, 20), 75);
  // Bounds are looked up by the exact mode value, so a combined mask is refused even though yaw
  // itself is configured. Modes absent from the section, like pitch above, cannot be added later.
  EXPECT_EQ(filter->set_bound(KMODE_FILTER_YAW | KMODE_FILTER_PITCH, -20, 20), 75);
  EXPECT_NE(devodtest::log_text().find("filters_.count(mode) errcode: 75"), std::string::npos);
}
