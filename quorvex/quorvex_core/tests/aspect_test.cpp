// Aspect handlers installed from QUORVEX_ASPECT and QUORVEX_ASPECT_CFG, fed by the pointcuts, with the test
// handler writing one line per notification.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qv_test_support.h"

namespace {

// Checks how aspect handlers are chosen from the two environment variables and what they receive
// from quorvex_pointcut. A test sets its variables, initialises the environment, which installs
// the handlers, then fires pointcuts and reads back the text file the test handler wrote. Messages
// from the installation are checked through the log capture. The variables have to be set before
// quorvex_env_init. A file that does not exist reads as no lines, which is how the tests see that
// nothing was notified.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Aspect : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = testing::TempDir() + "qvaspect_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + dir_).c_str()), 0);
    handler_ = qvtest::program_dir() + "/qvtest_aspect.qvp";
    events_ = dir_ + "/events.txt";
    unlink(events_.c_str());
    setenv("QVTEST_ASPECT_LOG", events_.c_str(), 1);
    // Values inherited from the shell would install handlers that a test did not ask for.
    unsetenv("QUORVEX_ASPECT");
    unsetenv("QUORVEX_ASPECT_CFG");
  }
  void TearDown() override {
    // The environment ends first, so the handlers are gone before their log folder is removed.
    quorvex_env_deinit();
    unsetenv("QUORVEX_ASPECT");
    unsetenv("QUORVEX_ASPECT_CFG");
    unsetenv("QVTEST_ASPECT_LOG");
    ASSERT_EQ(system(("rm -rf " + dir_).c_str()), 0);
  }
  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  bool banner_no_handler() const {
    return log.count_level("###      No Usable Handler, Aspect Disable      ###\n", 3) == 1;
  }
  // Built before SetUp and destroyed after TearDown, so it covers the whole life of the
  // environment and starts empty for each test.
  qvtest::LogCapture log;
  std::string dir_, handler_, events_;
};

TEST_F(Aspect, NothingSetInstallsNothing) {
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_EQ(log.count("###     Installing Quorvex Aspect Handlers     ###\n"), 0);
  quorvex_pointcut('B', 't', "p", nullptr, "op");
  EXPECT_TRUE(read_lines(events_).empty());
}

