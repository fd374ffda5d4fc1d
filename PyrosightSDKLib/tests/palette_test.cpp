// Palette entries against golden values worked out from the palette definitions.
#include <gtest/gtest.h>

#include "image/palette.h"

using namespace brx;

namespace {

// Checks buildPalette against fixed colours for indexes 0 to 13, then checks the two grey ramps,
// the byte order and the refusal of indexes outside that range. Every test builds a 256-entry
// table on its own stack, so no state passes between tests. Colours are mostly compared through
// rgbOf, which folds an entry into the 0xRRGGBB form of the golden rows; the grey and refusal
// tests read the fields directly, because a packed value would hide which byte sits where.
struct Golden {
  int palette;
  int entry;
  uint32_t rgb;  // RRGGBB
};

// Each palette has ten sampled entries, except 11 with six, and both ends, 0 and 255, are among
// them. The grey rows are easy to check by hand: entry 21 is 0x15 in palette 0, and 255 - 21 = 234
// = 0xEA in palette 1.
const Golden kGolden[] = {
    {0, 0, 0x000000},
    {0, 21, 0x151515},
    {0, 47, 0x2F2F2F},
    {0, 93, 0x5D5D5D},
    {0, 128, 0x808080},
    {0, 150, 0x969696},
    {0, 181, 0xB5B5B5},
    {0, 200, 0xC8C8C8},
    {0, 219, 0xDBDBDB},
    {0, 255, 0xFFFFFF},
    {1, 0, 0xFFFFFF},
    {1, 21, 0xEAEAEA},
    {1, 47, 0xD0D0D0},
    {1, 93, 0xA2A2A2},
    {1, 128, 0x7F7F7F},
    {1, 150, 0x696969},
    {1, 181, 0x4A4A4A},
    {1, 200, 0x373737},
    {1, 219, 0x242424},
    {1, 255, 0x000000},
    {2, 0, 0x000000},
    {2, 21, 0x00006F},
    {2, 47, 0x420082},
    {2, 93, 0xBC009A},
    {2, 128, 0xE83C45},
    {2, 150, 0xFD620F},
    {2, 181, 0xFF970F},
    {2, 200, 0xFFB80F},
    {2, 219, 0xFFD90F},
    {2, 255, 0xFFFFFF},
    {3, 0, 0x000032},
    {3, 21, 0x002975},
    {3, 47, 0x005DC8},
    {3, 93, 0x73B98C},
    {3, 128, 0xFFFF00},
    {3, 150, 0xFFA82B},
    {3, 181, 0xFF2C69},
    {3, 200, 0xFF1F8F},
    {3, 219, 0xFF6BB5},
    {3, 255, 0xFFFBFD},
    {4, 0, 0x320000},
    {4, 21, 0x321500},
    {4, 47, 0x322F00},
    {4, 93, 0x6C5D00},
    {4, 128, 0x9C8000},
    {4, 150, 0xBA9600},
    {4, 181, 0xE5B500},
    {4, 200, 0xFFC800},
    {4, 219, 0xFFDB00},
    {4, 255, 0xFFFF00},
    {5, 0, 0x000000},
    {5, 21, 0x42070B},
    {5, 47, 0x95101A},
    {5, 93, 0xE23414},
    {5, 128, 0xFF5A00},
    {5, 150, 0xFF8400},
    {5, 181, 0xFFC000},
    {5, 200, 0xFFDB1F},
    {5, 219, 0xFFE76B},
    {5, 255, 0xFFFEFB},
    {6, 0, 0xFFFFFF},
    {6, 21, 0xCAEAEA},
    {6, 47, 0x88D0D0},
    {6, 93, 0x12A2A2},
    {6, 128, 0x447F7F},
    {6, 150, 0x796969},
    {6, 181, 0xC44A4A},
    {6, 200, 0xF23737},
    {6, 219, 0xFF2424},
    {6, 255, 0xFF0000},
    {7, 0, 0x000000},
    {7, 21, 0x2A0000},
    {7, 47, 0x5E0000},
    {7, 93, 0xBA0000},
    {7, 128, 0xFF0000},
    {7, 150, 0xFF2C2C},
    {7, 181, 0xFF6A6A},
    {7, 200, 0xFF9090},
    {7, 219, 0xFFB6B6},
    {7, 255, 0xFFFFFF},
    {8, 0, 0x00007F},
    {8, 21, 0x0000D3},
    {8, 47, 0x003BFF},
    {8, 93, 0x00F3FF},
    {8, 128, 0x7FFF80},
    {8, 150, 0xD7FF28},
    {8, 181, 0xFFAC00},
    {8, 200, 0xFF6000},
    {8, 219, 0xFF1400},
    {8, 255, 0x830000},
    {9, 0, 0x000000},
    {9, 21, 0x1A1A1A},
    {9, 47, 0x3B3B3B},
    {9, 93, 0x767676},
    {9, 128, 0xA3A3A3},
    {9, 150, 0xBFBFBF},
    {9, 181, 0xE6C3C3},
    {9, 200, 0xFFC3C3},
    {9, 219, 0xFF8080},
    {9, 255, 0xFF0000},
    {10, 0, 0x000000},
    {10, 21, 0x930093},
    {10, 47, 0xAF00E9},
    {10, 93, 0x0093E2},
    {10, 128, 0x00BA77},
    {10, 150, 0x239000},
    {10, 181, 0xFCFC00},
    {10, 200, 0xDD7E00},
    {10, 219, 0xBD0000},
    {10, 255, 0xFCFCFC},
    {12, 0, 0x000000},
    {12, 21, 0x000093},
    {12, 47, 0x004DFF},
    {12, 93, 0x00FF69},
    {12, 128, 0x85FF00},
    {12, 150, 0xFFD900},
    {12, 181, 0xFF0000},
    {12, 200, 0xFF007E},
    {12, 219, 0xFF00FF},
    {12, 255, 0xFFFCFF},
    {13, 0, 0x0000FF},
    {13, 21, 0x0054FF},
    {13, 47, 0x00BCFF},
    {13, 93, 0x00FF88},
    {13, 128, 0x00FF00},
    {13, 150, 0x58FF00},
    {13, 181, 0xD4FF00},
    {13, 200, 0xFFDC00},
    {13, 219, 0xFF9000},
    {13, 255, 0xFF0000},
    // Palette 11 is a table.
    {11, 0, 0x000000},
    {11, 22, 0x4E4E56},
    {11, 93, 0x079CB3},
    {11, 128, 0x54FCFC},
    {11, 192, 0xA95601},
    {11, 255, 0xFC0404},
};

// Reads the fields by name, so the result does not depend on their order in memory: red 0xBC,
// green 0 and blue 0x9A give 0xBC009A. The reserved byte is left out, which is why the golden test
// checks it separately.
uint32_t rgbOf(const Rgbquad& q) { return uint32_t{q.red} << 16 | uint32_t{q.green} << 8 | q.blue; }

}  // namespace

