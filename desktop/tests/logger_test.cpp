/*
 * Runs the logger against real files in a temporary folder and reads the written text back. The
 * fixture gives each test its own folder and its own logger name, because spdlog keeps its named
 * loggers in one registry for the whole process. The tests let the logger go, by an inner block or
 * by resetting appLogger, before they look at the file. The tests that go through the process-wide
 * helpers set appLogger themselves and reset it when done.
 */
#include "zidevu/Logger.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> readLines(const fs::path& p)
{
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> n{0};
        // The process id keeps test programs running side by side apart, and the counter keeps
        // tests within one process apart. The counter is raised here, so the first test gets a
        // folder ending in _0 and a name starting with test_1_.
        dir = fs::temp_directory_path() / ("pyro_logger_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
        name = "test_" + std::to_string(n.load()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        // Without the drop the name would stay in spdlog's registry after the test.
        spdlog::drop(name);
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string name;
};

TEST_F(LoggerTest, LineFormatAndLevels)
{
    const fs::path file = dir / "log.txt";
    {
        // Level 2 lets info and higher through. The size limit of 10485760 bytes is far above what
        // is written, so no rotation disturbs the line count.
        zidevu::Logger log(file.string(), name, 2, 10485760, 3);
        log.debug("hidden");
        log.info("Application start.");
        log.warn("careful");
        log.error("Fail to open");
        log.info("");
    }
    auto lines = readLines(file);
    // Five calls give four lines: the debug message is filtered out, while the empty message still
    // gets a line of its own.
    ASSERT_EQ(lines.size(), 4u);
    // Group 1 is the level letter and group 2 the text, which may be empty.
    const std::regex re(R"(^\[\d{2}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[_([IWE])_\] \[thread \d+\] (.*)$)");
    const char* levels[] = {"I", "W", "E", "I"};
    const char* texts[] = {"Application start.", "careful", "Fail to open", ""};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, re)) << lines[i];
        EXPECT_EQ(m[1], levels[i]);
        EXPECT_EQ(m[2], texts[i]);
    }
}

TEST_F(LoggerTest, DebugLevelWritesDebugLines)
{
    const fs::path file = dir / "log.txt";
    {
        zidevu::Logger log(file.string(), name, 1, 1 << 20, 3);
        log.debug("visible");
    }
    auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[_D_] "), std::string::npos);
}

TEST_F(LoggerTest, SameNameSharesLoggerAndFirstLevel)
{
    const fs::path a = dir / "a.txt";
    const fs::path b = dir / "b.txt";
    {
        zidevu::Logger first(a.string(), name, 2, 1 << 20, 3);
        // The name is already registered, so this instance shares the first logger with its file
        // and level: b.txt is not created, and level 1 has no effect.
        zidevu::Logger second(b.string(), name, 1, 1 << 20, 3);
        second.debug("dropped by the first level");
        second.info("to a");
    }
    EXPECT_FALSE(fs::exists(b));
    auto lines = readLines(a);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("to a"), std::string::npos);
}

TEST_F(LoggerTest, RotatesKeepingThreeOlderFiles)
{
    const fs::path file = dir / "log.txt";
    {
        zidevu::Logger log(file.string(), name, 2, 4096, 3);
        const std::string text(200, 'x');
        // 400 lines of at least 200 characters make over 80000 bytes, while four files of 4096
        // hold 16384, so the oldest file must be discarded several times.
        for (int i = 0; i < 400; ++i)
            log.info(text.c_str());
    }
    EXPECT_TRUE(fs::exists(dir / "log.txt"));
    EXPECT_TRUE(fs::exists(dir / "log.1.txt"));
    EXPECT_TRUE(fs::exists(dir / "log.3.txt"));
    EXPECT_FALSE(fs::exists(dir / "log.4.txt"));
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_LE(fs::file_size(e.path()), 4096u) << e.path();
}

TEST_F(LoggerTest, FormattedMessageCutTo255)
{
    const fs::path file = dir / "log.txt";
    appLogger = std::make_shared<zidevu::Logger>(file.string(), name, 2, 1 << 20, 3);
    const std::string longText(400, 'y');
    zidevu::logInfo("%s", longText.c_str());
    zidevu::logError("Fail to start decoding(%d: %s).", 503, "Decoder not started.");
    appLogger.reset();
    auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    const auto pos = lines[0].find(std::string(255, 'y'));
    ASSERT_NE(pos, std::string::npos);
    // From the first y to the end of the line there are exactly 255 characters: 145 of the 400 are
    // cut and nothing is appended.
    EXPECT_EQ(lines[0].size() - pos, 255u);
    EXPECT_NE(lines[1].find("Fail to start decoding(503: Decoder not started.)."), std::string::npos);
}

TEST_F(LoggerTest, FailedCreationDropsMessagesAndSaysSoOnce)
{
    // A regular file where the folder should be: the log file cannot be created.
    std::ofstream(dir / "plain") << "x";
    const std::string path = (dir / "plain" / "log.txt").string();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        zidevu::Logger broken(path, name, 1, 1024, 3);
        for (int i = 0; i < 3; ++i) {
            broken.debug("dropped-debug");
            broken.info("dropped-info");
            broken.warn("dropped-warn");
            broken.error("dropped-error");
        }
        // The process-wide helpers on such an instance drop as well.
        appLogger = std::shared_ptr<zidevu::Logger>(&broken, [](zidevu::Logger*) {});
        zidevu::logError("dropped-%d", 5);
        // The pointer has an empty deleter because broken lives on the stack. It must be let go
        // before the block ends, or appLogger would point at a destroyed object.
        appLogger.reset();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
    EXPECT_EQ(err.find("dropped-"), std::string::npos) << err;
    // Said once, naming the file.
    const std::string notice = "Fail to create the log file " + path;
    const auto first = err.find(notice);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(notice, first + 1), std::string::npos) << err;
    // Twelve direct calls and one through the helper still give a single line on stderr.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Nothing was created, and the name is free for a logger that works.
    EXPECT_FALSE(fs::exists(dir / "plain" / "log.txt"));
    EXPECT_EQ(spdlog::get(name), nullptr);
}

} // namespace
