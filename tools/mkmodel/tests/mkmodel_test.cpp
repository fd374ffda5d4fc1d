// The written containers: deterministic bytes, loadable through the model-container code, and (with the
// backend plug-in) a proposal network whose scores really single out warm, compact blobs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mkmodel.h"
#include "synthframes.h"
#include "warm_blob_net.h"
#include "wire.h"

#ifdef MKMODEL_HAVE_NXR
#include "quorvex_env.h"
#include "quorvex_log.h"
#include "quorvex_model.h"
#include "quorvex_nn.h"
#include "quorvex_tensor.h"
#endif

namespace fs = std::filesystem;
using mkmodel::Format;
using mkmodel::Variant;

namespace {

// The result points into the container and is null when no entry has that name. With a container
// built inside the call, use it within the same full expression, as the size comparison of the
// off-by-one variant does.
const mkmodel::Entry* find(const mkmodel::Container& c, const std::string& name) {
  for (const auto& e : c)
    if (e.name == name) return &e;
  return nullptr;
}

// Stream buffer iterators read raw characters without skipping white space, which matters for a
// byte comparison. A file that can't be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Gives each test a scratch folder of its own, named after the process and the test, so that test
// processes running side by side don't delete each other's files.
class Folder : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("mkmodel_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, as stale files would
    // spoil the checks on which entries exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Uses EXPECT because a fatal gtest assertion can't be used in a function that returns a value.
  // The path comes back even after a failure, so callers check the load themselves.
  std::string write(Variant v, Format f, const std::string& name) {
    std::string error;
    const std::string path = (dir / name).string();
    EXPECT_TRUE(mkmodel::write_container(mkmodel::build(v), f, path, &error)) << error;
    return path;
  }
  fs::path dir;
};

// Builds every listed variant and ties each flaw to its variant in both directions: comparing two
// booleans for equality fails when the flaw is absent where it belongs and also when it turns up
// elsewhere.
TEST(MkmodelContents, EveryVariantSaysItIsSyntheticAndHasItsFlaw) {
  for (const auto& info : mkmodel::variants()) {
    const auto c = mkmodel::build(info.variant);
    const auto* meta = find(c, "meta.json");
    ASSERT_NE(meta, nullptr) << info.name;
    EXPECT_NE(meta->bytes.find("\"synthetic\": true"), std::string::npos);
    EXPECT_NE(meta->bytes.find("Not a trained model"), std::string::npos);
    EXPECT_EQ(meta->bytes.find("face"), std::string::npos) << "never presented as a face model";
    const auto* params = find(c, "parameters.json");
    EXPECT_EQ(params == nullptr, info.variant == Variant::NoParameters) << info.name;
    // Only the variant without parameters gets past the check above with a null pointer, and it
    // has nothing more to look at here.
    if (params) {
      EXPECT_EQ(params->bytes.find("\"scale\"") == std::string::npos, info.variant == Variant::NoScale);
      EXPECT_EQ(params->bytes.find("\"rpn\": {\n") == std::string::npos, info.variant == Variant::NoProposalEntry);
    }
    EXPECT_EQ(meta->bytes.find("\"minor\": 100") != std::string::npos, info.variant == Variant::VersionPart100);
  }
  const auto unknown = mkmodel::build(Variant::UnknownLayerType);
  EXPECT_NE(find(unknown, "rpn/rel.prototxt")->bytes.find("type: \"WarmthOracle\""), std::string::npos);
  const auto vymf = mkmodel::build(Variant::SingleVymf);
  // The explicit length 6 is needed because the expected header contains a zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(find(vymf, "rpn/model.bin")->bytes.substr(0, 6), std::string("VYMF\0\x02", 6));
  EXPECT_EQ(find(vymf, "rpn/extra.txt")->bytes, "NoAlgorithm");
  // One value fewer in the evidence weights: 4 bytes shorter than the sound weights.
  EXPECT_EQ(find(mkmodel::build(Variant::Single), "rpn/model.bin")->bytes.size(),
            find(mkmodel::build(Variant::WeightCountOffByOne), "rpn/model.bin")->bytes.size() + 4);
}

// The table covers both signed zeros, exact values, the largest finite half (65504), overflow to
// infinity, the smallest subnormal (2^-24), underflow to zero, and 0.1, which has to be rounded.
TEST(MkmodelWire, HalfPrecisionRoundsToNearest) {
  struct Case {
    float in;
    uint16_t out;
  } cases[] = {{0.f, 0x0000}, {-0.f, 0x8000}, {1.f, 0x3c00}, {-2.f, 0xc000}, {65504.f, 0x7bff},
               {1e6f, 0x7c00}, {5.9604645e-8f, 0x0001}, {1e-9f, 0x0000}, {0.1f, 0x2e66}, {-11.f, 0xc980}};
  for (const auto& c : cases) EXPECT_EQ(mkmodel::half_from_float(c.in), c.out) << c.in;
}

// Ties the two uses of the anchor table together: the boxes must have the stated pixel sizes, and
// the kernels must have balanced weights.
TEST(MkmodelWire, AnchorsMatchTheEvidenceKernels) {
  const auto anchors = mkmodel::WarmBlobNet::anchors();
  const float sizes[] = {24, 36, 48};
  for (int a = 0; a < mkmodel::WarmBlobNet::kAnchors; ++a) {
    // Corners are inclusive, hence the + 1: the first anchor runs from -12 to 11, which is 24
    // pixels.
    EXPECT_EQ(anchors[a][2] - anchors[a][0] + 1, sizes[a]);
    EXPECT_EQ(anchors[a][0], anchors[a][1]);
  }
  // Each evidence kernel sums to zero (flat input gives the bias alone) and its centre part to the gain.
  const auto w = mkmodel::WarmBlobNet::weights();
  // Entry 1 is the evidence layer and its first blob holds the three kernels one after another, 18
  // * 18 = 324 values each.
  const auto& ev = w[1].blobs[0].values;
  const int k2 = mkmodel::WarmBlobNet::kKernel * mkmodel::WarmBlobNet::kKernel;
  for (int a = 0; a < mkmodel::WarmBlobNet::kAnchors; ++a) {
    // Summing in double keeps the rounding of 324 additions well below the tolerance of 1e-6.
    double sum = 0, positive = 0;
    for (int i = 0; i < k2; ++i) {
      sum += ev[a * k2 + i];
      positive += std::max(0.f, ev[a * k2 + i]);
    }
    EXPECT_NEAR(sum, 0.0, 1e-6);
    EXPECT_NEAR(positive, mkmodel::WarmBlobNet::kGain, 1e-6);
  }
}

// Checks the writer for each format: repeatable archives with the right signature, folders with
// every entry intact, and the cases in which an existing or missing target must be replaced or
// refused.
TEST_F(Folder, ArchivesAreDeterministicAndHoldEveryEntry) {
  for (Format f : {Format::Zip, Format::Tar}) {
    std::string error;
    // The container is built anew for each archive, so both the build and the archiver have to be
    // repeatable; a time stamp in a header, for instance, could break the equality.
    const std::string a = mkmodel::archive_bytes(mkmodel::build(Variant::Single), f, &error);
    const std::string b = mkmodel::archive_bytes(mkmodel::build(Variant::Single), f, &error);
    ASSERT_FALSE(a.empty()) << error;
    EXPECT_EQ(a, b);
    if (f == Format::Zip) {
      // A zip archive with entries starts with a local file header, whose signature is these four
      // bytes.
      EXPECT_EQ(a.substr(0, 4), std::string("PK\x03\x04", 4));
    } else {
      // The tar format puts its magic at offset 257 of the first header block.
      EXPECT_EQ(a.substr(257, 5), "ustar");
    }
  }
  const std::string folder = write(Variant::SingleVymf, Format::Folder, "m");
  for (const auto& e : mkmodel::build(Variant::SingleVymf)) EXPECT_EQ(read_file(fs::path(folder) / e.name), e.bytes);
  // Rewriting replaces the earlier container folder; a folder that is no container is left alone.
  std::string error;
  EXPECT_TRUE(mkmodel::write_container(mkmodel::build(Variant::Single), Format::Folder, folder, &error));
  // extra.txt belongs to the VYMF variant written first, so its absence shows that the old folder
  // was replaced and not merged with the new one.
  EXPECT_FALSE(fs::exists(fs::path(folder) / "rpn/extra.txt"));
  fs::create_directories(dir / "other");
  std::ofstream(dir / "other/keep.txt") << "x";
  EXPECT_FALSE(mkmodel::write_container(mkmodel::build(Variant::Single), Format::Folder, (dir / "other").string(),
                                        &error));
  EXPECT_TRUE(fs::exists(dir / "other/keep.txt"));
  // The parent folder doesn't exist, and the writer must report failure instead of creating it.
  EXPECT_FALSE(mkmodel::write_container(mkmodel::build(Variant::Single), Format::Zip,
                                        (dir / "missing/x.zip").string(), &error));
}

#ifdef MKMODEL_HAVE_NXR

std::string uri_of(const std::string& path, Format f) { return f == Format::Folder ? "folder://" + path : path; }

// Global because the log callback receives no user pointer through which a test could hand it a
// buffer. Lines pile up across tests in one process, so a test that inspects them clears the list
// first.
std::vector<std::string> g_lines;
int capture(quorvex_log_meta_t, const char* format, va_list args) {
  char text[512];
  // Formats into a fixed buffer; a longer message is cut to 511 characters, and comparisons with
  // captured lines see the cut text.
  std::vsnprintf(text, sizeof(text), format, args);
  g_lines.push_back(text);
  return 0;
}

// Adds the backend environment to the scratch folder. The environment is set up after the folder
// and shut down before it is deleted, so the files outlive anything that may use them.
class Loaded : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    ASSERT_EQ(quorvex_env_init("mkmodel-test"), 0);
  }
  void TearDown() override {
    quorvex_env_deinit();
    Folder::TearDown();
  }
};

