// The facade's convert, resize and crop against OpenCV called directly on the same images (the same memory
// and strides), in one run; the closing table gives facade time / OpenCV time per pair.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "vistra.h"

namespace {

struct Image {
  vistra_image_t* image = nullptr;
  Image(int32_t w, int32_t h, int32_t type) {
    vistra_image_allocate(w, h, 0, type, &image);
    // Types 1 to 3 have chroma rows below the luma rows, half as many again: a height of 720 gives
    // 720 * 3 / 2 = 1080 rows to fill.
    const int64_t rows = type >= 1 && type <= 3 ? h * 3 / 2 : h;
    // Runs over whole strides, padding included. 131 is odd, so 256 bytes in a row within a
    // 512-byte block all differ, and i >> 9 moves the pattern on by one per block: byte 0 is 0,
    // byte 512 is 1.
    for (int64_t i = 0; i < rows * image->stride; ++i) image->data[i] = uint8_t(i * 131 + (i >> 9));
  }
  ~Image() { vistra_image_release(image); }
  // A view of the same memory: `rows` rows (1.5 times the height for the 4:2:0 layouts).
  cv::Mat mat(int cv_type, int rows = 0) const {
    // The Mat borrows the memory and neither copies nor frees it, so it must not outlive this
    // Image. With rows 0 an NV12 image shows its luma plane alone.
    return cv::Mat(rows ? rows : image->height, image->width, cv_type, image->data, size_t(image->stride));
  }
};

struct Pair {
  int32_t sw, sh, st;  // source
  int32_t dw, dh, dt;  // destination
};

// ---- convert
const Pair kConvert[] = {
    {1280, 720, VISTRA_PIXEL_BGR, 1280, 720, VISTRA_PIXEL_GREY},
    {1280, 720, VISTRA_PIXEL_NV12, 1280, 720, VISTRA_PIXEL_BGR},
    {640, 480, VISTRA_PIXEL_BGRA, 640, 480, VISTRA_PIXEL_BGR},
    {384, 288, VISTRA_PIXEL_BGR, 384, 288, VISTRA_PIXEL_GREY},
};

void BM_Convert_Vistra(benchmark::State& s) {
  const Pair& p = kConvert[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  for (auto _ : s) benchmark::DoNotOptimize(vistra_image_color_convert(src.image, dst.image));
}

// Branches on the row index of kConvert, not on the formats: rows 0 and 3 are BGR to grey, row 1
// is NV12 to BGR, and row 2 falls to the default. Reordering the table means changing the cases
// here.
void BM_Convert_OpenCV(benchmark::State& s) {
  const Pair& p = kConvert[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  for (auto _ : s) {
    switch (s.range(0)) {
      case 0:
      case 3: {
        // The header already has the size and type cvtColor produces, so the result lands in dst's
        // memory. With any other size or type OpenCV would allocate a buffer of its own and leave
        // dst untouched.
        cv::Mat out = dst.mat(CV_8UC1);
        cv::cvtColor(src.mat(CV_8UC3), out, cv::COLOR_BGR2GRAY);
        break;
      }
      case 1: {
        // Two planes at their own addresses, as the image layout has them.
        cv::Mat y = src.mat(CV_8UC1);
        // The chroma plane starts p.sh strides in, with half the rows and columns and two bytes
        // per element. For 1280 x 720 that is 360 rows of 640 pairs, again 1280 bytes a row, so
        // the luma stride serves it too.
        cv::Mat uv(p.sh / 2, p.sw / 2, CV_8UC2, src.image->data + int64_t(src.image->stride) * p.sh,
                   size_t(src.image->stride));
        cv::Mat out = dst.mat(CV_8UC3);
        cv::cvtColorTwoPlane(y, uv, out, cv::COLOR_YUV2BGR_NV12);
        break;
      }
      default: {
        cv::Mat out = dst.mat(CV_8UC3);
        cv::cvtColor(src.mat(CV_8UC4), out, cv::COLOR_BGRA2BGR);
      }
    }
    benchmark::DoNotOptimize(dst.image->data);
  }
}

// ---- resize (bilinear)
const Pair kResize[] = {
    {1280, 720, VISTRA_PIXEL_BGR, 640, 360, VISTRA_PIXEL_BGR},
    {1920, 1080, VISTRA_PIXEL_GREY, 100, 100, VISTRA_PIXEL_GREY},
    {384, 288, VISTRA_PIXEL_GREY, 640, 512, VISTRA_PIXEL_GREY},
    {640, 512, VISTRA_PIXEL_BGR, 320, 256, VISTRA_PIXEL_BGR},
};

int cv_type_of(int32_t t) { return t == VISTRA_PIXEL_BGR ? CV_8UC3 : t == VISTRA_PIXEL_BGRA ? CV_8UC4 : CV_8UC1; }

void BM_Resize_Vistra(benchmark::State& s) {
  const Pair& p = kResize[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  for (auto _ : s) benchmark::DoNotOptimize(vistra_image_resize(src.image, dst.image));
}

void BM_Resize_OpenCV(benchmark::State& s) {
  const Pair& p = kResize[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  for (auto _ : s) {
    cv::Mat out = dst.mat(cv_type_of(p.dt));
    // With both factors 0 the scale comes from the two sizes: 1920 x 1080 to 100 x 100 shrinks
    // 19.2 times across and 10.8 times down.
    cv::resize(src.mat(cv_type_of(p.st)), out, out.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(dst.image->data);
  }
}

// ---- crop (a region copied into its own image)
const Pair kCrop[] = {
    {1280, 720, VISTRA_PIXEL_BGR, 640, 480, VISTRA_PIXEL_BGR},
    {640, 512, VISTRA_PIXEL_GREY, 96, 128, VISTRA_PIXEL_GREY},
    {1920, 1080, VISTRA_PIXEL_BGRA, 800, 600, VISTRA_PIXEL_BGRA},
};
// The offset plus the crop size must stay inside the source for each row of kCrop; the first ends
// at 34 + 640 = 674 of 1280 and 20 + 480 = 500 of 720.
constexpr int32_t kCropLeft = 34, kCropTop = 20;

void BM_Crop_Vistra(benchmark::State& s) {
  const Pair& p = kCrop[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  const vistra_rect_t r{kCropLeft, kCropTop, kCropLeft + p.dw, kCropTop + p.dh};
  for (auto _ : s) benchmark::DoNotOptimize(vistra_image_crop(src.image, &r, dst.image));
}

void BM_Crop_OpenCV(benchmark::State& s) {
  const Pair& p = kCrop[s.range(0)];
  Image src(p.sw, p.sh, p.st), dst(p.dw, p.dh, p.dt);
  for (auto _ : s) {
    cv::Mat out = dst.mat(cv_type_of(p.dt));
    // Selecting the region only makes a header into the source; copyTo moves the pixels, straight
    // into dst because out already matches in size and type.
    src.mat(cv_type_of(p.st))(cv::Rect(kCropLeft, kCropTop, p.dw, p.dh)).copyTo(out);
    benchmark::DoNotOptimize(dst.image->data);
  }
}

// Indexed by operation, then by table row, so the order must follow kConvert, kResize and kCrop.
// The empty last name ends the closing table's loop after three crop cases.
const char* const kCaseNames[3][4] = {
    {"BGR->GREY 1280x720", "NV12->BGR 1280x720", "BGRA->BGR 640x480", "BGR->GREY 384x288"},
    {"BGR 1280x720->640x360", "GREY 1920x1080->100x100", "GREY 384x288->640x512", "BGR 640x512->320x256"},
    {"BGR 640x480 of 1280x720", "GREY 96x128 of 640x512", "BGRA 800x600 of 1920x1080", ""},
};

// Keeps every run's time per iteration by name, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the case.
    for (const Run& r : runs) {
      // The first repetition is stored and later ones are passed over, until the median overwrites
      // it. Keys look like "BM_Convert_Vistra/0", which is what the closing table searches for.
      if (r.run_type == Run::RT_Iteration && !times.count(r.run_name.function_name + "/" + r.run_name.args))
        times[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Each facade case runs right beside its OpenCV peer, so that load on a shared machine hits both alike.
  using Fn = void (*)(benchmark::State&);
  // The op text becomes part of the registered name and must match its entry in names below, or
  // the lookup finds nothing. Arguments run from 0 to cases - 1 and index the operation's table.
  const struct {
    const char* op;
    Fn facade, peer;
    int cases;
  } ops[] = {{"Convert", BM_Convert_Vistra, BM_Convert_OpenCV, 4},
             {"Resize", BM_Resize_Vistra, BM_Resize_OpenCV, 4},
             {"Crop", BM_Crop_Vistra, BM_Crop_OpenCV, 3}};
  for (const auto& o : ops)
    for (int i = 0; i < o.cases; ++i) {
      benchmark::RegisterBenchmark((std::string("BM_") + o.op + "_Vistra").c_str(), o.facade)->Arg(i)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string("BM_") + o.op + "_OpenCV").c_str(), o.peer)->Arg(i)->Unit(benchmark::kMicrosecond);
    }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\n%-10s %-28s %14s %14s %8s\n", "operation", "case", "facade cpu us", "OpenCV cpu us", "ratio");
  const char* const names[3] = {"Convert", "Resize", "Crop"};
  for (int op = 0; op < 3; ++op)
    for (int i = 0; i < 4 && kCaseNames[op][i][0]; ++i) {
      const std::string suffix = "/" + std::to_string(i);
      const auto a = reporter.times.find(std::string("BM_") + names[op] + "_Vistra" + suffix);
      const auto b = reporter.times.find(std::string("BM_") + names[op] + "_OpenCV" + suffix);
      // A command-line filter can leave a case without a stored time, so a line is printed only
      // when both sides ran.
      if (a == reporter.times.end() || b == reporter.times.end()) continue;
      printf("%-10s %-28s %14.2f %14.2f %8.3f\n", names[op], kCaseNames[op][i], a->second, b->second,
             a->second / b->second);
    }
  benchmark::Shutdown();
  return 0;
}
