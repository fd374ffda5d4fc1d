// The .mdt container: what we write is what any reader finds at the documented offsets, what we parse back is
// what was written, and every broken offset or length is refused as a whole.
#include "records/mdthelper.h"
#include "mdt_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <QFile>
#include <QTemporaryDir>

using namespace mdttest;

namespace {

// A file that cannot be opened comes back as an empty vector, so a failed save shows up as a size
// mismatch where the caller checks the length.
std::vector<uint8_t> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<uint8_t>(b.begin(), b.end());
}

bool parse(MDTHelper& m, const std::vector<uint8_t>& bytes)
{
    return m.parse(bytes.data(), bytes.size());
}

// Leading block, section 1 with header, optional further sections, trailer.
struct Container {
    // Everything up to the trailer. The trailer is added only by file(), so a test can still
    // change an offset before the file is put together.
    std::vector<uint8_t> bytes;
    // Entry i belongs to section i + 1. Zero stands for an absent section, except in the first
    // entry, where it can also mean that section 1 starts the file.
    int32_t offsets[5] = {0, 0, 0, 0, 0};

    Container(size_t leading, const std::vector<uint8_t>& ddt)
    {
        bytes.assign(leading, 0xAB);
        offsets[0] = int32_t(bytes.size());
        const auto s1 = section(0x5bb5b55b, ddt);
        bytes.insert(bytes.end(), s1.begin(), s1.end());
    }
    // The number counts from 1, and the offset is taken before appending, so it points at the
    // section's header. After 1000 leading bytes and a 900-byte DDT, the next section lands at
    // 1000 + 136 + 900 = 2036. The magic is passed separately so that a test can pair a section
    // with a wrong one.
    void add(int number, const std::vector<uint8_t>& data, uint32_t magic)
    {
        offsets[number - 1] = int32_t(bytes.size());
        const auto s = section(magic, data, number == 3);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // The trailer goes onto a copy, so bytes never contains one and sections can still be added
    // after a call.
    std::vector<uint8_t> file() const
    {
        std::vector<uint8_t> f = bytes;
        const auto t = trailer(offsets);
        f.insert(f.end(), t.begin(), t.end());
        return f;
    }
};

} // namespace

TEST(MdtHelper, SavePadsTheLeadingBlockAndSectionOneAndParsesBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("snap.jpg");
    const std::vector<uint8_t> jpeg(1001, 0xD8);
    const std::vector<uint8_t> ddt = plausibleDdt(885);
    {
        MDTHelper m;
        ASSERT_TRUE(m.setLeadingBlock(jpeg.data(), int32_t(jpeg.size()), false));
        ASSERT_TRUE(m.setDdt(ddt.data(), int32_t(ddt.size()), true));
        ASSERT_TRUE(m.save(QFile::encodeName(path).constData()));
    }
    const auto f = readFile(path);
    // Both blocks are padded to a multiple of four: 1001 becomes 1004 and 885 becomes 888. The
    // fixed offsets below rely on this size, hence the assert.
    ASSERT_EQ(f.size(), 1004u + 136 + 888 + 152);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), f.begin()));
    EXPECT_EQ(f[1001] | f[1002] | f[1003], 0);
    EXPECT_EQ(get32(f, 1004), 0x5bb5b55bu);
    EXPECT_EQ(get32(f, 1008), 888u);
    EXPECT_TRUE(std::equal(ddt.begin(), ddt.end(), f.begin() + 1004 + 136));
    EXPECT_EQ(f[1004 + 136 + 885] | f[1004 + 136 + 886] | f[1004 + 136 + 887], 0);
    const size_t t = f.size() - 152;
    EXPECT_EQ(get32(f, t), 0x5bb5b57bu);
    EXPECT_EQ(get32(f, t + 4), 1004u);
    // Sections 2 to 5 were never set, so their trailer entries must be zero.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(get32(f, t + 4 + 4 * i), 0u);
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Files).join(",").contains(".tmp"));

    MDTHelper back;
    ASSERT_TRUE(parse(back, f));
    const uint8_t* d = nullptr;
    // The header stores the padded length, so the reader returns 888 rather than 885; the
    // comparison below covers just the 885 bytes that were set.
    ASSERT_EQ(back.ddt(&d), 888);
    EXPECT_TRUE(std::equal(ddt.begin(), ddt.end(), d));
    // A null out pointer gives -1, which keeps it apart from the 0 of an empty slot.
    EXPECT_EQ(back.ddt(nullptr), -1);
    EXPECT_EQ(back.section3(nullptr), -1);
}

