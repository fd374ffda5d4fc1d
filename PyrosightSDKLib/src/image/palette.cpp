/*
 * Builds 256-entry colour tables on request. `buildPalette` checks the index and then asks `entry`
 * for the colour of each grey value, which comes from a plain grey ramp, a stored table or a
 * piecewise linear formula. The formulas use truncating integer arithmetic, so multiplication has
 * to come before division. Nothing is cached or shared between calls.
 */
#include "image/palette.h"

#include <algorithm>

namespace brx {
namespace {

// Plain ints leave room for the products and differences of the formulas; the values become bytes
// only in `buildPalette`.
struct Rgb {
  int r, g, b;
};

// Palette 11 as RRGGBB.
constexpr uint32_t kPalette11[256] = {
    0x000000, 0x020202, 0x060606, 0x0A0A0A, 0x101010, 0x131313, 0x171717, 0x1B1B1B, 0x1E1E1E, 0x222222, 0x262626,
    0x2A2A2A, 0x2F2F2F, 0x333333, 0x373737, 0x3A3A3A, 0x3E3E3E, 0x424242, 0x464646, 0x4B4B4B, 0x4F4F4F, 0x535353,
    0x4E4E56, 0x49495A, 0x45455E, 0x424261, 0x3E3E65, 0x38386B, 0x34346F, 0x313172, 0x2D2D76, 0x29297A, 0x26267D,
    0x222281, 0x1C1C87, 0x18188B, 0x15158E, 0x111192, 0x0D0D96, 0x09099A, 0x06069D, 0x0202A3, 0x0000A8, 0x0202AA,
    0x0606AE, 0x0A0AB2, 0x0E0EB6, 0x1111B9, 0x1515BD, 0x1B1BC3, 0x1E1EC6, 0x2222CA, 0x2626CE, 0x2A2AD2, 0x2D2DD5,
    0x3131D9, 0x3535DD, 0x3B3BE3, 0x3E3EE6, 0x4242EA, 0x4646EE, 0x4949F1, 0x4D4DF5, 0x5151F9, 0x5454FC, 0x5153FC,
    0x4D56F9, 0x495AF5, 0x475CF3, 0x465DF2, 0x4261EE, 0x3F64EB, 0x3D66E9, 0x396AE5, 0x386BE4, 0x366DE2, 0x3271DE,
    0x2F74DB, 0x2F74DB, 0x2A79D6, 0x287BD4, 0x267DD2, 0x2182CD, 0x1F84CB, 0x1E85CA, 0x1A89C6, 0x188BC4, 0x158EC1,
    0x1192BD, 0x0F94BC, 0x0E95BA, 0x0A99B6, 0x079CB3, 0x079CB3, 0x03A0AF, 0x00A6A9, 0x00A8A7, 0x00A7A7, 0x01A9A9,
    0x05ADAD, 0x08B0B0, 0x08B0B0, 0x0EB6B6, 0x10B8B8, 0x11B9B9, 0x15BDBD, 0x18C0C0, 0x18C0C0, 0x1CC4C4, 0x1FC7C7,
    0x21C9C9, 0x26CECE, 0x28D0D0, 0x28D0D0, 0x2DD5D5, 0x30D8D8, 0x2FD8D8, 0x36DEDE, 0x38E0E0, 0x39E1E1, 0x3DE5E5,
    0x40E8E8, 0x40E8E8, 0x44ECEC, 0x47EFEF, 0x49F1F1, 0x4DF5F5, 0x51F9F9, 0x54FCFC, 0x53FBF9, 0x4FF7E9, 0x4BF3DC,
    0x43EBC6, 0x3CE4B3, 0x36DEA2, 0x33DB93, 0x2ED685, 0x27CF76, 0x23CB66, 0x1CC455, 0x17BF3F, 0x11B92D, 0x0AB220,
    0x06AE0F, 0x00A700, 0x00A800, 0x03AB03, 0x0AB20A, 0x11B911, 0x16BE16, 0x1DC51D, 0x20C820, 0x24CC24, 0x2BD32B,
    0x2FD72F, 0x38E038, 0x3DE53D, 0x41E941, 0x48F048, 0x4CF44C, 0x53FB53, 0x53FC54, 0x5EFB53, 0x6BFC54, 0x76FC54,
    0x81FB53, 0x8CFC54, 0x94FC54, 0x9FFC54, 0xA9FC54, 0xB9FC54, 0xC6FC54, 0xCDFC54, 0xD9FC54, 0xE4FC54, 0xEFFB53,
    0xFAFC54, 0xFBFA52, 0xF7F14F, 0xF2E64A, 0xEBDA43, 0xE7CF3F, 0xE0C438, 0xDCBC34, 0xD9B331, 0xD1A429, 0xCA9522,
    0xC38B1B, 0xBF8317, 0xBC7814, 0xB46D0C, 0xB06209, 0xA95601, 0xA85301, 0xAC5411, 0xB05420, 0xB7542F, 0xBB543E,
    0xC25350, 0xC6545F, 0xCC5472, 0xD45486, 0xD85494, 0xDF54A7, 0xE354B6, 0xE754C5, 0xEE54D4, 0xF253E2, 0xF954F5,
    0xFC53FD, 0xF750F7, 0xF44CF4, 0xED45ED, 0xE840E8, 0xE23AE2, 0xDC34DC, 0xD72FD7, 0xD028D0, 0xCC24CC, 0xC51DC5,
    0xC018C0, 0xBD15BD, 0xB70FB7, 0xB008B0, 0xA800A8, 0xA700A8, 0xAB03A4, 0xAE06A1, 0xB50D9A, 0xBA1295, 0xC1198E,
    0xC82087, 0xCB2384, 0xD32B7C, 0xD72F78, 0xDD3572, 0xE23A6D, 0xE53D6A, 0xEC4463, 0xF44C5B, 0xFA5254, 0xFC5454,
    0xFB4E4E, 0xFC4949, 0xFC4343, 0xFC3D3D, 0xFC3838, 0xFC3030, 0xFC2C2C, 0xFC2626, 0xFB2121, 0xFC1D1D, 0xFC1717,
    0xFC1111, 0xFC0808, 0xFC0404};

// Each ramp divides by the length of its segment, so it stops just short and the next segment
// starts on the target value. Red runs from 0 at 22 to 188 * 70 / 71 = 185 at 92, and 93 begins at
// 188. Moving a limit means changing the offset and the divisor with it.
Rgb ironBow(int i) {
  Rgb c{};
  if (i <= 21) c.r = 0;
  else if (i <= 92) c.r = 188 * (i - 22) / 71;
  else if (i <= 121) c.r = 188 + 39 * (i - 93) / 29;
  else if (i <= 151) c.r = 227 + 28 * (i - 122) / 30;
  else c.r = 255;
  if (i <= 92) c.g = 0;
  else if (i <= 240) c.g = 255 * (i - 93) / 148;
  else c.g = 255;
  // Blue climbs to 154 at 93, drops to 15 at 140, stays there and climbs again from 223. The last
  // step is 15 + 240 * 32 / 32 = 255, so entry 255 is full white.
  if (i <= 21) c.b = 117 * i / 22;
  else if (i <= 92) c.b = 117 + 37 * (i - 22) / 71;
  else if (i <= 121) c.b = 154 - 59 * (i - 93) / 29;
  else if (i <= 139) c.b = 95 - 80 * (i - 122) / 18;
  else if (i <= 222) c.b = 15;
  else c.b = 15 + 240 * (i - 223) / 32;
  return c;
}

// Green goes up, down and up again, while red and blue take turns. The last ramps stop short of
// their target, so entry 255 is (255, 251, 253) and not pure white.
Rgb rainbow(int i) {
  Rgb c{};
  if (i <= 63) c.r = 0;
  else if (i <= 127) c.r = 255 * (i - 64) / 64;
  else c.r = 255;
  if (i <= 127) c.g = 255 * i / 128;
  else if (i <= 191) c.g = 255 - 255 * (i - 128) / 64;
  else c.g = 255 * (i - 192) / 64;
  if (i <= 63) c.b = 50 + 205 * i / 64;
  else if (i <= 127) c.b = 255 - 255 * (i - 64) / 64;
  else c.b = 255 * (i - 128) / 128;
  return c;
}

// Green is the index itself and blue is absent. The table runs from dark red (50, 0, 0) to yellow
// (255, 255, 0); halfway up the red ramp, 125 gives 50 + 205 * 75 / 150 = 152.
Rgb glowBow(int i) {
  Rgb c{};
  if (i <= 49) c.r = 50;
  else if (i <= 199) c.r = 50 + 205 * (i - 50) / 150;
  else c.r = 255;
  c.g = i;
  c.b = 0;
  return c;
}

// Runs from black to nearly white. Blue has a small hump that peaks at 36 for index 64, is gone by
// 128, and returns only from 192. Entry 128 is (255, 90, 0) and entry 255 is (255, 254, 251).
Rgb autumn(int i) {
  Rgb c{};
  if (i <= 63) c.r = 203 * i / 64;
  else if (i <= 127) c.r = 203 + 52 * (i - 64) / 64;
  else c.r = 255;
  if (i <= 63) c.g = 22 * i / 64;
  else if (i <= 127) c.g = 22 + 68 * (i - 64) / 64;
  else if (i <= 191) c.g = 90 + 124 * (i - 128) / 64;
  else c.g = 214 + 41 * (i - 192) / 64;
  if (i <= 63) c.b = 36 * i / 64;
  else if (i <= 127) c.b = 36 - 36 * (i - 64) / 64;
  else if (i <= 191) c.b = 0;
  else c.b = 255 * (i - 192) / 64;
  return c;
}

// Green and blue fall steadily while red dips to 0 at 100 and is back at 255 from 205. White at 0
// thus passes through (0, 155, 155) at 100 and ends as pure red at 255.
Rgb winter(int i) {
  Rgb c{};
  if (i <= 99) c.r = 255 - 255 * i / 100;
  else if (i <= 204) c.r = 255 * (i - 100) / 105;
  else c.r = 255;
  c.g = 255 - i;
  c.b = 255 - i;
  return c;
}

// Red fills up first, then green and blue together. Their divisor is 127, the distance from 128 to
// 255, so the last entry reaches 255 exactly and is white.
Rgb hotMetal(int i) {
  Rgb c{};
  c.r = i <= 127 ? 2 * i : 255;
  c.g = i <= 127 ? 0 : 255 * (i - 128) / 127;
  c.b = c.g;
  return c;
}

// Blue, green and red follow each other as overlapping plateaus. The ends are darkened: entry 0 is
// blue at 127 and entry 255 is red at 255 - 128 * 31 / 32 = 131.
Rgb jet(int i) {
  Rgb c{};
  if (i <= 95) c.r = 0;
  else if (i <= 159) c.r = 255 * (i - 96) / 64;
  else if (i <= 223) c.r = 255;
  else c.r = 255 - 128 * (i - 224) / 32;
  if (i <= 31) c.g = 0;
  else if (i <= 95) c.g = 255 * (i - 32) / 64;
  else if (i <= 159) c.g = 255;
  else if (i <= 223) c.g = 255 - 255 * (i - 160) / 64;
  else c.g = 0;
  if (i <= 31) c.b = 127 + 128 * i / 32;
  else if (i <= 95) c.b = 255;
  else if (i <= 159) c.b = 255 - 255 * (i - 96) / 64;
  else c.b = 0;
  return c;
}

// Up to 152 the three parts are equal, which gives grey. Green and blue then hold 195, the value
// red reaches at 153, while red climbs on. From 200 they fall to 0, so the table ends in pure red.
Rgb redSaturation(int i) {
  Rgb c{};
  c.r = i <= 199 ? 255 * i / 200 : 255;
  if (i <= 152) c.g = 255 * i / 200;
  else if (i <= 199) c.g = 195;
  else c.g = 195 - 195 * (i - 200) / 55;
  c.b = c.g;
  return c;
}

// Ramps move in steps of 7, so 36 steps span 252, and that is the peak instead of 255. Slower
// ramps divide the same product by 2 or 4. Adjoining pieces meet: red is 252 - 252 / 4 = 189 at
// both 218 and 219. The last entry is (252, 252, 252).
Rgb highContrast(int i) {
  Rgb c{};
  if (i <= 35) c.r = 7 * i;
  else if (i <= 72) c.r = 252 - 7 * (i - 36);
  else if (i <= 145) c.r = 0;
  else if (i <= 181) c.r = 7 + 7 * (i - 146);
  else if (i <= 218) c.r = 252 - 7 * (i - 182) / 4;
  else c.r = 252 - (252 - 7 * (i - 219)) / 4;
  if (i <= 72) c.g = 0;
  else if (i <= 108) c.g = 7 + 7 * (i - 73);
  else if (i <= 145) c.g = 252 - 7 * (i - 109) / 2;
  else if (i <= 181) c.g = 252 - (245 - 7 * (i - 146)) / 2;
  else if (i <= 218) c.g = 252 - 7 * (i - 182);
  else c.g = 7 * (i - 219);
  if (i <= 35) c.b = 7 * i;
  else if (i <= 72) c.b = 252 - 7 * (i - 36) / 4;
  else if (i <= 108) c.b = 252 - (245 - 7 * (i - 73)) / 4;
  else if (i <= 145) c.b = 252 - 7 * (i - 109);
  else if (i <= 218) c.b = 0;
  else c.b = 7 * (i - 219);
  return c;
}

// Uses the same steps of 7, but with plateaus at 255. A rising ramp ends at 252 before its
// plateau, and a falling one starts at 245 after it. Entry 0 is black and entry 255 is (255, 252,
// 255).
Rgb palette12(int i) {
  Rgb c{};
  if (i <= 108) c.r = 0;
  else if (i <= 145) c.r = 7 * (i - 109);
  else c.r = 255;
  if (i <= 35) c.g = 0;
  else if (i <= 72) c.g = 7 * (i - 36);
  else if (i <= 145) c.g = 255;
  else if (i <= 181) c.g = 245 - 7 * (i - 146);
  else if (i <= 218) c.g = 0;
  else c.g = 7 * (i - 219);
  if (i <= 35) c.b = 7 * i;
  else if (i <= 72) c.b = 255;
  else if (i <= 108) c.b = 245 - 7 * (i - 73);
  else if (i <= 181) c.b = 0;
  else if (i <= 218) c.b = 7 * (i - 182);
  else c.b = 255;
  return c;
}

// Four ramps of 64 entries in steps of 4 lead from blue at 0 through green at 128 to red at 255.
// At 192 green starts down from 252 and reaches 252 - 4 * 63 = 0.
Rgb palette13(int i) {
  Rgb c{};
  if (i <= 127) c.r = 0;
  else if (i <= 191) c.r = 4 * (i - 128);
  else c.r = 255;
  if (i <= 63) c.g = 4 * i;
  else if (i <= 191) c.g = 255;
  else c.g = 252 - 4 * (i - 192);
  if (i <= 63) c.b = 255;
  else if (i <= 127) c.b = 252 - 4 * (i - 64);
  else c.b = 0;
  return c;
}

// `index` must already be checked, since the default case answers any other number with palette
// 13.
Rgb entry(int index, int i) {
  switch (index) {
    case 0: return {i, i, i};
    case 1: return {255 - i, 255 - i, 255 - i};
    case 2: return ironBow(i);
    case 3: return rainbow(i);
    case 4: return glowBow(i);
    case 5: return autumn(i);
    case 6: return winter(i);
    case 7: return hotMetal(i);
    case 8: return jet(i);
    case 9: return redSaturation(i);
    case 10: return highContrast(i);
    case 11: {
      // Red sits in the top byte of the 24-bit value: 0x010203 would give 1, 2, 3.
      uint32_t v = kPalette11[i];
      return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    }
    case 12: return palette12(i);
    default: return palette13(i);
  }
}

// Limits instead of wrapping, so 256 would become 255 and not 0.
uint8_t byteOf(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

bool buildPalette(int index, Rgbquad out[256]) {
  if (index < 0 || index >= kPaletteCount) return false;
  for (int i = 0; i < 256; ++i) {
    Rgb c = entry(index, i);
    // Rgbquad stores blue first, hence the reversed order.
    out[i] = Rgbquad{byteOf(c.b), byteOf(c.g), byteOf(c.r), 0};
  }
  return true;
}

}  // namespace brx
