// Requests and batches through the scripted test annotator, the envelope checks and every injected fault.
#include "quorvex_annotator.h"

#include <chrono>

#include "plugin_test_support.h"
#include "qvon_schema.h"

namespace {

// Sends requests and batches to a scripted test plug-in and compares the printed answers as exact
// text. The JSON config passed to open chooses the fault or status the plug-in plays; send then
// parses a request, processes it, prints the answer and frees both documents. The dispatcher
// checks the request envelope first and can answer in the plug-in's place, which the tests tell
// apart by status, error code and log text. Log text collects in one string shared by the program,
// so it is cleared before each test.
std::string print(const qvon_t* item) {
  char* text = qvon_print(item, 0);
  // An absent response becomes a visible marker that tests can compare with.
  std::string out = text ? text : "<null>";
  qvon_free_string(&text);
  return out;
}

class AnnotatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::log_text().clear();
    quorvex_log_set_callback(qvtest::capture, nullptr);
  }
  void TearDown() override {
    // Runs after tests that already closed the annotator too; close nulls the handle and accepts a
    // null one. The log callback is reset afterwards, so messages from closing still reach the
    // capture.
    quorvex_annotator_close(&annotator_);
    quorvex_log_reset_callback();
  }
  // Overwrites annotator_ without closing it, so an earlier one must be closed first. A failed
  // assertion leaves this helper only, and the calling test goes on.
  void open(const char* config = "{}", const char* name = "test_annotator") {
    annotator_ = quorvex_annotator_open(name, config);
    ASSERT_NE(annotator_, nullptr);
  }
  // Sends a request text; gives the status and the printed response.
  int32_t send(const char* request, std::string* response) {
    // A null text is passed on as a null request, which lets tests reach the check for it.
    qvon_t* r = request ? qvon_parse(request) : nullptr;
    qvon_t* out = nullptr;
    const int32_t status = quorvex_annotator_process(annotator_, r, &out);
    *response = print(out);
    qvon_deep_delete(&out);
    qvon_deep_delete(&r);
    return status;
  }
  // Searches everything logged since the last clear, so a test that asks about one call among
  // several must clear the text in between.
  bool logged(const std::string& line) const { return qvtest::log_text().find(line) != std::string::npos; }

  quorvex_annotator_t* annotator_ = nullptr;
};

TEST_F(AnnotatorTest, SingleRequestGetsTheComputedAnswer) {
  // Reading the record also empties it, which drops what earlier tests left before the exact
  // comparison below.
  qvtest::pointcuts();
  open();
  std::string response;
  // The scripted answer doubles each value: 1 gives 2 and 2.5 gives 5.
  EXPECT_EQ(send(R"({"id": 7, "values": [1, 2.5]})", &response), 0);
  EXPECT_EQ(response, R"({"id":7,"targets":[{"score":2},{"score":5}]})");
  EXPECT_EQ(send(R"({"id": "a", "values": []})", &response), 0);
  EXPECT_EQ(response, R"({"id":"a","targets":[]})");
  // Batches, startup and terminate are not announced.
  EXPECT_EQ(send(R"([{"id": 1}])", &response), 0);
  quorvex_annotator_startup(annotator_, nullptr);
  // Closed here and not left to TearDown, so that the close pair is in the record read next.
  quorvex_annotator_close(&annotator_);
  EXPECT_EQ(qvtest::pointcuts(), "B open;E open;B process;E process;B process;E process;B close;E close;");
}

