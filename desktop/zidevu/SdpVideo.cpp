#include "zidevu/SdpVideo.h"

#include "video/h264_sps.h"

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
    brx::H264Sps sps;
    if (!brx::ReadH264Sps(unit, length, sps)) return false;
    width = sps.width;
    height = sps.height;
    return true;
}

} // namespace zidevu
