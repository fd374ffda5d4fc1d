// The icons under desktop/res are the generator's: palette strips follow the SDK's palette tables.
#include "icons.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// A file that is missing or unreadable gives a null image, which the conversion passes on as null,
// so the caller can test for it.
QImage load(const QString& name)
{
    QImage image(QStringLiteral(PYRO_RES_DIR "/") + name);
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(Icons, CheckedInIconsMatchTheGenerator)
{
    std::vector<mkicons::Icon> icons = mkicons::paletteIcons();
    ASSERT_EQ(icons.size(), 12u);
    for (auto& icon : mkicons::toolIcons())
        icons.push_back(std::move(icon));
    // A missing icon stops the test, while a differing one is only recorded, so one run names all
    // that differ. Both sides are brought to ARGB32 because QImage equality also compares the
    // pixel format, and the PNG reader picks its own.
    for (const auto& icon : icons) {
        const QImage stored = load(icon.fileName);
        ASSERT_FALSE(stored.isNull()) << icon.fileName.toStdString() << " is missing; run mkicons desktop/res";
        EXPECT_EQ(stored, icon.image.convertToFormat(QImage::Format_ARGB32)) << icon.fileName.toStdString();
    }
}

TEST(Icons, PaletteStripsRunFromColdToHot)
{
    // Columns 0 and 99 are the ends of a 100-pixel strip; black hot is white hot reversed.
    const auto icons = mkicons::paletteIcons();
    const QImage white = icons[0].image;
    const QImage black = icons[1].image;
    EXPECT_EQ(icons[0].fileName, "palette_white_hot.png");
    EXPECT_EQ(icons[2].fileName, "palette_iron_bow.png");
    EXPECT_EQ(qGray(white.pixel(0, 10)), 0);
    EXPECT_EQ(qGray(white.pixel(99, 10)), 255);
    EXPECT_EQ(qGray(black.pixel(0, 10)), 255);
    EXPECT_EQ(qGray(black.pixel(99, 10)), 0);
    // every column is one colour
    for (const auto& icon : icons)
        for (int x = 0; x < 100; x += 9)
            EXPECT_EQ(icon.image.pixel(x, 0), icon.image.pixel(x, 47)) << icon.fileName.toStdString();
}

} // namespace
