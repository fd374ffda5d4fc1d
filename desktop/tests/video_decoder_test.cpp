// The H.264 decoder on OpenH264 and the readers of what a camera's session description and SPS say.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "h264_source.h"
#include "zidevu/Error.h"
#include "zidevu/SdpVideo.h"
#include "zidevu/VideoDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the callback from collect() leaves behind. The format starts at -2, which is neither the 0
// of a decoded picture nor formatCode's -1, so a callback that never ran shows.
struct Pictures {
    int count = 0;
    int width = 0, height = 0, format = -2;
    Bytes lastY;
};

// The callback holds `p` by reference, so `p` must outlive every decode call that may deliver a
// picture to it.
zidevu::PictureCallback collect(Pictures& p) {
    return [&p](int media, const zidevu::DecodedInfo& d, void*) {
        EXPECT_EQ(media, zidevu::MediaVideo);
        ++p.count;
        p.width = d.width;
        p.height = d.height;
        p.format = d.format;
        p.lastY.clear();
        // Rows are copied one at a time because linesize may be larger than the width; lastY ends
        // up as width * height bytes without padding, as the comparison with the source's pattern
        // needs.
        for (int r = 0; r < d.height; ++r) p.lastY.insert(p.lastY.end(), d.data[0] + r * d.linesize[0], d.data[0] + r * d.linesize[0] + d.width);
    };
}

} // namespace

TEST(VideoDecoder, StartDecodeStopAndTheirErrors) {
    zidevu::VideoDecoder d;
    EXPECT_TRUE(d.isAvailable());
    const uint8_t junk[] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    EXPECT_FALSE(d.decode(junk, sizeof junk, 0));
    EXPECT_EQ(zidevu::lastError(), zidevu::ErrDecoderNotStarted);
    // A refused start must leave the decoder stopped, or the start below would not take the
    // callback of `first`.
    EXPECT_FALSE(d.start(nullptr, nullptr));
    EXPECT_EQ(zidevu::lastError(), zidevu::ErrInvalidParameter);

    Pictures first, second;
    ASSERT_TRUE(d.start(collect(first), nullptr));
    EXPECT_TRUE(d.start(collect(second), nullptr));  // the first callback stays
    camsim::H264Source source(320, 240, 10);
    ASSERT_TRUE(source.ok());
    for (int i = 0; i < 5; ++i) {
        const Bytes unit = source.next();
        ASSERT_TRUE(d.decode(unit.data(), int(unit.size()), i * 40000));
    }
    // Checked right after the fifth unit: each picture has to come out without a later unit
    // pushing it.
    EXPECT_EQ(first.count, 5);
    EXPECT_EQ(second.count, 0);
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 240);
    EXPECT_EQ(first.format, 0);
    // The pattern's luma within the codec's error.
    const Bytes want = source.pattern(4);
    // Index 4 is the fifth picture, the last one lastY kept.
    double diff = 0;
    for (size_t i = 0; i < first.lastY.size(); ++i) diff += std::abs(int(first.lastY[i]) - int(want[i]));
    // Mean error per sample: for 320x240 the sum over 76800 samples must stay below 307200. An
    // empty lastY gives 0/0, a NaN, which fails the comparison instead of passing it.
    EXPECT_LT(diff / double(first.lastY.size()), 4.0);

    // A parameter set alone completes no picture: true, no callback.
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E};
    const int before = first.count;
    d.decode(sps.data(), int(sps.size()), 0);
    EXPECT_EQ(first.count, before);

    d.stop();
    EXPECT_FALSE(d.isStarted());
    ASSERT_TRUE(d.start(collect(second), nullptr));  // after a stop the new callback is taken
    // A new source starts its stream afresh, while the next unit of the old one could refer to
    // pictures from before the stop.
    camsim::H264Source again(320, 240, 10);
    const Bytes unit = again.next();
    ASSERT_TRUE(d.decode(unit.data(), int(unit.size()), 0));
    EXPECT_EQ(second.count, 1);
}

TEST(VideoDecoder, FormatCodesAndStreamInfoCopies) {
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(23), 0);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(1), 2);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(20), 4);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(8), 25);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(2), 26);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(6), 27);
    // 6 and 7 share one code, so the mapping can't be reversed; an unknown value such as 99 gives
    // -1.
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(7), 27);
    EXPECT_EQ(zidevu::VideoDecoder::formatCode(99), -1);
    zidevu::VideoDecoder d;
    Bytes sps = {0x67, 1, 2}, pps = {0x68, 3};
    zidevu::StreamInfo info;
    info.sps = sps.data();
    info.spsLength = 3;
    info.pps = pps.data();
    info.ppsLength = 2;
    info.width = 640;
    d.setStreamInfo(info);
    // Same length, so the vector is overwritten in place: a decoder that had kept the caller's
    // pointer would now read 0 instead of 0x67.
    sps.assign(3, 0);  // the decoder keeps its own copies
    ASSERT_EQ(d.streamInfo().spsLength, 3);
    EXPECT_EQ(d.streamInfo().sps[0], 0x67);
    EXPECT_EQ(d.streamInfo().pps[1], 3);
    EXPECT_EQ(d.streamInfo().width, 640);
}

