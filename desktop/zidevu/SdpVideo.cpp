#include "zidevu/SdpVideo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zidevu {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A non-negative decimal at the start of `s`, bounded; -1 when none.
long leadingNumber(const std::string& s, long limit) {
    size_t i = 0;
    long v = 0;
    bool any = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i] - '0');
        if (v > limit) return -1;
        any = true;
        ++i;
    }
    return any ? v : -1;
}

// Value of `key=` inside an fmtp parameter list ("a; b=c; key=value").
std::string fmtpValue(const std::string& params, const std::string& key) {
    std::istringstream in(params);
    std::string part;
    while (std::getline(in, part, ';')) {
        part = trim(part);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        if (upper(trim(part.substr(0, eq))) == upper(key)) return trim(part.substr(eq + 1));
    }
    return {};
}

// Bits of an RBSP (emulation prevention bytes already removed), read with bounds.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& b) : b_(b) {}
    bool bit(uint32_t& v) {
        if (pos_ >= b_.size() * 8) return false;
        v = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return true;
    }
    bool bits(int n, uint32_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!bit(b)) return false;
            v = v << 1 | b;
        }
        return true;
    }
    bool ue(uint32_t& v) {
        int zeros = 0;
        uint32_t b = 0;
        while (true) {
            if (!bit(b)) return false;
            if (b) break;
            if (++zeros > 31) return false;
        }
        uint32_t rest = 0;
        if (!bits(zeros, rest)) return false;
        v = uint32_t((uint64_t(1) << zeros) - 1 + rest);
        return true;
    }
    bool se(int32_t& v) {
        uint32_t u;
        if (!ue(u)) return false;
        v = (u & 1) ? int32_t((u + 1) / 2) : -int32_t(u / 2);
        return true;
    }

private:
    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

bool skipScalingList(BitReader& r, int size) {
    int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            // delta_scale is bounded to -128..127; a larger one marks a damaged parameter set.
            int32_t delta;
            if (!r.se(delta) || delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

} // namespace

bool decodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return true;
}

bool parseSdpVideo(const std::string& sdp, SdpVideo& out) {
    std::istringstream in(sdp);
    std::string line;
    bool inVideo = false, found = false;
    SdpVideo cur;
    std::string payload;  // the medium's first payload type
    auto finish = [&] {
        if (inVideo) {
            out = cur;
            found = true;
        }
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line[1] != '=') continue;
        const char kind = line[0];
        const std::string value = line.substr(2);
        if (kind == 'm') {
            finish();
            inVideo = value.compare(0, 6, "video ") == 0;
            cur = SdpVideo();
            std::istringstream m(value);
            std::string media, port, proto;
            payload.clear();
            m >> media >> port >> proto >> payload;
            continue;
        }
        if (!inVideo) continue;
        if (kind == 'b') {
            if (upper(value.substr(0, 3)) == "AS:") {
                const long v = leadingNumber(value.substr(3), 100000000);
                if (v >= 0) cur.bandwidth = int(v);
            }
            continue;
        }
        if (kind != 'a') continue;
        const size_t colon = value.find(':');
        const std::string name = value.substr(0, colon);
        const std::string rest = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        if (name == "rtpmap") {
            // "<pt> <name>/<clock>[/<channels>]", for the medium's first payload type
            std::istringstream r(rest);
            std::string pt, enc;
            r >> pt >> enc;
            if (pt == payload || cur.codec.empty()) cur.codec = upper(enc.substr(0, enc.find('/')));
        } else if (name == "x-dimensions") {
            const size_t comma = rest.find(',');
            if (comma == std::string::npos) continue;
            const long w = leadingNumber(trim(rest.substr(0, comma)), 16384);
            const long h = leadingNumber(trim(rest.substr(comma + 1)), 16384);
            if (w > 0 && h > 0) cur.width = int(w), cur.height = int(h);
        } else if (name == "framerate") {
            const long f = leadingNumber(trim(rest), 1000);
            if (f >= 0) cur.fps = int(f);
        } else if (name == "fmtp") {
            const size_t sp = rest.find(' ');
            if (sp == std::string::npos) continue;
            const std::string params = rest.substr(sp + 1);
            const std::string sets = fmtpValue(params, "sprop-parameter-sets");
            std::istringstream s(sets);
            std::string one;
            while (std::getline(s, one, ',')) {
                std::vector<uint8_t> unit;
                if (decodeBase64(trim(one), unit) && !unit.empty()) cur.parameterSets.push_back(unit);
            }
            for (const auto& u : cur.parameterSets) {
                const unsigned type = u[0] & 0x1F;
                if (type == 7) cur.sps = u;
                if (type == 8) cur.pps = u;
            }
            const std::pair<const char*, std::vector<uint8_t>*> h265[] = {
                {"sprop-vps", &cur.vps}, {"sprop-sps", &cur.sps}, {"sprop-pps", &cur.pps}};
            for (const auto& k : h265) {
                const std::string v = fmtpValue(params, k.first);
                if (v.empty()) continue;
                std::vector<uint8_t> unit;
                if (decodeBase64(trim(v.substr(0, v.find(','))), unit) && !unit.empty()) *k.second = unit;
            }
        }
    }
    finish();
    return found;
}

