// Test helpers of the file formats: DDT images built by hand in the linear coding (raw v stands for
// 8 v - 50000 m°C), a channel holding such a frame, temporary folders and a JPEG marker walk of our own.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PyrosightSDK.h"

namespace filestest {

template <typename T>
void put(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(b.data() + off, &v, sizeof v);
}
template <typename T>
T get(const std::vector<uint8_t>& b, size_t off) {
  T v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

inline uint16_t rawOf(int32_t milli) { return uint16_t((milli + 50000) / 8); }

// A scene with a warm ellipse (36.5 °C) and a gradient background (20..30 °C).
inline std::vector<uint16_t> scene(int w, int h) {
  std::vector<uint16_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x - w / 2.0) / (w / 6.0), dy = (y - h / 2.0) / (h / 4.0);
      const int32_t t = dx * dx + dy * dy < 1 ? 36500 : 20000 + 10000 * x / w;
      px[size_t(y) * w + x] = rawOf(t);
    }
  return px;
}

inline std::vector<uint8_t> makeDdt(uint32_t w, uint32_t h, const std::vector<uint16_t>& px,
                                    uint32_t version = 0x10002) {
  std::vector<uint8_t> b(884 + px.size() * 2, 0);
  put<uint32_t>(b, 0, 884);
  put<uint32_t>(b, 4, version);
  put<uint32_t>(b, 8, w);
  put<uint32_t>(b, 12, h);
  put<int32_t>(b, 16, 8);
  put<int32_t>(b, 20, -50000);
  put<int32_t>(b, 24, 30000);
  put<int32_t>(b, 28, 31000);
  std::memcpy(b.data() + 80, "filecam", 7);
  std::memcpy(b.data() + 48, "T384", 4);
  put<int64_t>(b, 112, 1700000000);
  put<int32_t>(b, 700, 3);        // palette
  put<float>(b, 708, 0.95f);      // emissivity
  put<float>(b, 712, 21.0f);      // ambient
  put<float>(b, 716, 0.99f);
  put<float>(b, 720, 1.0f);
  put<float>(b, 724, 2.0f);       // distance
  put<int32_t>(b, 748, 6);        // smallest span
  put<int32_t>(b, 868, 7);
  std::memcpy(b.data() + 884, px.data(), px.size() * 2);
  return b;
}

// A fresh channel holding the frame of `image`.
inline void loadInto(uint32_t channel, const std::vector<uint8_t>& image) {
  BRX_DelChannel(channel);
  ASSERT_EQ(BRX_NewChannel(channel), 1);
  const uint32_t w = get<uint32_t>(image, 8), h = get<uint32_t>(image, 12);
  OutputPara para{int32_t(w), int32_t(h), int32_t(w), int32_t(h), 16, int32_t(h)};
  ASSERT_EQ(BRX_LoadBufferedDDT(channel, &para, image.data(), int32_t(image.size()), nullptr, 0), 1)
      << std::hex << BRX_GetLastError();
}

inline std::vector<int32_t> temperatures(uint32_t channel, size_t n) {
  std::vector<int32_t> t(n);
  EXPECT_EQ(BRX_GetTemperatureData(channel, t.data(), int32_t(n * 4), 0), 1);
  return t;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/brxfilesXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  std::wstring wide(const char* name) const {
    const std::string f = file(name);
    return std::wstring(f.begin(), f.end());
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    std::string cmd = "ls -A '" + path_ + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, p)) out.emplace_back(line, strcspn(line, "\n"));
      pclose(p);
    }
    return out;
  }

 private:
  std::string path_;
};

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The start-of-frame segment of a JPEG stream, found by walking its markers.
struct FrameMarker {
  int marker = 0;  // 0xC0.. 0xCF
  int precision = 0, height = 0, width = 0, components = 0;
};
inline FrameMarker findFrameMarker(const uint8_t* p, size_t n) {
  FrameMarker f;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return f;
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return f;
    const int m = p[i + 1];
    const size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 10 > n) return f;
      f.marker = m;
      f.precision = p[i + 4];
      f.height = p[i + 5] << 8 | p[i + 6];
      f.width = p[i + 7] << 8 | p[i + 8];
      f.components = p[i + 9];
      return f;
    }
    i += 2 + len;
  }
  return f;
}

}  // namespace filestest
