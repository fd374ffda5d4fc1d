/*
 * Checks the tensor descriptor, its quantisation and half-precision arithmetic, the CPU memory
 * block behind a tensor and the status errors. A tensor gets its data type and shape first and its
 * storage afterwards, either an owned CPUMemory or a raw pointer, and this choice decides whether
 * data can be written through it. Expected numbers are mostly worked out by hand, so a change in
 * rounding or padding shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/cpumemory.h"

using namespace hpc::nxrwrapper;

TEST(Tensor, FourDimensionalShapeGivesCountsStridesAndPaddedSize) {
  Tensor t("t");
  t.desc().dataType = kFloat32;
  // Dimensions go from the innermost outwards, so the strides are 1, 5, 5 * 4 = 20 and 20 * 3 =
  // 60. The count is 120 and floats take 480 bytes. The padded count rounds the third dimension,
  // the channels, up from 3 to 4: 5 * 4 * 4 * 2 = 160.
  ASSERT_EQ(t.setShape(5, 4, 3, 2), 0);
  EXPECT_EQ(t.count(), 120u);
  EXPECT_EQ(t.byteSize(), 480u);
  EXPECT_EQ(t.desc().paddedCount, 160u);
  const uint64_t strides[4] = {1, 5, 20, 60};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.desc().strides[i], strides[i]);
  EXPECT_EQ(t.desc().layout, 2);
  // Bad arguments come back as status codes: 6 for a null descriptor and 9 for a rank of 7. The
  // strides array merely serves as a list of dimensions in both calls.
  EXPECT_EQ(setDescShape(nullptr, 4, strides, kFloat32), 6);
  EXPECT_EQ(t.setShapeTyped(kFloat32, 7, strides), 9);
}

// The shape is taken over while scale and zero point of the destination stay, so copying a shape
// cannot change how existing quantised values are read.
TEST(Tensor, CopyShapeKeepsTheDestinationsQuantisation) {
  Tensor a("a"), b("b");
  a.desc().dataType = kFloat32;
  a.setShape(2, 3, 4, 5);
  a.setQuantization(9.f, 1.f, 2.f, 3);
  b.setQuantization(0.5f, -1.f, 1.f, 7);
  b.copyShape(a);
  EXPECT_EQ(b.count(), 120u);
  EXPECT_FLOAT_EQ(b.desc().scale, 0.5f);
  EXPECT_EQ(b.desc().zeroPoint, 7);
}

TEST(Tensor, QuantisationFromRange) {
  Tensor t("q");
  // The step 4 / 255 puts zero at 63.75, which is rounded to 64. The upper end 3 then needs 3 /
  // (255 - 64) = 0.0157068 per step, which moves the lower end to -64 * 0.0157068 = -1.0052356 and
  // the width to 4.0052356.
  t.setQuantizationFromRange(-1.f, 3.f, true);
  EXPECT_NEAR(t.desc().rangeMin, -1.0052356f, 1e-5);
  EXPECT_NEAR(t.desc().rangeMax - t.desc().rangeMin, 4.0052356f, 1e-5);
  EXPECT_EQ(t.desc().zeroPoint, 64);
  // With the flag set, a range that lies above zero is stretched down to 0, which gives 0 to 2 and
  // zero point 0.
  t.setQuantizationFromRange(0.5f, 2.f, true);
  EXPECT_EQ(t.desc().rangeMin, 0.f);
  EXPECT_EQ(t.desc().rangeMax, 2.f);
  EXPECT_EQ(t.desc().zeroPoint, 0);
  // Without the flag the range stays as it is: the scale is 1.5 / 255 = 0.0058824, and -0.5 /
  // 0.0058824 = -85 is 171 modulo 256.
  t.setQuantizationFromRange(0.5f, 2.f, false);
  EXPECT_NEAR(t.desc().scale, 0.0058824f, 1e-6);
  EXPECT_EQ(t.desc().zeroPoint, 171);
  // The range follows from step and zero point: -10 * 0.5 = -5 and (255 - 10) * 0.5 = 122.5.
  t.setQuantizationFromStep(0.5f, 10);
  EXPECT_FLOAT_EQ(t.desc().rangeMin, -5.f);
  EXPECT_FLOAT_EQ(t.desc().rangeMax, 122.5f);
}

// Covers the ends of the format as well: 2^-24 is the smallest subnormal, 65504 the largest finite
// value, and anything far above it becomes infinity, 0x7c00. Near 1 neighbouring values are 2^-10
// apart, so an odd multiple of 2^-11 is a tie.
TEST(Tensor, HalfConversionRoundTripsAndRoundsToNearestEven) {
  EXPECT_EQ(halfToFloat(0x3c00), 1.f);
  EXPECT_EQ(halfToFloat(0xc000), -2.f);
  EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.f, -24));
  EXPECT_EQ(floatToHalf(1.f), 0x3c00);
  EXPECT_EQ(floatToHalf(std::ldexp(1.f, -24)), 0x0001);
  EXPECT_EQ(floatToHalf(65504.f), 0x7bff);
  EXPECT_EQ(floatToHalf(1e6f), 0x7c00);
  EXPECT_EQ(floatToHalf(1.f + std::ldexp(1.f, -11)), 0x3c00);            // halfway, even stays
  EXPECT_EQ(floatToHalf(1.f + 3 * std::ldexp(1.f, -11)), 0x3c02);        // halfway, odd rounds up
}

TEST(Tensor, RawPointerTensorsRefuseDataOperations) {
  float buffer[4] = {1, 2, 3, 4};
  Tensor t("raw");
  t.desc().dataType = kFloat32;
  t.setShape(4);
  t.setRawPointer(buffer, 0);
  const float values[4] = {9, 9, 9, 9};
  // The refusal is reported on stdout and in no other way, since neither call returns a status.
  // The caller's buffer must stay untouched.
  testing::internal::CaptureStdout();
  t.setFloatMemoryData(values, 4);
  t.zeroMemory();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Tensor::setFloatMemoryData is disabled when MT_RawPtr flag is set."), std::string::npos);
  EXPECT_NE(out.find("Tensor::zeroMemory is disabled when MT_RawPtr flag is set."), std::string::npos);
  EXPECT_EQ(buffer[0], 1.f);
  EXPECT_EQ(t.data(), buffer);
}

TEST(Tensor, FloatDataIsStoredInTheTensorsType) {
  Tensor h("h");
  h.desc().dataType = kFloat16;
  h.setShape(2);
  // MT_Owned hands the new block over to the tensor, so the test deletes nothing.
  h.setMemory(new CPUMemory(), MT_Owned);
  const float v[2] = {1.f, -2.f};
  h.setFloatMemoryData(v, 2);
  EXPECT_EQ(h.dataAs<uint16_t>()[0], 0x3c00);
  EXPECT_EQ(h.dataAs<uint16_t>()[1], 0xc000);

  Tensor q("q");
  q.desc().dataType = kUInt8;
  q.desc().format = 1;
  q.setShape(1, 1, 5, 1);  // five channels: the second group of four is padded with the zero point
  q.setQuantization(1.f, 0.f, 255.f, 7);
  q.setMemory(new CPUMemory(), MT_Owned);
  const float c[5] = {1, 2, 3, 300, 4.5f};
  q.setFloatMemoryData(c, 5);
  const uint8_t* p = q.dataAs<uint8_t>();
  EXPECT_EQ(q.storageBytes(), 8u);
  // Values are rounded and clamped, without the zero point being added: 1 is stored as 1 and not
  // as 8, 300 is cut to 255 and 4.5 becomes 5. Zero point 7 fills the three unused places of the
  // second group.
  const uint8_t expected[8] = {1, 2, 3, 255, 5, 7, 7, 7};
  EXPECT_EQ(std::memcmp(p, expected, 8), 0);
}

TEST(CPUMemory, ReserveKeepsABigEnoughBlockAndFailsCleanly) {
  CPUMemory m;
  // A request for nothing allocates nothing, so the pointer stays null.
  m.reserve(0);
  EXPECT_EQ(m.data(), nullptr);
  m.reserve(1000);
  void* first = m.data();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  m.reserve(1000);
  m.reserve(10);
  EXPECT_EQ(m.data(), first);
  m.reserve(4096);
  EXPECT_EQ(m.capacity(), 4096u);
  testing::internal::CaptureStderr();
  // One byte above the limit throws, and the block reserved before keeps its capacity of 4096.
  // SimulatorMemory gives its block up in the same situation.
  EXPECT_THROW(m.reserve(CPUMemory::kMaxBlockBytes + 1), insufficient_memory);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Allocate memory failed"), std::string::npos);
  EXPECT_EQ(m.capacity(), 4096u);
}

// A status other than 0 makes NXR_CHECK write a line to stderr and throw. FAIL() is reached just
// when nothing was thrown.
TEST(Status, CheckErrorCarriesTheStatusText) {
  testing::internal::CaptureStderr();
  try {
    NXR_CHECK(7);
    FAIL();
  } catch (const check_error& e) {
    EXPECT_EQ(e.status(), 7);
    EXPECT_STREQ(e.what(), "Invalid arguments");
  }
  std::string err = testing::internal::GetCapturedStderr();
  // The match stops at the colon after the file name, so the line number may move freely, but
  // renaming the file breaks it.
  EXPECT_NE(err.find("[NXRWrapper 7.9.0;Apr 15 2020.15:51:03;dspsim.x86.][tensor_test.cpp:"), std::string::npos);
  EXPECT_NE(err.find("]nxr check failed, 7\n"), std::string::npos);
  EXPECT_STREQ(statusText(6), "Unexpected null pointer");
  // An unknown status gives an empty text, not a null pointer.
  EXPECT_STREQ(statusText(42), "");
}