TEST(MdtHelper, WithoutLeadingBlockSectionOneStartsTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bare.mdt");
    const auto ddt = plausibleDdt(1000);
    MDTHelper m;
    ASSERT_TRUE(m.setDdt(ddt.data(), int32_t(ddt.size()), false));
    ASSERT_TRUE(m.save(QFile::encodeName(path).constData()));
    const auto f = readFile(path);
    EXPECT_EQ(get32(f, 0), 0x5bb5b55bu);
    // This is the trailer's first offset, 4 bytes into its 152. Zero is valid here because no
    // leading block precedes section 1.
    EXPECT_EQ(get32(f, f.size() - 148), 0u);
    MDTHelper back;
    EXPECT_TRUE(parse(back, f));
}

TEST(MdtHelper, SaveRefusesWithoutSectionOneOrToAMissingFolder)
{
    QTemporaryDir dir;
    const std::vector<uint8_t> jpeg(100, 1);
    MDTHelper m;
    ASSERT_TRUE(m.setLeadingBlock(jpeg.data(), 100, true));
    // A leading block alone is not enough to save, and the refusal must not leave a file behind.
    EXPECT_FALSE(m.save(QFile::encodeName(dir.filePath("a.mdt")).constData()));
    EXPECT_FALSE(QFile::exists(dir.filePath("a.mdt")));
    const auto ddt = plausibleDdt();
    ASSERT_TRUE(m.setDdt(ddt.data(), int32_t(ddt.size()), true));
    EXPECT_FALSE(m.save(QFile::encodeName(dir.filePath("no/such/a.mdt")).constData()));
    EXPECT_FALSE(m.save(nullptr));
}

TEST(MdtHelper, SlotLengthsOutsideTheRangeAreRefusedAndKeepTheSlot)
{
    const auto ddt = plausibleDdt();
    MDTHelper m;
    ASSERT_TRUE(m.setDdt(ddt.data(), int32_t(ddt.size()), true));
    for (int32_t bad : {0, -1, 10000000}) {
        EXPECT_FALSE(m.setDdt(ddt.data(), bad, false)) << bad;
        EXPECT_FALSE(m.setLeadingBlock(ddt.data(), bad, false)) << bad;
    }
    EXPECT_FALSE(m.setDdt(nullptr, 10, true));
    const uint8_t* d = nullptr;
    // The refused calls must leave the earlier image in place, not an empty or shortened slot.
    EXPECT_EQ(m.ddt(&d), int32_t(ddt.size()));
    m.clear();
    EXPECT_EQ(m.ddt(&d), 0);
    EXPECT_EQ(d, nullptr);
}

TEST(MdtHelper, BareDdtImagesAreReadFrom1024Bytes)
{
    MDTHelper m;
    const auto small = plausibleDdt(1023);
    EXPECT_FALSE(parse(m, small));
    const auto ddt = plausibleDdt(1024);
    ASSERT_TRUE(parse(m, ddt));
    const uint8_t* d = nullptr;
    EXPECT_EQ(m.ddt(&d), 1024);

    // With a section 1 header in front, the header's length counts.
    const auto withHeader = section(0x5bb5b55b, plausibleDdt(900));
    ASSERT_TRUE(parse(m, withHeader));
    EXPECT_EQ(m.ddt(&d), 900);

    auto lying = withHeader;
    // The data really holds 900 bytes after the 136-byte header, so a length of 901 ends at 1037
    // in a buffer of 1036.
    put32(lying, 4, 901);  // one byte past the end
    EXPECT_FALSE(parse(m, lying));
    // The same helper held 900 bytes from the parse before; a failed parse must empty the slot
    // instead of leaving the old image.
    EXPECT_EQ(m.ddt(&d), 0);

    auto implausible = plausibleDdt(1100);
    // At 1100 bytes the image is long enough to be read bare, so this changed value is what gets
    // it refused.
    putFloat(implausible, 716, 1.5f);
    EXPECT_FALSE(parse(m, implausible));
}

TEST(MdtHelper, SectionOneWithoutHeaderRunsToTheTrailer)
{
    std::vector<uint8_t> f(400, 0xEE);  // leading block
    const auto ddt = plausibleDdt(900);
    f.insert(f.end(), ddt.begin(), ddt.end());
    const int32_t offsets[5] = {400, 0, 0, 0, 0};
    const auto t = trailer(offsets);
    f.insert(f.end(), t.begin(), t.end());
    MDTHelper m;
    ASSERT_TRUE(parse(m, f));
    const uint8_t* d = nullptr;
    // No header gives a length here, so it follows from the positions: 1452 bytes in the file,
    // less 400 leading and 152 of trailer, leaves 900.
    ASSERT_EQ(m.ddt(&d), int32_t(f.size() - 400 - 152));
    EXPECT_TRUE(std::equal(ddt.begin(), ddt.end(), d));
}