// Loads the nested variant from each format and reads entries through the inner archive: the part
// before the bar names the inner tar, the part after it the entry inside. The bytes must equal
// those of the plain single variant.
TEST_F(Loaded, EveryFormatLoadsAndReadsItsEntries) {
  for (Format f : {Format::Folder, Format::Zip, Format::Tar}) {
    const std::string path = write(Variant::Nested, f, "nested" + std::to_string(static_cast<int>(f)));
    quorvex_model_t* model = nullptr;
    ASSERT_EQ(quorvex_model_load(uri_of(path, f).c_str(), &model), 0);
    EXPECT_EQ(quorvex_model_version(model), 10000u);
    EXPECT_STREQ(quorvex_model_type(model), "drovak");
    const auto c = mkmodel::build(Variant::Single);
    for (const char* name : {"rpn/rel.prototxt", "rpn/model.bin"}) {
      const std::string expected = find(c, name)->bytes;
      const std::string nested = std::string("networks.tar|") + name;
      // Asks for the size first and allocates that much; the same size then goes in by pointer
      // with the buffer.
      std::string got(quorvex_model_file_size(model, nested.c_str()), '\0');
      uint64_t size = got.size();
      ASSERT_EQ(quorvex_model_get_file(model, nested.c_str(), got.data(), &size), 0) << nested;
      EXPECT_EQ(got, expected);
    }
    EXPECT_GT(quorvex_model_file_size(model, "parameters.json"), 0u);
    quorvex_model_unload(&model);
  }
}

