/*
 * Builds synthetic thermal pictures from a seed and converts or stores them. random_scene places
 * objects by rejection sampling, render paints them pixel by pixel with noise into 16-bit raw
 * values, and to_grey8 and the PGM writers work from that result. All randomness comes from the
 * local generator, so the order and number of draws are part of the output: adding or moving a
 * draw changes the pictures of existing seeds.
 */
#include "synthframes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace synthframes {
namespace {

// splitmix64: tiny, fully specified, so frames are identical on every standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, the precision of a double, and scales by 2^-53, so the result is at
  // least 0 and below 1.
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Needs hi >= lo; hi = lo - 1 would make the divisor zero.
  int range(int lo, int hi) {  // inclusive
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // Irwin-Hall of 12 uniforms: mean 0, deviation 1, bounded by 6.
  double normal() {
    double s = 0;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s - 6.0;
  }

 private:
  uint64_t state_;
};

// Boxes closer than margin on both axes count as overlapping. With margin 6 and b ending at x =
// 40, a at 45 collides and a at 46 does not.
bool overlaps(const Box& a, const Box& b, int margin) {
  return a.x - margin < b.x + b.width && b.x - margin < a.x + a.width && a.y - margin < b.y + b.height &&
         b.y - margin < a.y + a.height;
}

bool inside_shape(const SceneObject& o, int x, int y) {
  const Box& b = o.box;
  if (x < b.x || y < b.y || x >= b.x + b.width || y >= b.y + b.height) return false;
  if (o.kind != ObjectKind::Face) return true;
  const double rx = b.width / 2.0, ry = b.height / 2.0;
  // Tests the pixel's centre, hence the 0.5, in units of the radii. For a 40 x 40 box, the pixel
  // one step in from the corner gives -0.925 on both axes, a sum of 1.71, so it is outside.
  const double dx = (x + 0.5 - b.x - rx) / rx, dy = (y + 0.5 - b.y - ry) / ry;
  return dx * dx + dy * dy <= 1.0;
}

Box place(Random& rnd, int w, int h, int width, int height, const std::vector<SceneObject>& taken) {
  // Leaves a border of 2 pixels on each side and keeps both ranges below valid: w = 36 in a width
  // of 40 leaves only x = 2.
  if (w > width - 4 || h > height - 4) throw std::invalid_argument("synthframes: object larger than the frame");
  // Rejected positions use up draws too. The limit turns a crowded scene into an exception instead
  // of an endless loop.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    Box b{rnd.range(2, width - w - 2), rnd.range(2, height - h - 2), w, h};
    bool free = true;
    for (const auto& o : taken) free = free && !overlaps(b, o.box, 6);
    if (free) return b;
  }
  throw std::invalid_argument("synthframes: the objects do not fit the frame");
}

}  // namespace

std::vector<Box> Frame16::faces() const {
  std::vector<Box> out;
  for (const auto& o : objects)
    if (o.kind == ObjectKind::Face) out.push_back(o.box);
  return out;
}

int32_t Frame16::milli_celsius_at(int x, int y) const {
  // at() checks only the combined index, so the caller must keep x below width.
  return milli_celsius_from_raw(raw.at(static_cast<size_t>(y) * width + x));
}

uint16_t raw_from_milli_celsius(int32_t milli_celsius) {
  // One raw step is 10 milli-degrees, so a round trip can shift a value by up to 5: 34003 becomes
  // 30715 and reads back as 34000.
  const long v = std::lround((static_cast<double>(milli_celsius) + 273150.0) / 10.0);
  return static_cast<uint16_t>(std::clamp<long>(v, 0, 65535));
}

int32_t milli_celsius_from_raw(uint16_t raw) { return static_cast<int32_t>(raw) * 10 - 273150; }

uint8_t grey_from_milli_celsius(int32_t milli_celsius) {
  const long v = std::lround((static_cast<double>(milli_celsius) - 20000.0) * 255.0 / 20000.0);
  return static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
}

