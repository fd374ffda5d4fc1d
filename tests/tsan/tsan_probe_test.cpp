// Each case of tsan_probe run under the suite's sanitizer options (inherited from this test's environment):
// the races must be reported, naming the access of ours that made them, and the hand-overs through Qt must
// pass in silence. A blind spot the README names is pinned here too, so that the README cannot fall behind.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <ostream>
#include <string>

namespace {

struct ProbeCase {
    const char* name;
    bool reported;
    // The two accesses the report must name: the later one, then the earlier.
    const char* later;
    const char* earlier;
};

const ProbeCase kCases[] = {
    {"queued-argument-source", true, "Construct", "writeTheArgument"},
    {"invoked-functor", true, "readTheCounter", "writeTheCounter"},
    // Qt is not instrumented and its copies of our memory are not counted as accesses (README).
    {"qt-copy", false, nullptr, nullptr},
    {"hand-overs", false, nullptr, nullptr},
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class TsanProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(TsanProbe, ReportsOurRacesAndNotQtsHandOvers)
{
    const ProbeCase& c = GetParam();
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(PYRO_TSAN_PROBE), {QString::fromLatin1(c.name)});
    ASSERT_TRUE(probe.waitForFinished(120000)) << c.name;
    const QByteArray out = probe.readAll();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << out.constData();
    if (c.reported) {
        // The sanitizer's exit status when it reported.
        EXPECT_EQ(probe.exitCode(), 66) << out.constData();
        EXPECT_EQ(out.count("WARNING: ThreadSanitizer: data race"), 1) << out.constData();
        const int later = out.indexOf(c.later);
        const int earlier = out.indexOf(c.earlier, later);
        EXPECT_TRUE(later >= 0 && earlier > later) << out.constData();
    } else {
        EXPECT_EQ(probe.exitCode(), 0) << out.constData();
        EXPECT_FALSE(out.contains("ThreadSanitizer")) << out.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TsanProbe, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-')
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