// Captures the log during a load that must fail, then checks the return code, the untouched model
// pointer and the exact message.
TEST_F(Loaded, VersionPart100IsRefusedWithTheLoadersMessage) {
  const std::string path = write(Variant::VersionPart100, Format::Zip, "v100.zip");
  quorvex_log_callback_t previous = nullptr;
  quorvex_log_set_level(0);
  quorvex_log_set_callback(capture, &previous);
  g_lines.clear();
  quorvex_model_t* model = nullptr;
  EXPECT_EQ(quorvex_model_load(path.c_str(), &model), -8);
  // The previous callback is put back before the checks, so a failing one can't leave the capture
  // installed.
  quorvex_log_set_callback(previous, nullptr);
  EXPECT_EQ(model, nullptr);
  EXPECT_NE(std::find(g_lines.begin(), g_lines.end(),
                      "Invalid model version!\nVersion should be like major.minor.patch, each part of version "
                      "should in range of [0, 99].\n"),
            g_lines.end());
}

// Runs the proposal network of a container on a grey frame; the score map (anchors x h x w) comes back.
struct ScoreMap {
  int channels = 0, height = 0, width = 0;
  std::vector<float> values;
  // Channels are stored one after another, each row by row. In a map of height 129 and width 161,
  // at(1, 2, 3) reads index (129 + 2) * 161 + 3 = 21094. Indices aren't range-checked.
  float at(int c, int y, int x) const { return values[(static_cast<size_t>(c) * height + y) * width + x]; }
};