Scene random_scene(const SceneSpec& spec) {
  if (spec.width < 8 || spec.height < 8 || spec.faces < 0 || spec.min_face < 1 || spec.max_face < spec.min_face)
    throw std::invalid_argument("synthframes: bad scene settings");
  // The changed seed gives the layout a different random stream from the noise, which render seeds
  // with scene.seed itself.
  Random rnd(spec.seed ^ 0xA5A5A5A5u);
  Scene scene;
  scene.width = spec.width;
  scene.height = spec.height;
  scene.seed = spec.seed;
  scene.noise_milli = spec.noise_milli;
  std::vector<SceneObject> faces;
  std::vector<SceneObject> taken;
  for (int i = 0; i < spec.faces; ++i) {
    const int w = rnd.range(spec.min_face, spec.max_face);
    const int h = std::min(spec.max_face, w + w / 4);  // faces stand a little taller than wide
    SceneObject face{ObjectKind::Face, {}, rnd.range(kFaceMinMilli, kFaceMaxMilli)};
    if (i == 0 && spec.body) {
      // Keep room for the torso below the first face; the pair is placed as one.
      const int bw = w * 2, bh = std::min(spec.height / 3, h * 2);
      // The body is twice as wide as the face, which sits centred on top: a 40 x 48 face in a tall
      // enough frame reserves 80 x 144 and starts 20 pixels in.
      Box both = place(rnd, bw, h + bh, spec.width, spec.height, taken);
      face.box = {both.x + (bw - w) / 2, both.y, w, h};
      SceneObject body{ObjectKind::Body, {both.x, both.y + h, bw, bh}, kBodyMilli + rnd.range(-500, 500)};
      taken.push_back(body);
      scene.objects.push_back(body);
      // Reserves the whole footprint, including the strips beside the head. Only the box matters
      // to place; this entry is not added to the scene.
      taken.push_back(SceneObject{ObjectKind::Face, both, 0});
    } else {
      face.box = place(rnd, w, h, spec.width, spec.height, taken);
      taken.push_back(face);
    }
    faces.push_back(face);
  }
  // Cup and bar draw after all faces, so switching them on leaves the face boxes of a seed
  // unchanged.
  if (spec.cup) {
    SceneObject cup{ObjectKind::Cup, place(rnd, 10, 14, spec.width, spec.height, taken), kCupMilli};
    taken.push_back(cup);
    scene.objects.push_back(cup);
  }
  if (spec.bar) {
    const int len = std::min(spec.width - 8, 120);
    SceneObject bar{ObjectKind::Bar, place(rnd, len, 6, spec.width, spec.height, taken), kBarMilli};
    taken.push_back(bar);
    scene.objects.push_back(bar);
  }
  // Faces last so they lie on top of the body.
  scene.objects.insert(scene.objects.end(), faces.begin(), faces.end());
  return scene;
}

Frame16 render(const Scene& scene) {
  if (scene.width <= 0 || scene.height <= 0) throw std::invalid_argument("synthframes: empty frame");
  Frame16 f;
  f.width = scene.width;
  f.height = scene.height;
  f.objects = scene.objects;
  f.raw.resize(static_cast<size_t>(scene.width) * scene.height);
  Random rnd(scene.seed);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      int32_t t = scene.background_milli;
      for (const auto& o : scene.objects)
        if (inside_shape(o, x, y)) t = o.milli_celsius;
      // Noise is drawn for every pixel in row order whatever the objects are, so scenes of one
      // seed and size share the same noise pattern. With noise_milli = 150 it stays within 450.
      const double n = std::clamp(rnd.normal(), -3.0, 3.0) * scene.noise_milli;
      f.raw[static_cast<size_t>(y) * scene.width + x] = raw_from_milli_celsius(t + static_cast<int32_t>(std::lround(n)));
    }
  }
  return f;
}

std::vector<uint8_t> to_grey8(const Frame16& frame) {
  std::vector<uint8_t> out(frame.raw.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = grey_from_milli_celsius(milli_celsius_from_raw(frame.raw[i]));
  return out;
}

bool write_pgm(const std::string& path, int width, int height, const std::vector<uint8_t>& grey) {
  if (width <= 0 || height <= 0 || grey.size() != static_cast<size_t>(width) * height) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "P5\n%d %d\n255\n", width, height) > 0 &&
            std::fwrite(grey.data(), 1, grey.size(), f) == grey.size();
  // fclose comes first so the file is closed even after a failed write; it also reports errors
  // from flushing buffered data.
  return (std::fclose(f) == 0) && ok;
}

bool write_pgm16(const std::string& path, const Frame16& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  std::vector<uint8_t> bytes(frame.raw.size() * 2);
  for (size_t i = 0; i < frame.raw.size(); ++i) {
    // High byte first, as 16-bit PGM requires: 29515 is 0x734B and is stored as 73 4B.
    bytes[2 * i] = static_cast<uint8_t>(frame.raw[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(frame.raw[i] & 0xFF);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "P5\n%d %d\n65535\n", frame.width, frame.height) > 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (std::fclose(f) == 0) && ok;
}

double iou(const Box& a, const Box& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return 0.0;
  // A negative extent means the boxes are apart and becomes 0. A 10 x 10 box inside a 20 x 20 one
  // gives 100 / 400 = 0.25.
  const int ix = std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  const int iy = std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  const double inter = static_cast<double>(ix) * iy;
  const double uni = static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter;
  return inter / uni;
}

}  // namespace synthframes