// The stream's own statement of its sample range goes with every picture, for the conversion to honour.
TEST(VideoDecoder, PicturesCarryTheSampleRangeTheirStreamStates) {
    const std::string bt601 = " -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m";
    const struct {
        const char* what;
        std::string options;
        int32_t range;
    } cases[] = {
        {"limited range stated", "-color_range tv" + bt601, 1},
        {"full range stated", "-color_range pc" + bt601, 2},
        {"nothing stated", "", 0},
    };
    // mkdtemp writes the real name over the X's, so this must be a writable array, and the path is
    // built only after the call.
    char dir[] = "/tmp/range-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/stream.h264";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string encode = std::string(PYRO_FFMPEG) +
                                   " -v error -y -nostdin -f lavfi -i testsrc2=size=160x120:rate=10 -frames:v 3 "
                                   "-c:v libx264 -profile:v baseline -pix_fmt yuv420p " + c.options + " -f h264 " + file;
        ASSERT_EQ(std::system(encode.c_str()), 0);
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        zidevu::VideoDecoder decoder;
        int pictures = 0;
        std::vector<int32_t> ranges;
        ASSERT_TRUE(decoder.start([&](int, const zidevu::DecodedInfo& d, void*) { ranges.push_back(d.sampleRange); },
                                  nullptr));
        // Units go in one by one, and those that hold only parameters complete no picture, so the
        // pictures are counted rather than the calls.
        for (const Bytes& nal : camsim::SplitNalUnits(stream)) decoder.decode(nal.data(), int(nal.size()), 0);
        pictures = int(ranges.size());
        // Without this count an empty list would let the loop below pass having checked nothing.
        EXPECT_EQ(pictures, 3);
        for (int32_t r : ranges) EXPECT_EQ(r, c.range);
    }
    // The file goes first, since only an empty directory can be removed.
    std::remove(file.c_str());
    std::remove(dir);
}

TEST(SdpVideo, SizeFromDimensionsFirstThenTheSps) {
    // An SPS for 1920x1080 (68 macroblock rows, bottom crop of 4 rows) from OpenH264's encoder.
    camsim::H264Source big(1920, 1080, 10);
    ASSERT_TRUE(big.ok());
    const auto nals = camsim::SplitNalUnits(big.next());
    Bytes sps;
    // The units keep their 4-byte start code, so byte 4 is the NAL header; its low five bits are
    // the type, and 7 is an SPS.
    for (const auto& n : nals)
        if ((n[4] & 0x1F) == 7) sps = n;
    ASSERT_FALSE(sps.empty());
    int w = 0, h = 0;
    ASSERT_TRUE(zidevu::spsPictureSize(sps.data(), sps.size(), w, h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    ASSERT_TRUE(zidevu::spsPictureSize(sps.data() + 4, sps.size() - 4, w, h));  // without its start code
    EXPECT_EQ(w, 1920);
    // Nine bytes are the start code, the header, three profile and level bytes and one more; the
    // width alone, coded as 120 - 1 macroblocks, takes 13 bits.
    EXPECT_FALSE(zidevu::spsPictureSize(sps.data(), 9, w, h));  // cut short

    // The SDP: x-dimensions, frame rate, bandwidth and the parameter sets of the last video medium.
    const std::string b64sps = "Z0LAFIyNQUIvLAPCIRqA", b64pps = "aM48gA==";  // 160x120
    // The audio medium carries x-dimensions of its own, 10,10, which must not end up as the
    // video's size.
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\n"
        "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=x-dimensions:10,10\r\n"
        "m=video 0 RTP/AVP 96\r\nb=AS:2048\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;profile-level-id=42c01e;sprop-parameter-sets=" + b64sps + "," + b64pps + "\r\n"
        "a=framerate:25.000\r\na=x-dimensions:704,576\r\n";
    zidevu::SdpVideo v;
    ASSERT_TRUE(zidevu::parseSdpVideo(sdp, v));
    EXPECT_EQ(v.codec, "H264");
    EXPECT_EQ(v.width, 704);
    EXPECT_EQ(v.height, 576);
    EXPECT_EQ(v.fps, 25);
    EXPECT_EQ(v.bandwidth, 2048);
    ASSERT_EQ(v.parameterSets.size(), 2u);
    // Sets decoded from the SDP have no start code, so the NAL header is byte 0 here.
    EXPECT_EQ(v.sps[0] & 0x1F, 7);
    EXPECT_EQ(v.pps[0] & 0x1F, 8);
    // The SDP's own SPS says something else; x-dimensions is what holds.
    ASSERT_TRUE(zidevu::spsPictureSize(v.sps.data(), v.sps.size(), w, h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);

    EXPECT_FALSE(zidevu::parseSdpVideo("v=0\r\nm=audio 0 RTP/AVP 0\r\n", v));
    Bytes out;
    // One character outside the alphabet refuses the whole text.
    EXPECT_FALSE(zidevu::decodeBase64("ab$d", out));
    ASSERT_TRUE(zidevu::decodeBase64("aGk=", out));
    EXPECT_EQ(out, (Bytes{'h', 'i'}));
}