bool spsPictureSize(const uint8_t* unit, size_t length, int& width, int& height) {
    if (!unit) return false;
    size_t at = 0;
    if (length >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) at = 4;
    else if (length >= 3 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) at = 3;
    if (at >= length || (unit[at] & 0x1F) != 7) return false;
    // The RBSP: the bytes after the NAL header without emulation prevention bytes (00 00 03).
    std::vector<uint8_t> rbsp;
    rbsp.reserve(length - at);
    int zeros = 0;
    for (size_t i = at + 1; i < length; ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(unit[i]);
    }
    BitReader r(rbsp);
    uint32_t profile, skip, v;
    if (!r.bits(8, profile) || !r.bits(16, skip) || !r.ue(v)) return false;  // constraints, level, sps id
    uint32_t chroma = 1, separate = 0;
    static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        if (!r.ue(chroma) || chroma > 3) return false;
        if (chroma == 3 && !r.bit(separate)) return false;
        uint32_t depthLuma, depthChroma, bypass, scaling;
        if (!r.ue(depthLuma) || !r.ue(depthChroma) || !r.bit(bypass) || !r.bit(scaling)) return false;
        if (scaling) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                uint32_t present;
                if (!r.bit(present)) return false;
                if (present && !skipScalingList(r, i < 6 ? 16 : 64)) return false;
            }
        }
    }
    uint32_t log2Frame, pocType;
    if (!r.ue(log2Frame) || !r.ue(pocType)) return false;
    if (pocType == 0) {
        if (!r.ue(v)) return false;
    } else if (pocType == 1) {
        int32_t s;
        uint32_t cycle;
        if (!r.bit(v) || !r.se(s) || !r.se(s) || !r.ue(cycle) || cycle > 255) return false;
        for (uint32_t i = 0; i < cycle; ++i)
            if (!r.se(s)) return false;
    } else if (pocType != 2) {
        return false;
    }
    uint32_t refFrames, gaps, mbsW, mapH, frameMbsOnly;
    if (!r.ue(refFrames) || !r.bit(gaps) || !r.ue(mbsW) || !r.ue(mapH) || !r.bit(frameMbsOnly)) return false;
    if (!frameMbsOnly && !r.bit(v)) return false;  // mb_adaptive_frame_field_flag
    uint32_t direct8x8, cropping;
    if (!r.bit(direct8x8) || !r.bit(cropping)) return false;
    uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
    if (cropping && (!r.ue(cl) || !r.ue(cr) || !r.ue(ct) || !r.ue(cb))) return false;
    if (mbsW > 1023 || mapH > 1023) return false;
    const int64_t fullW = int64_t(mbsW + 1) * 16;
    const int64_t fullH = int64_t(2 - frameMbsOnly) * (mapH + 1) * 16;
    // Crop units: by the chroma subsampling (1x1 when monochrome or planes coded separately).
    const int64_t arrayType = separate ? 0 : chroma;
    const int64_t unitX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
    const int64_t unitY = (arrayType == 0 ? 1 : (arrayType == 1 ? 2 : 1)) * (2 - frameMbsOnly);
    const int64_t w = fullW - unitX * (int64_t(cl) + cr);
    const int64_t h = fullH - unitY * (int64_t(ct) + cb);
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = int(w);
    height = int(h);
    return true;
}

} // namespace zidevu