// Creates the network, sizes it to the frame, fills the input, runs it and copies the scores out.
// Each step joins the ok chain, so after the first failure the later backend steps are skipped
// while the release calls at the end still run. The model stays with the caller.
bool run_scores(quorvex_model_t* model, const std::string& net, const synthframes::Frame16& frame, ScoreMap* out) {
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, net.c_str(), nullptr);
  if (!nn) return false;
  quorvex_tensor_shape_t shape{};
  bool ok = quorvex_nn_tensor_info(nn, "data", &shape) == 0;
  // Extents 2 and 3 are height and width; they are set before the reshape, and the reshape comes
  // before prepare.
  shape.extents[2] = static_cast<uint64_t>(frame.height);
  shape.extents[3] = static_cast<uint64_t>(frame.width);
  ok = ok && quorvex_nn_reshape(nn, "data", &shape) == 0 && quorvex_nn_prepare(nn) == 0;
  quorvex_tensor_t* in = nullptr;
  quorvex_tensor_t* score = nullptr;
  ok = ok && quorvex_nn_get_tensor(nn, "data", &in) == 0;
  if (ok) {
    const auto grey = synthframes::to_grey8(frame);
    float* data = static_cast<float*>(in->data);
    // Grey levels go in unscaled, as the gain and bias are set for the range 0 to 255.
    for (size_t i = 0; i < grey.size(); ++i) data[i] = grey[i];
  }
  ok = ok && quorvex_nn_forward(nn) == 0 && quorvex_nn_get_tensor(nn, "score", &score) == 0;
  if (ok) {
    out->channels = static_cast<int>(score->shape.extents[1]);
    out->height = static_cast<int>(score->shape.extents[2]);
    out->width = static_cast<int>(score->shape.extents[3]);
    const float* s = static_cast<const float*>(score->data);
    // A copy is needed because the tensor and the network are released before the function
    // returns.
    out->values.assign(s, s + static_cast<size_t>(out->channels) * out->height * out->width);
  }
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&score);
  quorvex_nn_destroy(&nn);
  return ok;
}

// Runs one scene through three packagings of the same proposal network: plain, half precision and
// nested. The thresholds of 0.8 and 0.2 leave a clear gap between the face and all else, so the
// loss of precision in the half floats has to stay harmless.
TEST_F(Loaded, ProposalNetworkScoresAWarmBlobAboveEverythingElse) {
  synthframes::Scene scene;
  scene.seed = 7;
  // A 36 px face, a thin warm bar and a hot cup, apart from each other.
  scene.objects.push_back({synthframes::ObjectKind::Face, {100, 100, 36, 40}, 35000});
  scene.objects.push_back({synthframes::ObjectKind::Bar, {200, 40, 120, 6}, 35000});
  scene.objects.push_back({synthframes::ObjectKind::Cup, {300, 200, 10, 14}, 60000});
  const auto frame = synthframes::render(scene);
  const auto anchors = mkmodel::WarmBlobNet::anchors();
  const int stride = mkmodel::WarmBlobNet::kStride;
  for (Variant v : {Variant::Single, Variant::SingleVymf, Variant::Nested}) {
    const std::string path = write(v, Format::Tar, "net" + std::to_string(static_cast<int>(v)) + ".tar");
    quorvex_model_t* model = nullptr;
    ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
    ScoreMap map;
    ASSERT_TRUE(run_scores(model, v == Variant::Nested ? "networks.tar|rpn" : "rpn", frame, &map));
    quorvex_model_unload(&model);
    // The map's channel number indexes the anchor list, which has three entries without the bar
    // anchor.
    ASSERT_EQ(map.channels, 3);
    // The best cell: its anchor box must cover the face with IoU of at least 0.5; nothing else passes 0.5.
    float best = -1;
    synthframes::Box best_box;
    float elsewhere = 0;
    for (int c = 0; c < map.channels; ++c) {
      for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
          const float s = map.at(c, y, x);
          // Moves the anchor by the grid position times the stride. The 36 px anchor starts at
          // -20, so x = 30 and y = 30 give {100, 100, 36, 36}, an IoU of 1296 / 1440 = 0.9 with
          // the face.
          const synthframes::Box box{static_cast<int>(anchors[c][0]) + x * stride,
                                     static_cast<int>(anchors[c][1]) + y * stride,
                                     static_cast<int>(anchors[c][2] - anchors[c][0] + 1),
                                     static_cast<int>(anchors[c][3] - anchors[c][1] + 1)};
          if (s > best) {
            best = s;
            best_box = box;
          }
          // Boxes that overlap the face only in part are left out, since scores fall off gradually
          // around it and may be fairly high there.
          if (synthframes::iou(box, scene.objects[0].box) == 0.0) elsewhere = std::max(elsewhere, s);
        }
      }
    }
    EXPECT_GT(best, 0.8f) << static_cast<int>(v);
    EXPECT_GE(synthframes::iou(best_box, scene.objects[0].box), 0.5) << static_cast<int>(v);
    EXPECT_LT(elsewhere, 0.2f) << static_cast<int>(v);
  }
}