TEST_F(Aspect, ListTriesOnlyNonEmptyPieces) {
  // Splitting at the semicolons gives four pieces, two of them empty: the one between the double
  // semicolon and the one after the last.
  setenv("QUORVEX_ASPECT", "/qv/none1.qvp;;/qv/none2.qvp;", 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_EQ(log.count_level("###     Installing Quorvex Aspect Handlers     ###\n", 2), 1);
  EXPECT_TRUE(log.has_prefix("[/qv/none1.qvp]: "));
  EXPECT_TRUE(log.has_prefix("[/qv/none2.qvp]: "));
  int tried = 0;
  // rfind with position 0 is a prefix test, and its result adds 0 or 1 to the count.
  for (const auto& l : log.lines()) tried += l.text.rfind("[/qv/", 0) == 0;
  EXPECT_EQ(tried, 2);
  EXPECT_TRUE(banner_no_handler());
}

TEST_F(Aspect, HandlerSeesBeginAndEndOfAnOperation) {
  setenv("QUORVEX_ASPECT", handler_.c_str(), 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_EQ(log.count_level("Aspect handler [qvtest_aspect] startup!\n", 2), 1);
  int handle = 0;
  // Reading the descriptor as text gives its name only because name is at the start of
  // quorvex_plugin_t.
  quorvex_plugin_t descriptor = {};
  strcpy(descriptor.name, "drovak");
  // The dispatch passes the descriptor itself as the plug-in name.
  quorvex_pointcut('B', 't', reinterpret_cast<const char*>(&descriptor), &handle, "process");
  quorvex_pointcut('E', 't', reinterpret_cast<const char*>(&descriptor), &handle, "process");
  std::ostringstream ptr;
  ptr << static_cast<void*>(&handle);
  const std::vector<std::string> expected = {"B t drovak process " + ptr.str(), "E t drovak process " + ptr.str()};
  EXPECT_EQ(read_lines(events_), expected);
}

TEST_F(Aspect, EventNamesAreCut) {
  setenv("QUORVEX_ASPECT", handler_.c_str(), 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  const std::string plugin(300, 'p'), op(100, 'o');
  quorvex_pointcut('B', 't', plugin.c_str(), nullptr, op.c_str());
  const auto lines = read_lines(events_);
  ASSERT_EQ(lines.size(), 1u);
  // The compared prefix is 195 characters: 4 for the event and kind, 127 of the plug-in name, a
  // space and 63 of the operation. The pointer text after it is left out because its form for null
  // is not fixed.
  EXPECT_EQ(lines[0].substr(0, 4 + 127 + 1 + 63), "B t " + plugin.substr(0, 127) + " " + op.substr(0, 63));
}

TEST_F(Aspect, ConfigFileWinsAndSkipsIncompleteElements) {
  const std::string own = dir_ + "/own.txt";
  // Of the four elements the first has no config, the second is no object, the third is complete
  // with an extra nested member to skip, and the fourth is complete but names a missing file. So
  // one handler starts and one setup fails.
  const std::string cfg = write_file(
      "aspect.json", "[{\"aspect\": \"" + handler_ + "\"}, 5, {\"config\": \"" + own + "\", \"aspect\": \"" +
                         handler_ + "\", \"other\": [1, {\"a\": 2}]}, {\"aspect\": \"/qv/none.qvp\", \"config\": \"\"}]");
  setenv("QUORVEX_ASPECT_CFG", cfg.c_str(), 1);
  setenv("QUORVEX_ASPECT", "/qv/never-tried.qvp", 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_EQ(log.count_level("Aspect handler [qvtest_aspect] startup!\n", 2), 1);
  EXPECT_EQ(log.count_level("Setup aspact handler [/qv/none.qvp] failed!\n", 3), 1);
  EXPECT_FALSE(log.has_prefix("[/qv/never-tried.qvp]"));
  EXPECT_EQ(log.count_level(
                "Both QUORVEX_ASPECT and QUORVEX_ASPECT_CFG environment set, use QUORVEX_ASPECT_CFG [" + cfg + "]!\n", 3),
            1);
  quorvex_pointcut('B', 't', "x", nullptr, "forward");
  EXPECT_EQ(read_lines(own).size(), 1u);  // the handler got its own configuration text
  // The shared log stays empty because the configured path replaced the one from
  // QVTEST_ASPECT_LOG.
  EXPECT_TRUE(read_lines(events_).empty());
}

TEST_F(Aspect, ConfigFileWhoseRootIsNoArrayInstallsNothing) {
  // The object would be a valid array element, so the missing array around it is the sole reason
  // for refusal.
  const std::string cfg = write_file("aspect.json", "{\"aspect\": \"" + handler_ + "\", \"config\": \"\"}");
  setenv("QUORVEX_ASPECT_CFG", cfg.c_str(), 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_TRUE(banner_no_handler());
}

TEST_F(Aspect, ConfigFileNeedingTooManyTokensInstallsNothing) {
  // The first element is complete and would install by itself, so the result shows that an
  // oversized file is dropped as a whole.
  std::string text = "[{\"aspect\": \"" + handler_ + "\", \"config\": \"\"}";
  for (int i = 0; i < 600; ++i) text += ", 1";
  setenv("QUORVEX_ASPECT_CFG", write_file("big.json", text + "]").c_str(), 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_TRUE(banner_no_handler());
}

TEST_F(Aspect, NinthHandlerRefusedEightSeeEveryNotification) {
  std::string list;
  // The same library nine times over: eight places are filled, the ninth is refused with one
  // warning, and a single pointcut then writes eight lines.
  for (int i = 0; i < 9; ++i) list += handler_ + ";";
  setenv("QUORVEX_ASPECT", list.c_str(), 1);
  ASSERT_EQ(quorvex_env_init("aspect"), 0);
  EXPECT_EQ(log.count_level("Aspect handler [qvtest_aspect] startup!\n", 2), 8);
  EXPECT_EQ(log.count_level("Skip aspact [qvtest_aspect], Too many aspect handler added, 8 handler at most!\n", 3), 1);
  quorvex_pointcut('E', 't', "nn", nullptr, "forward");
  EXPECT_EQ(read_lines(events_).size(), 8u);
}

}  // namespace