TEST(Palette, EntriesMatchGoldenValues) {
  for (const Golden& g : kGolden) {
    // The table is new and uninitialised for each row, so a value that matches must have been
    // written by this call, the zero in reserved included.
    Rgbquad pal[256];
    // A refused palette ends the test here, since the entries would be indeterminate; a wrong
    // colour below is only recorded and the loop goes on.
    ASSERT_TRUE(buildPalette(g.palette, pal));
    EXPECT_EQ(rgbOf(pal[g.entry]), g.rgb) << "palette " << g.palette << " entry " << g.entry;
    EXPECT_EQ(pal[g.entry].reserved, 0);
  }
}

TEST(Palette, NamedEdgeEntries) {
  Rgbquad pal[256];
  ASSERT_TRUE(buildPalette(8, pal));  // jet
  EXPECT_EQ(rgbOf(pal[0]), 0x00007Fu);
  EXPECT_EQ(rgbOf(pal[255]), 0x830000u);
  // Builds over the jet table on purpose: entry 255 has to change from 0x830000 to 0xFFFFFF, so a
  // build must replace what the table held before.
  ASSERT_TRUE(buildPalette(2, pal));  // iron bow
  EXPECT_EQ(rgbOf(pal[93]), 0xBC009Au);
  EXPECT_EQ(rgbOf(pal[255]), 0xFFFFFFu);
}

TEST(Palette, GreyRampsAndOrderOfBytes) {
  Rgbquad white[256], black[256];
  ASSERT_TRUE(buildPalette(0, white));
  ASSERT_TRUE(buildPalette(1, black));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(white[i].red, i);
    EXPECT_EQ(white[i].green, i);
    EXPECT_EQ(white[i].blue, i);
    // The inverted ramp is followed through red alone; its green and blue are covered by the
    // sampled golden rows.
    EXPECT_EQ(black[i].red, 255 - i);
  }
  Rgbquad glow[256];
  ASSERT_TRUE(buildPalette(4, glow));  // glow bow has no blue: the byte order must keep blue first
  EXPECT_EQ(glow[200].blue, 0);
  // Entry 200 is 0xFFC800, so red and blue lie at opposite extremes and a swap of the two would
  // show at once.
  EXPECT_EQ(glow[200].red, 255);
  EXPECT_EQ(glow[200].green, 200);
}

TEST(Palette, IndexesOutsideTheSetAreRefusedAndLeaveTheTable) {
  Rgbquad pal[256];
  // Four different marker values show both a changed entry and the field order, with blue first
  // and reserved last.
  for (auto& q : pal) q = Rgbquad{1, 2, 3, 4};
  // 14 is the first index past the end and -1 the last before the start; the accepted 13 further
  // down fixes the upper bound from the other side.
  EXPECT_FALSE(buildPalette(14, pal));
  EXPECT_FALSE(buildPalette(-1, pal));
  EXPECT_EQ(pal[7].blue, 1);
  EXPECT_EQ(pal[7].reserved, 4);
  EXPECT_TRUE(buildPalette(13, pal));
}
