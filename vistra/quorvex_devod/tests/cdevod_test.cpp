// The pipeline handle: its states, the dispatch of module operations, the last error and the pointcuts.
#include <stdexcept>

#include "api/devod_api.h"
#include "devod_test_support.h"

using namespace Quorvex::Diviz;
using devodtest::pointcuts;

namespace {

// Module operations as later modules add them: through the handle's dispatch.
class Handle : public CDevod {
 public:
  using CDevod::CDevod;
  // Returns the given status from inside the module operation, so a test can choose what Dispatch
  // sees. The -99 would show that Dispatch had passed the wrong module, and store decides whether
  // the status becomes the handle's last error.
  int MatcherLike(int status, bool store = true) {
    return Dispatch<devodtest::Probe>("matcher", "Quorvex::Diviz::CDevod::Matcher", store,
                                      [&](devodtest::Probe& p) { return p.name() == "matcher" ? status : -99; });
  }
  // The configuration below has no selector, so with it this operation reaches the missing-module
  // branch and its own status is never returned.
  int SelectorLike(int status) {
    return Dispatch<devodtest::SelectorProbe>("selector", "Quorvex::Diviz::CDevod::SelectorPop", true,
                                              [&](devodtest::SelectorProbe&) { return status; });
  }
  int Throwing() {
    // The lambda needs its explicit int return type, because a body that only throws would be
    // deduced as void.
    return Dispatch<devodtest::Probe>("matcher", "Quorvex::Diviz::CDevod::Throwing", true,
                                      [](devodtest::Probe&) -> int { throw std::runtime_error("module fault"); });
  }
};

const char* const kConfig = R"({"modules": {"matcher": {}, "counter": {"module": "c"}}})";

class Devod : public ::testing::Test {
 protected:
  void SetUp() override {
    devodtest::register_probes();
    devodtest::log_text().clear();
    // Reading the pointcuts moves the read offset to the end of the file, which discards the lines
    // of earlier tests.
    pointcuts();
  }
};

TEST_F(Devod, OperationsBeforeInitOrWithoutTheirModuleAnswer75Untraced) {
  Handle h;
  EXPECT_EQ(h.GetLastError(), 0);
  EXPECT_FALSE(h.IsInitialized());
  EXPECT_EQ(h.MatcherLike(0), 75);
  // A refused operation is stored as the last error too, and the successful Init below sets it
  // back to 0.
  EXPECT_EQ(h.GetLastError(), 75);
  EXPECT_NE(devodtest::log_text().find("please init first!"), std::string::npos);
  ASSERT_EQ(h.Init(kConfig, 0, nullptr), 0);
  EXPECT_EQ(h.GetLastError(), 0);
  EXPECT_EQ(h.SelectorLike(0), 75);
  EXPECT_NE(devodtest::log_text().find("selector not initialized!"), std::string::npos);
  h.Release();
  EXPECT_EQ(h.GetLastError(), 75);
  EXPECT_EQ(h.MatcherLike(0), 75);
  // Init has written its own pointcuts by now, so the text is searched for the refused operations
  // rather than expected to be empty.
  const std::string seen = pointcuts();
  EXPECT_EQ(seen.find("CDevod::Matcher"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("SelectorPop"), std::string::npos) << seen;
}

// The stored -1 survives the 7, which is returned but not stored. A stored 0 then replaces it, so
// a later success clears an earlier error.
TEST_F(Devod, StoredOperationsKeepTheirStatusAndOthersLeaveIt) {
  Handle h(kConfig, 0, nullptr);
  ASSERT_EQ(h.GetLastError(), 0);
  EXPECT_EQ(h.MatcherLike(-1), -1);
  EXPECT_EQ(h.GetLastError(), -1);
  EXPECT_EQ(h.MatcherLike(7, false), 7);
  EXPECT_EQ(h.GetLastError(), -1);
  EXPECT_EQ(h.MatcherLike(0), 0);
  EXPECT_EQ(h.GetLastError(), 0);
}

TEST_F(Devod, InitAndOperationsRunBetweenPointcutsAlsoWhenAModuleThrows) {
  Handle h;
  ASSERT_EQ(h.Init(kConfig, 0, nullptr), 0);
  EXPECT_EQ(h.MatcherLike(0), 0);
  EXPECT_THROW(h.Throwing(), std::runtime_error);
  const std::string seen = pointcuts();
  const std::string expected_prefix[] = {
      "B t devod [API] CDevod Quorvex::Diviz::CDevod::Init", "E t devod [API] CDevod Quorvex::Diviz::CDevod::Init",
      "B t devod [API] CDevod Quorvex::Diviz::CDevod::Matcher", "E t devod [API] CDevod Quorvex::Diviz::CDevod::Matcher",
      "B t devod [API] CDevod Quorvex::Diviz::CDevod::Throwing",
      "E t devod [API] CDevod Quorvex::Diviz::CDevod::Throwing"};
  // The search position moves past each match, so the six lines must appear in this order, though
  // other lines may stand between them. The last one proves that the end pointcut is written even
  // while the exception leaves the operation.
  size_t at = 0;
  for (const std::string& p : expected_prefix) {
    const size_t found = seen.find(p, at);
    ASSERT_NE(found, std::string::npos) << p << "\nin:\n" << seen;
    at = found + p.size();
  }
}

TEST_F(Devod, ASecondInitReleasesTheFirstModulesAndARefusedOneLeavesNone) {
  Handle h(kConfig, 0, nullptr);
  ASSERT_EQ(devodtest::probe_alive(), 2);
  ASSERT_EQ(h.Init(R"({"modules": {"matcher": {}}})", 0, nullptr), 0);
  EXPECT_NE(devodtest::log_text().find("double init!"), std::string::npos);
  EXPECT_EQ(devodtest::probe_alive(), 1);
  // The schema refuses this filter type. By then the matcher of the previous Init is gone as well,
  // so a refused Init does not fall back to the earlier modules.
  EXPECT_EQ(h.Init(R"({"modules": {"face_filters": {"type": "odd"}}})", 0, nullptr), -4);
  EXPECT_EQ(devodtest::probe_alive(), 0);
  EXPECT_FALSE(h.IsInitialized());
  // Without this the search below could match a message logged before the call under test.
  devodtest::log_text().clear();
  EXPECT_EQ(h.MatcherLike(0), 75);
  EXPECT_NE(devodtest::log_text().find("please init first!"), std::string::npos);

  // A failed module init leaves a partial handle whose modules still work.
  EXPECT_EQ(h.Init(R"({"modules": {"matcher": {}, "counter": {"module": "c", "fail": 9}}})", 0, nullptr), 9);
  EXPECT_EQ(h.GetLastError(), 9);
  // An initialised handle does not mean that Init succeeded: here it returned 9. The matcher comes
  // before the failing counter, so it is set up and usable.
  EXPECT_TRUE(h.IsInitialized());
  EXPECT_EQ(h.MatcherLike(0), 0);
}

}  // namespace
