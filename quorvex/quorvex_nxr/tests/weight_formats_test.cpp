/*
 * Tests the readers for the formats in which weights, descriptions and settings reach the backend:
 * base64 text, policy names, half-precision weight records, compressed blobs and protobuf
 * messages. Compressed streams are written bit by bit with BitWriter, packed, and sent through
 * decode(), which returns the expanded values and the error text. Much of the code deals with
 * malformed input, where a reader must report failure, and several tests also fix what stays in
 * the message after one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "algo_policy.h"
#include "backend_log.h"
#include "base64.h"
#include "compressed_blobs.h"
#include "half_weights.h"
#include "message_parsing.h"
#include "model_builder.h"

using namespace quorvex_nxr;
using nxr_test::BitWriter;

namespace {

std::vector<std::pair<int, std::string>> g_log;
void captureLog(int level, const char* text) { g_log.emplace_back(level, text); }

// Packs a stream and expands it again. The output is returned even after a failure, so a caller
// that cares passes error, which is set to an empty string on success.
std::vector<float> decode(const std::vector<uint32_t>& stream, uint32_t elements, std::string* error = nullptr) {
  std::vector<float> packed = nxr_test::packCompressed(stream);
  std::vector<uint32_t> words(packed.size());
  // The packed floats are just carriers of 32-bit patterns, so the bits are copied; converting the
  // values would destroy them.
  std::memcpy(words.data(), packed.data(), packed.size() * 4);
  std::vector<float> out;
  std::string err;
  bool ok = decodeCompressedBlob(words, elements, &out, &err);
  if (error) *error = ok ? "" : err;
  return out;
}

// Writes the count in 32 bits, the entry width in 5 bits and then the entries. An empty array ends
// after the count, with no width field, and a width of 0 writes no bits for the entries.
void putIndexArray(BitWriter* w, const std::vector<uint32_t>& values, unsigned width) {
  w->put(uint32_t(values.size()), 32);
  if (values.empty()) return;
  w->put(width, 5);
  for (uint32_t v : values) w->put(v, width);
}

}  // namespace

TEST(Base64, AlphabetsSkippingAndPadding) {
  EXPECT_EQ(base64Decode("aGVsbG8=", 8), "hello");
  // Line breaks and blanks are skipped, and decoding ends at the first '=', so the text behind it
  // has no effect.
  EXPECT_EQ(base64Decode("aGVs\nbG8 =ignored", 15), "hello");
  EXPECT_EQ(base64Decode("-_-_", 4), base64Decode("+/+/", 4));
  // Padding may be absent. Leftover bits count when they fill a byte: two digits hold 12 bits and
  // give one byte, three hold 18 and give two, a single digit holds 6 and gives none.
  EXPECT_EQ(base64Decode("QQ", 2), "A");
  EXPECT_EQ(base64Decode("QUI", 3), "AB");
  EXPECT_EQ(base64Decode("Q", 1), "");
  EXPECT_EQ(base64Decode("", 0), "");
}

TEST(AlgoPolicy, ExactNamesOnly) {
  setLogSink(captureLog);
  g_log.clear();
  EXPECT_EQ(parseAlgoPolicy("InferFastest"), 2);
  EXPECT_EQ(parseAlgoPolicy("ForwardFastest"), 4);
  EXPECT_EQ(parseAlgoPolicy("LowestMemoryCost"), 8);
  EXPECT_EQ(parseAlgoPolicy("NoAlgorithm"), 1);
  EXPECT_TRUE(g_log.empty());
  // A trailing newline is enough to make a name unknown. The result is then the same 1 as for
  // NoAlgorithm, and just the log line at level 3 tells the two apart.
  EXPECT_EQ(parseAlgoPolicy("InferFastest\n"), 1);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].first, 3);
  EXPECT_EQ(g_log[0].second, "unsupport policy [InferFastest\n], using default [NoAlgorithm].\n");
  setLogSink(nullptr);
}

TEST(HalfWeights, HalfToSingleIsExact) {
  EXPECT_EQ(halfToSingle(0x3c00), 1.f);
  EXPECT_EQ(halfToSingle(0xc000), -2.f);
  EXPECT_EQ(halfToSingle(0x0001), std::ldexp(1.f, -24));
  EXPECT_EQ(halfToSingle(0x7c00), INFINITY);
  EXPECT_EQ(halfToSingle(0xfc00), -INFINITY);
  // Minus zero compares equal to zero, so the sign bit has to be looked at directly.
  EXPECT_TRUE(std::signbit(halfToSingle(0x8000)));
  for (uint16_t nan : {uint16_t(0x7c01), uint16_t(0xfe00), uint16_t(0xffff)}) {
    float f = halfToSingle(nan);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // NaN never equals itself, hence the comparison of bits. Each of these patterns, whatever its
    // sign and payload, ends up as the same single-precision NaN.
    EXPECT_EQ(bits, 0x7fffffffu);
  }
}

TEST(HalfWeights, RecordsFollowTheLayerOrderAndType) {
  caffe::NetParameter d;
  nxr_test::addLayer(&d, "bn", "ZXYBN", {}, {});
  nxr_test::addLayer(&d, "b2", "BatchNorm", {}, {});
  nxr_test::addLayer(&d, "empty", "Pooling", {}, {});
  // One list per layer in description order, including an empty one for the layer without blobs,
  // because records are matched to layers by position and not by name.
  std::string file = nxr_test::vymfFile(d, {{{{2, 3}, {1, 2, 3, 4, 5, 0.1f}}}, {{{1}, {0.5f}}, {{}, {}}}, {}});
  caffe::NetParameter got = d;
  // The reader is given the bytes after the first six of the file. In the call below, size - 7
  // therefore cuts off exactly one byte.
  ASSERT_TRUE(readHalfPrecisionWeights(&got, reinterpret_cast<const uint8_t*>(file.data()) + 6, file.size() - 6));
  ASSERT_EQ(got.layer(0).blobs_size(), 1);
  EXPECT_EQ(got.layer(0).blobs(0).data_size(), 6);
  // 0.1 has no exact half-precision form, so equality here shows that the value did not pass
  // through one.
  EXPECT_EQ(got.layer(0).blobs(0).data(5), 0.1f);  // single precision kept for BN types
  EXPECT_EQ(got.layer(0).blobs(0).shape().dim(1), 3);
  ASSERT_EQ(got.layer(1).blobs_size(), 2);
  EXPECT_EQ(got.layer(1).blobs(0).data(0), 0.5f);
  EXPECT_EQ(got.layer(1).blobs(1).data_size(), 0);
  EXPECT_EQ(got.layer(2).blobs_size(), 0);

  // One byte short: the reader stops; what was read stays.
  caffe::NetParameter cut = d;
  EXPECT_FALSE(readHalfPrecisionWeights(&cut, reinterpret_cast<const uint8_t*>(file.data()) + 6, file.size() - 7));
  EXPECT_EQ(cut.layer(0).blobs(0).data_size(), 6);
}

TEST(HalfWeights, HugeCountsReadFromTheFileAreBoundedByTheBytes) {
  caffe::NetParameter d;
  nxr_test::addLayer(&d, "c", "Convolution", {}, {});
  std::string body;
  auto put = [&](int32_t v) { body.append(reinterpret_cast<const char*>(&v), 4); };
  // One blob with two dimensions, 40000 and 50000, then two zero words as its data. The reader
  // must compare the announced amount with the bytes left before it reserves room.
  put(1);
  put(2);
  put(40000);
  put(50000);  // two billion values announced, eight bytes present
  put(0);
  put(0);
  EXPECT_FALSE(readHalfPrecisionWeights(&d, reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  caffe::NetParameter many;
  nxr_test::addLayer(&many, "c", "Convolution", {}, {});
  std::string b2;
  // Over two billion blobs are announced and no byte follows. A single blob is added before its
  // read fails, so the loop must end at the first failure and not run through the count.
  int32_t count = 0x7fffffff;
  b2.append(reinterpret_cast<const char*>(&count), 4);
  EXPECT_FALSE(readHalfPrecisionWeights(&many, reinterpret_cast<const uint8_t*>(b2.data()), b2.size()));
  EXPECT_EQ(many.layer(0).blobs_size(), 1);
}

TEST(CompressedBlobs, ModesExpandAsSpecified) {
  const float a = 1.5f, b = -2.f, c = 0.25f;
  {  // S=0, C=0: the codebook itself
    // The first bit, S, says that positions are stored as gaps; the second, C, that values are
    // stored as indices into the codebook. With both 0 the codebook has to hold all elements.
    BitWriter w;
    w.put(0, 1);
    w.put(0, 1);
    nxr_test::putExactCodebook(&w, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(decode(w.words(), 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  }
  {  // S=1, C=0
    BitWriter w;
    w.put(1, 1);
    // Gaps count the zeros skipped: 1, 0 and 2 lead to positions 1, 2 and 5, and the codebook
    // values follow in order.
    putIndexArray(&w, {1, 0, 2}, 2);
    w.put(0, 1);
    nxr_test::putExactCodebook(&w, {a, b, c});
    EXPECT_EQ(decode(w.words(), 6), (std::vector<float>{0, a, b, 0, 0, c}));
  }
  {  // S=1, C=1
    BitWriter w;
    w.put(1, 1);
    putIndexArray(&w, {1, 0, 2}, 2);
    w.put(1, 1);
    // Positions as before, but the values are looked up: indices 2, 2 and 0 give c, c and a.
    putIndexArray(&w, {2, 2, 0}, 2);
    nxr_test::putExactCodebook(&w, {a, b, c});
    EXPECT_EQ(decode(w.words(), 6), (std::vector<float>{0, c, c, 0, 0, a}));
  }
  {  // S=0, C=1 with index width 0: every value is entry 0
    BitWriter w;
    w.put(0, 1);
    w.put(1, 1);
    // A one-entry codebook needs no index bits, yet the count is still written and has to equal
    // the number of elements.
    putIndexArray(&w, {0, 0, 0}, 0);
    nxr_test::putExactCodebook(&w, {b});
    EXPECT_EQ(decode(w.words(), 3), (std::vector<float>{b, b, b}));
  }
  {  // S=1 with an empty gap array: no values, no error
    BitWriter w;
    w.put(1, 1);
    putIndexArray(&w, {}, 0);
    std::string err;
    EXPECT_TRUE(decode(w.words(), 6, &err).empty());
    EXPECT_EQ(err, "");
  }
}

TEST(CompressedBlobs, CodebookEntryConversion) {
  // exp_length 4, fraction_length 3, offset 120: (0, 8, 5) is 1.625; the flag normalises e = 0.
  for (int flag : {0, 1}) {
    BitWriter w;
    w.put(0, 1);
    w.put(0, 1);
    w.put(3, 32);
    w.put(uint32_t(flag), 1);
    // Lengths are stored less one, so 3 in three bits means 4 exponent bits and 2 in five bits
    // means 3 fraction bits.
    w.put(3, 3);
    w.put(2, 5);
    w.put(120, 8);
    for (auto [e, f] : {std::pair<uint32_t, uint32_t>{8, 5}, {15, 0}, {0, 5}}) {
      w.put(0, 1);
      w.put(e, 4);
      w.put(f, 3);
    }
    std::vector<float> v = decode(w.words(), 3);
    ASSERT_EQ(v.size(), 3u);
    // The single-precision exponent is e + offset - 1 = 8 + 120 - 1 = 127, a factor of 1, and the
    // fraction 5 / 8 gives 1.625. An exponent of all ones, 15, becomes infinity.
    EXPECT_EQ(v[0], 1.625f);
    EXPECT_TRUE(std::isinf(v[1]));
    uint32_t bits;
    std::memcpy(&bits, &v[2], 4);
    // For e = 0 and f = 5 the unflagged result is the fraction moved to the top of its field, 5 <<
    // 20 = 0x500000, with exponent 0. With the flag, binary 0.101 is shifted to 1.01, which leaves
    // fraction 0x200000 and lowers the exponent from 120 to 119.
    EXPECT_EQ(bits, flag ? (119u << 23 | 0x200000u) : 0x500000u);
  }
}

TEST(CompressedBlobs, MalformedStreamsFailWithTheirCondition) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stream;
    uint32_t elements;
    const char* error;
  };
  BitWriter fracTooLong;
  fracTooLong.put(0, 2);
  fracTooLong.put(1, 32);
  fracTooLong.put(0, 1);
  fracTooLong.put(0, 3);
  // Stored less one, 23 means 24 fraction bits, one more than a single-precision number has.
  fracTooLong.put(23, 5);
  BitWriter countMismatch;
  countMismatch.put(0, 2);
  nxr_test::putExactCodebook(&countMismatch, {1, 2});
  BitWriter short1;
  short1.put(1, 1);
  short1.put(3, 32);  // gap count 3, then nothing: reading the width runs out
  BitWriter beyond;
  beyond.put(1, 1);
  // A gap of 9 leads to position 9, outside the 3 elements asked for.
  putIndexArray(&beyond, {9}, 4);
  beyond.put(0, 1);
  nxr_test::putExactCodebook(&beyond, {1});
  BitWriter badIndex;
  badIndex.put(0, 1);
  badIndex.put(1, 1);
  // Index 5 points past a codebook with one entry.
  putIndexArray(&badIndex, {0, 5}, 3);
  nxr_test::putExactCodebook(&badIndex, {1});
  const Case cases[] = {
      {"fraction", fracTooLong.words(), 3, "(fraction_length) <= (23)"},
      {"count", countMismatch.words(), 3, "(element_num) == (codebook.size())"},
      {"short", short1.words(), 3, "(cursor_data) < (data.size())"},
      {"beyond", beyond.words(), 3, "gap position beyond element_num"},
      {"index", badIndex.words(), 2, "codebook index out of range"},
  };
  for (const Case& c : cases) {
    std::string err;
    decode(c.stream, c.elements, &err);
    EXPECT_EQ(err, c.error) << c.what;
  }
  std::vector<float> out;
  std::string err;
  // The words are the raw length in bytes, the compressed length in bytes and then the data. One
  // word is too few for the two lengths; 9 bytes need three data words where one is present; 6 raw
  // bytes are no whole number of floats; the last input has fitting lengths but data that does not
  // inflate.
  EXPECT_FALSE(decodeCompressedBlob({5}, 3, &out, &err));
  EXPECT_EQ(err, "(data.size()) >= (2)");
  EXPECT_FALSE(decodeCompressedBlob({8, 9, 1}, 7, &out, &err));
  // rfind with position 0 is a prefix test, so the rest of the message may vary.
  EXPECT_EQ(err.rfind("(data.size()) == (2 + compressed_length_32b", 0), 0u);
  EXPECT_FALSE(decodeCompressedBlob({6, 4, 0x12345678}, 7, &out, &err));
  EXPECT_EQ(err, "(raw_length_32b % sizeof(float)) == (0)");
  EXPECT_FALSE(decodeCompressedBlob({8, 4, 0x12345678}, 7, &out, &err));
  EXPECT_EQ(err.rfind("(mz_uncompress(", 0), 0u);
}

TEST(CompressedBlobs, ExpansionTouchesOnlyCompressedLayerBlobs) {
  caffe::NetParameter w;
  // Six values match the 2x3 shape, so this blob is plain. The two added below, one with data but
  // no shape and one with a shape but no data, must not be taken for compressed either.
  nxr_test::addWeights(&w, "plain", {1, 2, 3, 4, 5, 6}, {2, 3});
  w.mutable_layer(0)->add_blobs()->add_data(7);                       // legacy description only
  w.mutable_layer(0)->add_blobs()->mutable_shape()->add_dim(4);       // empty data
  BitWriter s;
  s.put(0, 2);
  nxr_test::putExactCodebook(&s, {9, 8, 7, 6});
  nxr_test::addWeights(&w, "packed", nxr_test::packCompressed(s.words()), {2, 2});
  caffe::V1LayerParameter* legacy = w.add_layers();
  legacy->add_blobs()->mutable_data()->Resize(3, 1.f);
  // Three values under a shape of 6 would look compressed in a new-style layer; the old-style
  // layers are left alone even so.
  legacy->mutable_blobs(0)->mutable_shape()->add_dim(6);
  // A full copy taken before the expansion, so that untouched layers can be compared byte for
  // byte.
  caffe::NetParameter before = w;
  ASSERT_TRUE(expandCompressedBlobs(&w));
  EXPECT_EQ(w.layer(0).SerializeAsString(), before.layer(0).SerializeAsString());
  EXPECT_EQ(w.layers(0).SerializeAsString(), before.layers(0).SerializeAsString());
  ASSERT_EQ(w.layer(1).blobs(0).data_size(), 4);
  EXPECT_EQ(w.layer(1).blobs(0).data(3), 6.f);
}

TEST(MessageParsing, LimitsAndRequiredFields) {
  caffe::NetParameter net;
  auto* l = net.add_layer();
  l->set_name("x");
  l->mutable_psroi_pooling_param();  // required fields missing
  // The Partial variant is needed because required fields are unset, which the plain serialiser
  // does not accept.
  std::string bytes = net.SerializePartialAsString();
  caffe::NetParameter out;
  EXPECT_FALSE(parseLargeMessage(&out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(parseBinaryMessage(&out, reinterpret_cast<const uint8_t*>("\xff\xff"), 2, kStandardTotalLimit));
  // Text without the required fields is still read; a syntax error keeps what came before it.
  const char* text = "name: \"n\" layer { name: \"a\" clip_param {} } layer { name: \"b\" } garbage here";
  testing::internal::CaptureStderr();
  // The result is false because of the words at the end, not because of the empty clip_param; the
  // name and both layers read before them are kept.
  EXPECT_FALSE(parseTextMessage(&out, reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.name(), "n");
  EXPECT_EQ(out.layer_size(), 2);

}

TEST(MessageParsing, LargeBuffersGetTheLargeLimit) {
  // One layer whose blob holds just over 64 MiB of floats: refused with the standard limit, read with 1 GiB.
  caffe::NetParameter net;
  auto* blob = net.add_layer()->add_blobs();
  // Sixteen floats more than fill 64 MiB, so the message exceeds the standard limit by its data
  // alone.
  blob->mutable_data()->Resize((64 << 20) / 4 + 16, 0.f);
  std::string bytes = net.SerializeAsString();
  ASSERT_GE(bytes.size(), std::size_t(64 << 20));
  caffe::NetParameter out;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_FALSE(parseBinaryMessage(&out, p, bytes.size(), kStandardTotalLimit));
  EXPECT_TRUE(parseLargeMessage(&out, p, bytes.size()));
  EXPECT_EQ(out.layer(0).blobs(0).data_size(), blob->data_size());
}