TEST_F(AnnotatorTest, EnvelopeChecksAnswerInThePluginsPlace) {
  open();
  std::string response;
  // An object is no valid id. The answer holds two members named "id", the refused one and then
  // null, and comparing the printed text sees both.
  EXPECT_EQ(send(R"({"id": {"x": 1}})", &response), -1);
  EXPECT_EQ(response, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":{"x":1},"id":null})");
  EXPECT_TRUE(logged("Invalid QVPI request id, neither a integer nor string. Input: {\"id\":{\"x\":1}}.\n"));
  EXPECT_EQ(send(nullptr, &response), -1);
  EXPECT_EQ(response, R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null})");
  EXPECT_TRUE(logged("NULL QVPI request is invalid!\n"));
  EXPECT_EQ(send("[]", &response), -1);
  EXPECT_TRUE(logged("Malformed QVPI request, not a JSON object. Input: [].\n"));
  EXPECT_EQ(send("5", &response), -1);

  qvon_t* request = qvon_parse(R"({"id": 7})");
  qvon_t* out = nullptr;
  // The request itself is valid here, so its id 7 is echoed even though there is no annotator. The
  // same document serves three calls, which shows that process leaves it to the caller to free.
  EXPECT_EQ(quorvex_annotator_process(nullptr, request, &out), -2);
  EXPECT_EQ(print(out), R"({"error":{"code":-32602,"message":"Invalid Request"},"id":7})");
  qvon_deep_delete(&out);
  quorvex_annotator_t* noproc = quorvex_annotator_open("test_annotator_noproc", "{}");
  ASSERT_NE(noproc, nullptr);
  EXPECT_EQ(quorvex_annotator_process(noproc, request, &out), -1000);
  EXPECT_EQ(print(out), R"({"error":{"code":-32602,"message":"Unsupported invoke"},"id":7})");
  qvon_deep_delete(&out);
  // The response pointer is optional; the status still comes back.
  EXPECT_EQ(quorvex_annotator_process(noproc, request, nullptr), -1000);
  quorvex_annotator_close(&noproc);
  EXPECT_EQ(noproc, nullptr);
  qvon_deep_delete(&request);
}

TEST_F(AnnotatorTest, NotificationAnswersAreDropped) {
  open(R"({"status": 5})");
  std::string response;
  // Without an id the request is a notification: the plug-in runs and its status 5 is returned,
  // but its answer is logged and dropped.
  EXPECT_EQ(send(R"({"values": [1]})", &response), 5);
  EXPECT_EQ(response, "<null>");
  EXPECT_TRUE(logged("[annotator_process] Ignore QVPI response that not contains 'id' field. Refer to QVPI.\n"));
}

TEST_F(AnnotatorTest, BatchSendsTheAcceptedRequestsOnceAfterTheErrors) {
  open(R"({"status": 9})");
  std::string response;
  // Of four requests, [2] is refused for its id and the last has none, so three answers remain:
  // the error first, then ids 1 and 3. The scripted status 9 does not come through; a batch with
  // accepted requests returns 0.
  EXPECT_EQ(send(R"([{"id": 1, "values": [1]}, {"id": [2]}, {"id": 3, "values": [3]}, {"values": [4]}])", &response),
            0);
  EXPECT_EQ(response,
            R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":[2],"id":null},)"
            R"({"id":1,"targets":[{"score":2}]},{"id":3,"targets":[{"score":6}]}])");
  EXPECT_TRUE(logged("[annotator_process_batch] Ignore QVPI response that not contains 'id' field."));
  // Nothing accepted: the error answers and -1.
  EXPECT_EQ(send(R"([{"id": true}, 4])", &response), -1);
  qvon_t* errors = qvon_parse(response.c_str());
  EXPECT_EQ(qvon_array_size(errors), 2);
  qvon_deep_delete(&errors);
  // Every request answered without "id": no response at all.
  EXPECT_EQ(send(R"([{"values": [1]}])", &response), 0);
  EXPECT_EQ(response, "<null>");
}