// Both containers load, because the flaw lies in the network and not in the archive. The failure
// may come at creation or at prepare; the test accepts either.
TEST_F(Loaded, BrokenNetworksAreNotCreated) {
  quorvex_log_callback_t previous = nullptr;
  // Capturing keeps the expected error messages out of the test output; the collected lines aren't
  // examined here.
  quorvex_log_set_callback(capture, &previous);
  for (Variant v : {Variant::WeightCountOffByOne, Variant::UnknownLayerType}) {
    const std::string path = write(v, Format::Zip, "broken" + std::to_string(static_cast<int>(v)) + ".zip");
    quorvex_model_t* model = nullptr;
    ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
    quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "rpn", nullptr);
    const bool usable = nn && quorvex_nn_prepare(nn) == 0;
    EXPECT_FALSE(usable) << static_cast<int>(v);
    quorvex_nn_destroy(&nn);
    quorvex_model_unload(&model);
  }
  quorvex_log_set_callback(previous, nullptr);
}

#endif

#ifdef MKMODEL_HAVE_NXR

// false_cells counts map cells over all anchors, so one false blob can add several.
// worst_background is the highest score among boxes that touch no face, and gives a failing run
// its context.
struct SceneResult {
  int faces = 0, found = 0, false_cells = 0;
  float worst_background = 0;
};

// Every face needs a cell of at least 0.5 whose anchor box overlaps it with IoU 0.5 or more; a cell of 0.5 or
// more that touches no face is a false alarm.
SceneResult judge(const ScoreMap& map, const synthframes::Frame16& frame) {
  const auto anchors = mkmodel::WarmBlobNet::anchors();
  const int stride = mkmodel::WarmBlobNet::kStride;
  SceneResult r;
  const auto faces = frame.faces();
  r.faces = static_cast<int>(faces.size());
  std::vector<bool> found(faces.size(), false);
  for (int c = 0; c < map.channels; ++c) {
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        const float s = map.at(c, y, x);
        const synthframes::Box box{static_cast<int>(anchors[c][0]) + x * stride,
                                   static_cast<int>(anchors[c][1]) + y * stride,
                                   static_cast<int>(anchors[c][2] - anchors[c][0] + 1),
                                   static_cast<int>(anchors[c][3] - anchors[c][1] + 1)};
        bool touches = false;
        for (size_t i = 0; i < faces.size(); ++i) {
          const double o = synthframes::iou(box, faces[i]);
          touches = touches || o > 0.0;
          // Several cells and anchors may hit the same face; a flag per face counts it once. A
          // single box can also mark two faces if it overlaps both enough.
          if (s >= 0.5f && o >= 0.5) found[i] = true;
        }
        if (!touches) {
          // A box that touches a face without reaching IoU 0.5 counts neither as a find nor as a
          // false alarm.
          r.worst_background = std::max(r.worst_background, s);
          if (s >= 0.5f) ++r.false_cells;
        }
      }
    }
  }
  r.found = static_cast<int>(std::count(found.begin(), found.end(), true));
  return r;
}

