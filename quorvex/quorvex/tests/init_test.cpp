// Framework initialisation, status texts and identity exports.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qv_test_support.h"
#include "quorvex.h"

namespace {

// Pins down the status texts, the version and revision strings, and the rules for starting and
// stopping the framework. Starting stores a product name that stays fixed until quorvex_deinit,
// which also drops registered extension types. The texts are compared letter for letter, spelling
// included, since callers can see them.
TEST(Status, TextsOfTheTable) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{0, "OK"},
               {-1, "Invalid arguments"},
               {-2, "Invaild handle"},
               {-3, "Out of memory"},
               {-4, "Fail"},
               {-5, "Declearation not found"},
               {-6, "Invalid pixel format"},
               {-7, "File not found"},
               {-8, "Malformed file"},
               {-25, "Fail to upzip file"},
               {-26, "Sub model not exist"},
               {-31, "Unrecognized file"},
               {-1000, "Not supported"},
               {-10, "Unknown error code"},
               {1, "Unknown error code"},
               {QUORVEX_E_NO_OPERATION, "Unknown error code"}};
  for (const auto& c : cases) EXPECT_STREQ(quorvex_error_info(c.code), c.text) << c.code;
  // The constant lies outside the table, so it shares the fallback text with the gap at -10 and
  // the positive code 1.
  EXPECT_EQ(QUORVEX_E_NO_OPERATION, -2068774909);
}

TEST(Identity, VersionRevisionAndMeta) {
  EXPECT_STREQ(quorvex_version(), "1.4.1");
  EXPECT_STREQ(quorvex_core_version(), "1.4.1");
  const std::string rev = quorvex_revision();
  EXPECT_EQ(rev.size(), 40u);
  EXPECT_EQ(rev.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string meta = quorvex_meta();
  // rfind with start position 0 can match at the beginning alone, which makes it a starts-with
  // test.
  EXPECT_EQ(meta.rfind("QUORVEX 1.4.1\n\nComponent    : quorvex \nRevision     : " + rev + "\n\n", 0), 0u) << meta;
  EXPECT_EQ(meta.substr(meta.size() - 2), "\n\n");
  EXPECT_NE(std::string(quorvex_core_meta()).find("Component    : quorvex_core \n"), std::string::npos);
}

TEST(Init, RefusesMissingProduct) {
  qvtest::LogCapture log;
  EXPECT_EQ(quorvex_init(nullptr), -1);
  EXPECT_EQ(quorvex_init(""), -1);
  EXPECT_EQ(quorvex_product_name(), nullptr);
  // The version banner is logged ahead of the argument check, so two refused calls still leave two
  // banners.
  EXPECT_EQ(log.count_level("Quorvex Core  Version: 1.4.1\n", 2), 2);
  EXPECT_EQ(log.count_level("Quorvex Basal Version: 1.4.1\n", 2), 2);
}

TEST(Init, SameProductAgainOtherProductRefusedDeinitAllowsFresh) {
  ASSERT_EQ(quorvex_init("A"), 0);
  // Repeating the same name succeeds but is not counted: the single quorvex_deinit below undoes
  // both calls.
  EXPECT_EQ(quorvex_init("A"), 0);
  EXPECT_EQ(quorvex_init("B"), -1);
  EXPECT_STREQ(quorvex_product_name(), "A");
  // The extension registry is emptied at teardown.
  quorvex_ext_type_t t = {};
  t.code = 200;
  t.tag = "TST";
  ASSERT_EQ(qvon_register_extend_type(&t), 0);
  quorvex_deinit();
  EXPECT_EQ(quorvex_product_name(), nullptr);
  EXPECT_EQ(qvon_find_extend_type(200), nullptr);
  ASSERT_EQ(quorvex_init("B"), 0);
  EXPECT_STREQ(quorvex_product_name(), "B");
  quorvex_deinit();
}

}  // namespace