TEST_F(AnnotatorTest, ABatchAnsweredWithOneObjectGivesItsMembersOneByOne) {
  struct Case {
    const char* config;
    const char* response;
    bool dropped;  // an item without "id" was logged and dropped
  } cases[] = {
      // The members that are answers become the responses, after the error answers.
      {R"({"batch_answer": "members"})",
       R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":[2],"id":null},)"
       R"({"id":1,"targets":[{"score":2}]},{"id":3,"targets":[{"score":6}]}])",
       false},
      // One response object: its members ("id", "targets") are no responses.
      {R"({"batch_answer": "first"})", R"([{"error":{"code":-32600,"message":"Invalid Request"},"id":[2],"id":null}])",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    open(c.config);
    // Cleared after each open, so that the dropped flag is judged by this batch alone and not by
    // messages from the case before.
    qvtest::log_text().clear();
    std::string response;
    EXPECT_EQ(send(R"([{"id": 1, "values": [1]}, {"id": [2]}, {"id": 3, "values": [3]}])", &response), 0);
    EXPECT_EQ(response, c.response);
    EXPECT_EQ(logged("[annotator_process_batch] Ignore QVPI response that not contains 'id' field."), c.dropped);
    quorvex_annotator_close(&annotator_);
  }
}

TEST_F(AnnotatorTest, InjectedFaultsGiveTheirCodes) {
  qvon_t* result_schema = qvon_schema_build(quorvex_annotator_get_result_schema("test_annotator"));
  ASSERT_NE(result_schema, nullptr);
  qvon_t* targets_schema = qvon_schema_build(R"({"properties": {"targets": {"type": "array"}}})");
  // A result_valid of -1 skips validation because there is no response to validate; 0 means that
  // both schemas accept it and -4 that one of them refuses.
  struct Case {
    const char* config;
    int32_t status;
    const char* response;
    int result_valid;
  } cases[] = {
      {R"({"status": -77})", -77, R"({"id":1,"targets":[{"score":2}]})", 0},
      {R"({"drop_id": true})", 0, "<null>", -1},
      {R"({"error_code": -32001, "error_message": "busy", "status": -3})", -3,
       R"({"error":{"code":-32001,"message":"busy"},"id":1})", -4},
      {R"({"drop_targets": true})", 0, R"({"id":1})", -4},
      {R"({"wrong_types": true})", 0, R"({"id":1,"targets":"not a list"})", -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    open(c.config);
    qvon_t* request = qvon_parse(R"({"id": 1, "values": [1]})");
    qvon_t* out = nullptr;
    EXPECT_EQ(quorvex_annotator_process(annotator_, request, &out), c.status);
    EXPECT_EQ(print(out), c.response);
    if (c.result_valid != -1) {
      // The plug-in's own result schema goes first. The second schema checks the type of targets
      // but does not require it, so the -4 for drop_targets has to come from the first.
      const int valid = qvon_schema_validate(result_schema, out) == 0 ? qvon_schema_validate(targets_schema, out) : -4;
      EXPECT_EQ(valid, c.result_valid);
    }
    qvon_deep_delete(&out);
    qvon_deep_delete(&request);
    quorvex_annotator_close(&annotator_);
  }
  qvon_deep_delete(&result_schema);
  qvon_deep_delete(&targets_schema);

  // Called directly because the fixture's open asserts a non-null result.
  EXPECT_EQ(quorvex_annotator_open("test_annotator", R"({"open_fail": true})"), nullptr);
  open(R"({"delay_ms": 60})");
  std::string response;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send(R"({"id": 1})", &response), 0);
  // Only a lower bound is checked, so a slow machine cannot fail it, and the steady clock is not
  // moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(AnnotatorTest, LifecycleOperationsAndSchemas) {
  // Two different numbers, so a startup call that landed in terminate would show.
  open(R"({"startup": 3, "terminate": 4})");
  EXPECT_EQ(quorvex_annotator_startup(annotator_, nullptr), 3);
  EXPECT_EQ(quorvex_annotator_terminate(annotator_, nullptr), 4);
  EXPECT_EQ(quorvex_annotator_startup(nullptr, nullptr), -1);
  EXPECT_EQ(quorvex_annotator_terminate(nullptr, nullptr), -1);
  // An annotator with no plug-in behind it gives -1000, distinct from the -1 for a null pointer.
  quorvex_annotator_t bare{};
  EXPECT_EQ(quorvex_annotator_startup(&bare, nullptr), -1000);
  quorvex_annotator_close(&annotator_);
  EXPECT_EQ(annotator_, nullptr);
  quorvex_annotator_close(nullptr);

  EXPECT_STREQ(quorvex_annotator_get_config_schema("test_annotator"), "{\"type\": \"object\"}");
  EXPECT_NE(quorvex_annotator_get_params_schema("test_annotator"), nullptr);
  EXPECT_EQ(quorvex_annotator_get_config_schema("no_such_annotator"), nullptr);
  // stub_nn is a plug-in of another kind, so both its annotator schema and opening it give null,
  // just as for an unknown name.
  EXPECT_EQ(quorvex_annotator_get_result_schema("stub_nn"), nullptr);
  EXPECT_EQ(quorvex_annotator_open("stub_nn", "{}"), nullptr);
  EXPECT_EQ(quorvex_annotator_open("no_such_annotator", "{}"), nullptr);
}

TEST_F(AnnotatorTest, ErrorHelperWarnsAboutCodesOutOfRange) {
  qvon_t* request = qvon_parse(R"({"id": "r"})");
  qvon_t* response = qvon_create_object();
  // A code outside the valid range is still written to the response as given; the helper merely
  // logs a warning.
  qvpi_error(request, response, -1, "bad");
  EXPECT_EQ(print(response), R"({"error":{"code":-1,"message":"bad"},"id":"r"})");
  EXPECT_TRUE(logged("[qvpi_error_ex] QVPI error code is not in valid range!\n"));
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);
}

}  // namespace