// Scores eight generated scenes that mix faces with a body, a cup and a bar, then one scene
// without faces. A fixed seed per scene lets a failure be repeated from the printed number.
TEST_F(Loaded, EveryFaceOfRandomScenesHasAGoodCellAndDistractorsHaveNone) {
  const std::string path = write(Variant::Single, Format::Zip, "single.zip");
  quorvex_model_t* model = nullptr;
  ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    synthframes::SceneSpec spec;
    spec.seed = seed;
    spec.faces = 3;
    spec.body = spec.cup = spec.bar = true;
    // Even seeds switch to a larger frame with five faces. The model is loaded once, but
    // run_scores creates a new network per frame, so the size may change between scenes.
    if (seed % 2 == 0) {
      spec.width = 640;
      spec.height = 512;
      spec.faces = 5;
    }
    const auto frame = synthframes::generate(spec);
    ScoreMap map;
    ASSERT_TRUE(run_scores(model, "rpn", frame, &map));
    const SceneResult r = judge(map, frame);
    EXPECT_EQ(r.found, r.faces) << "seed " << seed;
    EXPECT_EQ(r.false_cells, 0) << "seed " << seed << " worst " << r.worst_background;
  }
  // A cold frame: nothing.
  synthframes::SceneSpec cold;
  cold.faces = 0;
  const auto frame = synthframes::generate(cold);
  ScoreMap map;
  ASSERT_TRUE(run_scores(model, "rpn", frame, &map));
  // Flat areas score sigmoid(-9), about 0.0001. Reaching 0.05 would take a centre about 60 grey
  // levels above its ring.
  EXPECT_LT(*std::max_element(map.values.begin(), map.values.end()), 0.05f);
  quorvex_model_unload(&model);
}

#endif

#ifdef MKMODEL_HAVE_NXR

// The filter's input for a box: the box grown by a quarter on each side, clamped to the frame, scaled (nearest
// neighbour) so that its longer side is 48, top-left in a 48 x 48 plane of zeros.
std::vector<float> filter_crop(const synthframes::Frame16& frame, const synthframes::Box& b) {
  const auto grey = synthframes::to_grey8(frame);
  // The casts drop the fraction. The face box {100, 100, 36, 45} becomes 91 to 145 across and 88
  // to 156 down, thus w = 54 and h = 68.
  const int x1 = std::max(0, static_cast<int>(b.x - 0.25f * b.width));
  const int y1 = std::max(0, static_cast<int>(b.y - 0.25f * b.height));
  const int x2 = std::min(frame.width - 1, static_cast<int>(b.x + b.width + 0.25f * b.width));
  const int y2 = std::min(frame.height - 1, static_cast<int>(b.y + b.height + 0.25f * b.height));
  const int w = x2 - x1, h = y2 - y1;
  // Needs w above zero, so the grown box must have some width left after clamping.
  const float q = static_cast<float>(h) / static_cast<float>(w);
  // With h = 68 and w = 54, 48 * q is about 60, so the height takes all 48 rows and the width
  // becomes 48 * 54 / 68, rounded to 38. Columns 38 to 47 stay zero.
  const int tw = 48 > 48 * q ? 48 : static_cast<int>(std::lround(48 / q));
  const int th = 48 > 48 * q ? static_cast<int>(std::lround(48 * q)) : 48;
  std::vector<float> out(48 * 48, 0.f);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      out[y * 48 + x] = grey[static_cast<size_t>(y1 + y * h / th) * frame.width + (x1 + x * w / tw)];
  return out;
}

