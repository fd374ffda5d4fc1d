// Synthetic thermal frames with known ground truth, shared by the detector and pipeline tests.
//
// Contract:
// - Temperatures are in milli-degrees Celsius (int32). The 16-bit raw coding is centi-kelvin:
//   raw = round((milli_celsius + 273150) / 10), so 22 °C is 29515 and one raw step is 0.01 K.
// - The 8-bit grey form maps the window 20 °C .. 40 °C linearly onto 0 .. 255 (clamped):
//   grey = clamp(round((milli_celsius - 20000) * 255 / 20000), 0, 255).
// - Background 22 °C plus seeded noise (approximately normal, standard deviation noise_milli, clamped to
//   three deviations). Faces are filled ellipses inscribed in their boxes at 34 to 36 °C; the warm body is a
//   rectangle at about 30 °C under a face; the hot cup a small rectangle at about 60 °C; the warm bar a long
//   thin rectangle at face temperature (warm but not compact).
// - Every object comes back with its box (pixel units, x and y of the top-left corner, inclusive-exclusive
//   extent) and temperature; faces() lists the face boxes only, which are the detector's ground truth.
// - The same scene and seed always give the same bytes, on every platform (own random generator).
#ifndef SYNTHFRAMES_H
#define SYNTHFRAMES_H

#include <cstdint>
#include <string>
#include <vector>

namespace synthframes {

constexpr int32_t kBackgroundMilli = 22000;
constexpr int32_t kFaceMinMilli = 34000;
constexpr int32_t kFaceMaxMilli = 36000;
constexpr int32_t kBodyMilli = 30000;
constexpr int32_t kCupMilli = 60000;
constexpr int32_t kBarMilli = 35000;
constexpr int kFaceMinSize = 24;
constexpr int kFaceMaxSize = 48;

enum class ObjectKind { Face, Body, Cup, Bar };

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct SceneObject {
  ObjectKind kind = ObjectKind::Face;
  Box box;
  int32_t milli_celsius = kFaceMinMilli;
};

// A scene is drawn in list order: later objects cover earlier ones.
struct Scene {
  int width = 384;
  int height = 288;
  uint32_t seed = 1;
  int32_t background_milli = kBackgroundMilli;
  int32_t noise_milli = 150;
  std::vector<SceneObject> objects;
};

// Settings of a randomly arranged scene (placed without overlaps, from the seed only).
struct SceneSpec {
  int width = 384;
  int height = 288;
  uint32_t seed = 1;
  int faces = 1;
  int min_face = kFaceMinSize;
  int max_face = kFaceMaxSize;
  bool body = false;  // a warm body under the first face
  bool cup = false;
  bool bar = false;
  int32_t noise_milli = 150;
};

struct Frame16 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> raw;  // row-major, width * height
  std::vector<SceneObject> objects;
  std::vector<Box> faces() const;
  int32_t milli_celsius_at(int x, int y) const;
};

uint16_t raw_from_milli_celsius(int32_t milli_celsius);
int32_t milli_celsius_from_raw(uint16_t raw);
uint8_t grey_from_milli_celsius(int32_t milli_celsius);

// Arranges a scene; throws std::invalid_argument when the objects cannot fit the frame.
Scene random_scene(const SceneSpec& spec);
Frame16 render(const Scene& scene);
inline Frame16 generate(const SceneSpec& spec) { return render(random_scene(spec)); }

// 8-bit grey form, row-major width * height.
std::vector<uint8_t> to_grey8(const Frame16& frame);

// Binary PGM files (P5; 16-bit samples big-endian with maxval 65535). False when the file cannot be written.
bool write_pgm(const std::string& path, int width, int height, const std::vector<uint8_t>& grey);
bool write_pgm16(const std::string& path, const Frame16& frame);

// Intersection over union of two boxes (0 when either is empty).
double iou(const Box& a, const Box& b);

}  // namespace synthframes

#endif
