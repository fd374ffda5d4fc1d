// Network calls routed to the recording stub backend, and the failure codes on the way to it.
#include "quorvex_nn.h"

#include "plugin_test_support.h"
#include "quorvex_model.h"

namespace {

// Checks that network calls are routed to the matching function of a stub backend and that
// creation fails cleanly when a piece is absent. The stub writes its calls to a text record and
// returns a different number from each function, so a wrong route shows in both. Reading a record
// empties it, so tests read once to discard old entries before an exact comparison. This static
// registers the environment before the tests run; it starts the library once for the whole
// program, and gtest owns and deletes it.
const auto* const g_framework = ::testing::AddGlobalTestEnvironment(new qvtest::Framework);

// Looks the symbol up in a library that is already loaded and never loads it, so the stub must
// have been opened by an earlier create.
std::string stub_calls() {
  auto fn = reinterpret_cast<const char* (*)(int)>(qvtest::plugin_symbol("stub_nn", "stub_nn_calls"));
  return fn ? fn(1) : "<stub not loaded>";
}

class NnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::log_text().clear();
    quorvex_log_set_callback(qvtest::capture, nullptr);
  }
  void TearDown() override { quorvex_log_reset_callback(); }
  // Zeroed, and enough for the stub; creation does insist on a non-null model pointer.
  quorvex_model_t model_{};
};

TEST_F(NnTest, EveryCallReachesItsSlotWithTheBackendsNetwork) {
  qvtest::pointcuts();
  quorvex_nn_t* nn = quorvex_nn_create("stub_nn", &model_, "det", "{\"k\": 1}");
  ASSERT_NE(nn, nullptr) << qvtest::log_text();
  EXPECT_STREQ(nn->plugin->name, "stub_nn");
  quorvex_tensor_shape_t shape{};
  quorvex_tensor_t* tensor = nullptr;
  EXPECT_EQ(quorvex_nn_extend_output(nn, "prob"), 11);
  EXPECT_EQ(quorvex_nn_tensor_info(nn, "data", &shape), 14);
  EXPECT_EQ(shape.dims, 4u);
  // Passes on the shape that tensor_info has just filled in, so these two calls stay in this
  // order.
  EXPECT_EQ(quorvex_nn_reshape(nn, "data", &shape), 15);
  EXPECT_EQ(quorvex_nn_prepare(nn), 12);
  EXPECT_EQ(quorvex_nn_preprocess(nn, nullptr), 13);
  EXPECT_EQ(quorvex_nn_forward(nn), 19);
  EXPECT_EQ(quorvex_nn_get_tensor(nn, "prob", &tensor), 16);
  EXPECT_EQ(quorvex_nn_get_properties(nn, nullptr), 18);
  EXPECT_EQ(quorvex_nn_forward_async(nn), 20);
  EXPECT_EQ(quorvex_nn_forward_await(nn), 21);
  quorvex_nn_destroy(&nn);
  EXPECT_EQ(nn, nullptr);
  // The record shows det, the backend's own network, where the caller passed the wrapper.
  EXPECT_EQ(stub_calls(),
            "create(instance,model,det,{\"k\": 1});extend_output(det,prob);tensor_info(det,data);reshape(det,data);"
            "prepare(det);preprocess(det,null);forward(det);get_tensor(det,prob);get_properties(det);"
            "forward_async(det);forward_await(det);destroy(det);");
  // Only five of the calls are announced to the aspect handler; forward_async and forward_await,
  // for example, leave no pair.
  EXPECT_EQ(qvtest::pointcuts(),
            "B create;E create;B prepare;E prepare;B preprocess;E preprocess;B forward;E forward;B destroy;E destroy;");
}

TEST_F(NnTest, MissingPiecesGiveTheNoOperationCode) {
  quorvex_tensor_shape_t shape{};
  EXPECT_EQ(quorvex_nn_forward(nullptr), QUORVEX_E_NO_OPERATION);
  // The literal has its top bit set, so it is cast to compare equal to a negative int32_t.
  EXPECT_EQ(quorvex_nn_tensor_info(nullptr, "data", &shape), (int32_t)0x84b10003u);
  EXPECT_EQ(quorvex_nn_prepare(nullptr), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(quorvex_nn_get_properties(nullptr, nullptr), -4);
  // A wrapper without a plug-in gives the same code as a null one.
  quorvex_nn_t empty{};
  EXPECT_EQ(quorvex_nn_forward(&empty), QUORVEX_E_NO_OPERATION);
  quorvex_nn_t* none = nullptr;
  quorvex_nn_destroy(&none);
  quorvex_nn_destroy(nullptr);
  // None of these refusals may log anything.
  EXPECT_EQ(qvtest::log_text(), "");
}

TEST_F(NnTest, CreationFailuresGiveNull) {
  EXPECT_EQ(quorvex_nn_create("no_such_backend", &model_, "det", nullptr), nullptr);
  EXPECT_NE(qvtest::log_text().find("[quorvex_nn_create] Can not find plugin [no_such_backend.qvp]!\n"),
            std::string::npos);
  EXPECT_EQ(quorvex_nn_create(nullptr, &model_, "det", nullptr), nullptr);
  EXPECT_EQ(quorvex_nn_create("stub_nn", nullptr, "det", nullptr), nullptr);
  EXPECT_EQ(quorvex_nn_create("stub_nn", &model_, nullptr, nullptr), nullptr);
  // Discards the stub's record so that the next comparison holds the failing create alone.
  stub_calls();
  qvtest::log_text().clear();
  EXPECT_EQ(quorvex_nn_create("stub_nn", &model_, "det", "fail"), nullptr);
  EXPECT_EQ(stub_calls(), "create(instance,model,det,fail);");
  // The backend itself refused here, and the dispatcher adds no message of its own, unlike for a
  // plug-in that is not found.
  EXPECT_EQ(qvtest::log_text().find("quorvex_nn_create"), std::string::npos);
  EXPECT_EQ(quorvex_nn_create("test_annotator", &model_, "det", nullptr), nullptr);
  EXPECT_NE(qvtest::log_text().find("[quorvex_nn_create] Plugin [test_annotator] is not a backend!\n"),
            std::string::npos);
}

}  // namespace