// Sends four crops through the filter network in one batch: two faces, the whole bar, and a 40 px
// piece of the bar whose box is less elongated, so that the shape of the crop alone doesn't give
// the answer away.
TEST_F(Loaded, FilterNetworkKeepsACompactBlobAndDropsAWarmBar) {
  synthframes::Scene scene;
  scene.seed = 3;
  scene.objects.push_back({synthframes::ObjectKind::Face, {100, 100, 36, 45}, 34500});
  scene.objects.push_back({synthframes::ObjectKind::Face, {250, 150, 24, 30}, 35500});
  scene.objects.push_back({synthframes::ObjectKind::Bar, {200, 40, 120, 6}, 35000});
  const auto frame = synthframes::render(scene);
  const std::vector<synthframes::Box> boxes = {scene.objects[0].box, scene.objects[1].box, {200, 38, 120, 10},
                                               {230, 36, 40, 14}};
  const std::string path = write(Variant::Filter, Format::Zip, "filter.zip");
  quorvex_model_t* model = nullptr;
  ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "filter", nullptr);
  ASSERT_NE(nn, nullptr);
  quorvex_tensor_shape_t shape{};
  ASSERT_EQ(quorvex_nn_tensor_info(nn, "data", &shape), 0);
  // filter_crop makes planes of 48 x 48, and the copy below relies on the network taking the same
  // size.
  EXPECT_EQ(shape.extents[2], 48u);
  // The first extent is the batch size, one plane per box; it has to be set before prepare and
  // before the input is filled.
  shape.extents[0] = boxes.size();
  ASSERT_EQ(quorvex_nn_reshape(nn, "data", &shape), 0);
  ASSERT_EQ(quorvex_nn_prepare(nn), 0);
  quorvex_tensor_t* in = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "data", &in), 0);
  for (size_t k = 0; k < boxes.size(); ++k) {
    const auto crop = filter_crop(frame, boxes[k]);
    std::copy(crop.begin(), crop.end(), static_cast<float*>(in->data) + k * 48 * 48);
  }
  ASSERT_EQ(quorvex_nn_forward(nn), 0);
  quorvex_tensor_t* score = nullptr;
  ASSERT_EQ(quorvex_nn_get_tensor(nn, "score", &score), 0);
  ASSERT_EQ(score->shape.extents[0], boxes.size());
  const float* s = static_cast<const float*>(score->data);
  // Each box has two scores, so the second of box k is at 2 * k + 1: indices 1 and 3 are the
  // faces, 5 and 7 the two bar crops.
  EXPECT_GT(s[1], 0.9f);
  EXPECT_LT(s[1], 1.0f);  // the detector takes confidences strictly below 1
  EXPECT_GT(s[3], 0.9f);
  EXPECT_LT(s[3], 1.0f);
  EXPECT_LT(s[5], 0.1f);
  EXPECT_LT(s[7], 0.1f);
  // The two class scores must form a probability pair for every box.
  for (size_t k = 0; k < boxes.size(); ++k) EXPECT_NEAR(s[2 * k] + s[2 * k + 1], 1.f, 1e-5);
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&score);
  quorvex_nn_destroy(&nn);
  quorvex_model_unload(&model);
}

#endif

#ifdef MKMODEL_HAVE_NXR

// Runs a two-stage container's rpn on the frame and its det on the given boxes {x1, y1, x2, y2}; the blob
// class scores come back in box order.
std::vector<float> second_stage_scores(quorvex_model_t* model, const synthframes::Frame16& frame,
                                       const std::vector<std::array<float, 4>>& boxes) {
  // Stays empty if any step fails, which the caller notices by comparing its size with the number
  // of boxes.
  std::vector<float> out;
  quorvex_nn_t* rpn = quorvex_nn_create("quorvex_nxr", model, "rpn", nullptr);
  quorvex_nn_t* det = quorvex_nn_create("quorvex_nxr", model, "det", nullptr);
  quorvex_tensor_t *in = nullptr, *cool = nullptr, *features = nullptr, *rois = nullptr, *score = nullptr;
  quorvex_tensor_shape_t shape{};
  // The warmth map is requested as an output before the network is prepared, since it is read back
  // after the forward pass.
  bool ok = rpn && det && quorvex_nn_extend_output(rpn, "warmth") == 0 &&
            quorvex_nn_tensor_info(rpn, "data", &shape) == 0;
  shape.extents[2] = static_cast<uint64_t>(frame.height);
  shape.extents[3] = static_cast<uint64_t>(frame.width);
  ok = ok && quorvex_nn_reshape(rpn, "data", &shape) == 0 && quorvex_nn_prepare(rpn) == 0 &&
       quorvex_nn_get_tensor(rpn, "data", &in) == 0;
  if (ok) {
    const auto grey = synthframes::to_grey8(frame);
    for (size_t i = 0; i < grey.size(); ++i) static_cast<float*>(in->data)[i] = grey[i];
  }
  // The first network has to run before the second can be sized, because det takes its data shape
  // from the warmth map just produced.
  ok = ok && quorvex_nn_forward(rpn) == 0 && quorvex_nn_get_tensor(rpn, "warmth", &cool) == 0 &&
       quorvex_nn_reshape(det, "data", &cool->shape) == 0;
  quorvex_tensor_shape_t roi_shape{};
  ok = ok && quorvex_nn_tensor_info(det, "roi", &roi_shape) == 0;
  roi_shape.extents[0] = boxes.size();
  ok = ok && quorvex_nn_reshape(det, "roi", &roi_shape) == 0 && quorvex_nn_prepare(det) == 0 &&
       quorvex_nn_get_tensor(det, "data", &features) == 0 && quorvex_nn_get_tensor(det, "roi", &rois) == 0;
  if (ok) {
    // The networks don't share memory here, so the map is copied. The counts agree because det was
    // reshaped to this very shape.
    std::memcpy(features->data, cool->data, quorvex_tensor_count(&cool->shape) * sizeof(float));
    float* r = static_cast<float*>(rois->data);
    for (size_t k = 0; k < boxes.size(); ++k) {
      // Each roi row has five numbers: the index of the image in the batch, 0 for the single
      // frame, then the four corners in frame pixels.
      r[5 * k] = 0.f;
      for (int j = 0; j < 4; ++j) r[5 * k + 1 + j] = boxes[k][j];
    }
  }
  ok = ok && quorvex_nn_forward(det) == 0 && quorvex_nn_get_tensor(det, "score", &score) == 0;
  if (ok) {
    EXPECT_EQ(score->shape.extents[1], 2u);
    // Of the two class scores per box, the second belongs to the blob class.
    for (size_t k = 0; k < boxes.size(); ++k) out.push_back(static_cast<const float*>(score->data)[2 * k + 1]);
  }
  for (quorvex_tensor_t** t : {&in, &cool, &features, &rois, &score}) quorvex_tensor_free(t);
  quorvex_nn_destroy(&det);
  quorvex_nn_destroy(&rpn);
  return out;
}

