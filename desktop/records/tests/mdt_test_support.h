#pragma once
// Byte builders for .mdt containers and DDT images in tests and fuzz seeds.
#include <cstdint>
#include <cstring>
#include <vector>

namespace mdttest {

inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    if (b.size() < off + 4)
        b.resize(off + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

inline void putFloat(std::vector<uint8_t>& b, size_t off, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, off, v);
}

// A DDT image that passes the reader's plausibility test, `size` bytes, filled with a pattern.
inline std::vector<uint8_t> plausibleDdt(size_t size = 884 + 64)
{
    std::vector<uint8_t> d(size);
    for (size_t i = 0; i < size; ++i)
        d[i] = uint8_t(i * 7 + 3);
    putFloat(d, 708, 0.98f);
    putFloat(d, 716, 1.0f);
    putFloat(d, 720, 0.5f);
    put32(d, 752, uint32_t(-100));
    put32(d, 756, 100);
    return d;
}

// A section header (136 bytes, or 144 for section 3) followed by the data.
inline std::vector<uint8_t> section(uint32_t magic, const std::vector<uint8_t>& data, bool third = false)
{
    std::vector<uint8_t> s(third ? 144 : 136, 0);
    put32(s, 0, magic);
    put32(s, 4, uint32_t(data.size()));
    if (third)
        put32(s, 12, uint32_t(data.size() / 256));
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

inline std::vector<uint8_t> trailer(const int32_t offsets[5])
{
    std::vector<uint8_t> t(152, 0);
    put32(t, 0, 0x5bb5b57b);
    for (int i = 0; i < 5; ++i)
        put32(t, 4 + 4 * i, uint32_t(offsets[i]));
    return t;
}

} // namespace mdttest