TEST(MdtHelper, FurtherSectionsAreReadAndSectionThreeKeepsWholeUnits)
{
    // Section 4 is left out on purpose, so that a gap before section 5 has to survive both parsing
    // and saving.
    Container c(1000, plausibleDdt(900));
    c.add(2, std::vector<uint8_t>(40, 2), 0x5bb5b55c);
    c.add(3, std::vector<uint8_t>(300, 3), 0x5bb5b55d);
    c.add(5, std::vector<uint8_t>(8, 5), 0x5bb5b55f);
    MDTHelper m;
    ASSERT_TRUE(parse(m, c.file()));
    const uint8_t* s3 = nullptr;
    EXPECT_EQ(m.section3(&s3), 300);

    QTemporaryDir dir;
    const QString path = dir.filePath("again.mdt");
    ASSERT_TRUE(m.save(QFile::encodeName(path).constData()));
    const auto f = readFile(path);
    MDTHelper back;
    ASSERT_TRUE(parse(back, f));
    // Parsing keeps all 300 bytes, but saving writes whole units of 256: 300 / 256 gives one unit,
    // and the last 44 bytes are dropped.
    ASSERT_EQ(back.section3(&s3), 256);
    EXPECT_EQ(s3[255], 3);
    const size_t t = f.size() - 152;
    // Section 3 is the third offset, at 4 + 4 * 2 = 12 bytes into the trailer.
    const uint32_t off3 = get32(f, t + 12);
    EXPECT_EQ(get32(f, off3 + 12), 1u);  // unit count
    EXPECT_EQ(get32(f, t + 16), 0u);     // no section 4
    EXPECT_NE(get32(f, t + 20), 0u);
}

TEST(MdtHelper, BrokenContainersAreRefusedAsAWhole)
{
    struct Case {
        const char* what;
        // Each case must fill the file bytes itself: it changes the container before calling
        // file(), or patches the finished bytes afterwards.
        std::function<void(Container&, std::vector<uint8_t>&)> breakIt;
    };
    const std::vector<Case> cases = {
        {"section 2 with a wrong magic",
         [](Container& c, std::vector<uint8_t>& f) {
             c.add(2, std::vector<uint8_t>(40, 2), 0x5bb5b55e);
             f = c.file();
         }},
        {"negative section offset",
         [](Container& c, std::vector<uint8_t>& f) {
             c.offsets[3] = -4;
             f = c.file();
         }},
        {"section offset past the end",
         [](Container& c, std::vector<uint8_t>& f) {
             // This is 15 below the largest int32_t, so adding even a header length to it in 32
             // bits would overflow.
             c.offsets[1] = 0x7ffffff0;
             f = c.file();
         }},
        {"leading block longer than the file",
         [](Container& c, std::vector<uint8_t>& f) {
             // The container holds 2036 bytes and the file 2188 with its trailer, so an offset of
             // 2536 claims more leading bytes than exist.
             c.offsets[0] = int32_t(c.bytes.size() + 500);
             f = c.file();
         }},
        {"section 1 length past the end",
         [](Container& c, std::vector<uint8_t>& f) {
             f = c.file();
             put32(f, 1000 + 4, 0x00ffffff);
         }},
        {"section 1 length zero",
         [](Container& c, std::vector<uint8_t>& f) {
             f = c.file();
             put32(f, 1000 + 4, 0);
         }},
        {"section 3 length beyond the file",
         [](Container& c, std::vector<uint8_t>& f) {
             c.add(3, std::vector<uint8_t>(256, 3), 0x5bb5b55d);
             f = c.file();
             put32(f, size_t(c.offsets[2]) + 4, 9999999);
         }},
        {"section 4 header cut by the end",
         [](Container& c, std::vector<uint8_t>& f) {
             // The offset is 2136 and the file ends at 2188, which leaves 52 bytes for a 136-byte
             // header.
             c.offsets[3] = int32_t(c.bytes.size() + 100);  // inside the trailer, header runs past the end
             f = c.file();
         }},
        {"implausible DDT",
         [](Container& c, std::vector<uint8_t>& f) {
             f = c.file();
             // The builder puts -100 at 752 and 100 at 756; writing 101 lifts the first value
             // above the second.
             put32(f, 1000 + 136 + 752, 101);
         }},
    };
    for (const Case& k : cases) {
        Container c(1000, plausibleDdt(900));
        std::vector<uint8_t> f;
        k.breakIt(c, f);
        MDTHelper m;
        EXPECT_FALSE(parse(m, f)) << k.what;
        const uint8_t* d = nullptr;
        // Several cases carry a valid section 1 and break something else, so a length of 0 shows
        // that no part of a refused file is kept.
        EXPECT_EQ(m.ddt(&d), 0) << k.what;
    }
}