// The detection network on its own: proposals over a face score high; flat background, and face-sized
// proposals over a thin bar, a small hot cup or the edge of a face, score low.
TEST_F(Loaded, DetectionNetworkScoresProposalsWarmerThanTheirSurroundings) {
  synthframes::Scene scene;
  scene.seed = 5;
  scene.objects.push_back({synthframes::ObjectKind::Face, {100, 100, 36, 45}, 35000});
  scene.objects.push_back({synthframes::ObjectKind::Face, {40, 200, 24, 28}, 34500});
  scene.objects.push_back({synthframes::ObjectKind::Bar, {200, 40, 120, 6}, 35000});
  scene.objects.push_back({synthframes::ObjectKind::Cup, {300, 200, 10, 14}, 60000});
  const auto frame = synthframes::render(scene);
  struct Case {
    const char* label;
    std::array<float, 4> box;
    bool high;
  };
  // The face cases are squares of 36 and 24 px inside the faces. In the low cases the warm part is
  // small: the bar fills 6 of 36 rows, the cup 140 of 1296 pixels, and the last box shares 16 x 25
  // of its 48 x 48 pixels with the face.
  const Case cases[] = {
      {"face", {100, 104, 135, 139}, true},      {"small face", {40, 202, 63, 225}, true},
      {"background", {20, 20, 55, 55}, false},   {"over the bar", {240, 25, 275, 60}, false},
      {"over the cup", {290, 190, 325, 225}, false}, {"face edge", {120, 120, 167, 167}, false},
  };
  // The compressed variant must pass the same limits, which shows that its weights work inside the
  // backend and not just in the decoder test.
  for (Variant v : {Variant::TwoStage, Variant::TwoStageCompressed}) {
    const std::string path = write(v, Format::Zip, "two" + std::to_string(static_cast<int>(v)) + ".zip");
    quorvex_model_t* model = nullptr;
    ASSERT_EQ(quorvex_model_load(path.c_str(), &model), 0);
    std::vector<std::array<float, 4>> boxes;
    for (const Case& c : cases) boxes.push_back(c.box);
    const auto scores = second_stage_scores(model, frame, boxes);
    quorvex_model_unload(&model);
    ASSERT_EQ(scores.size(), boxes.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (cases[k].high)
        EXPECT_GT(scores[k], 0.9f) << cases[k].label;
      else
        EXPECT_LT(scores[k], 0.1f) << cases[k].label;
    }
  }
}

#endif

}  // namespace
