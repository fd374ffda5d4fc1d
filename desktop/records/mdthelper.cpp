/*
 * Moves section bytes between a file image and a set of slots. parse uses the trailer's mark to
 * choose between the container layout and a bare section 1, and the chosen reader copies blocks
 * into slots once their bounds are checked. serialise does the reverse, noting each section's
 * offset while appending it and writing the offsets in the trailer; save passes that result to the
 * file helper. A reader can fail with some slots already filled, so parse clears them both before
 * reading and after a failure.
 */
#include "mdthelper.h"

#include "FileHelpers.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

uint32_t readU32(const uint8_t* p)
{
    // Assembling single bytes works at unaligned addresses and on hosts of either byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

float readFloat(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool lengthInRange(int64_t n)
{
    // The 64-bit parameter keeps an unsigned length from a file positive, so 0xffffffff is refused
    // as too large instead of turning into -1.
    return n >= 1 && n <= MDTHelper::kMaxLength;
}

size_t padded4(size_t n)
{
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~size_t(3);
}

} // namespace

// Before C++17, a static constexpr array that is indexed at run time needs this definition outside
// the class.
constexpr uint32_t MDTHelper::kSectionMagic[5];

MDTHelper::~MDTHelper()
{
    clear();
}

void MDTHelper::freeSlot(int index)
{
    Slot& s = m_slots[index];
    if (s.owned)
        delete[] s.data;
    // Resetting the slot drops the old pointer, so freeing it again does nothing; borrowed bytes
    // are left to the caller.
    s = Slot();
}

void MDTHelper::clear()
{
    for (int i = 0; i < SlotCount; ++i)
        freeSlot(i);
}

bool MDTHelper::setSlot(int index, const uint8_t* bytes, int32_t length, bool copy)
{
    if (!bytes || !lengthInRange(length))
        return false;
    const uint8_t* data = bytes;
    if (copy) {
        uint8_t* owned = new (std::nothrow) uint8_t[size_t(length)];
        if (!owned)
            return false;
        std::memcpy(owned, bytes, size_t(length));
        data = owned;
    }
    // The old content goes only after the copy succeeded, so a failed allocation leaves the slot
    // unchanged and a copied source may even lie in the old bytes.
    freeSlot(index);
    m_slots[index] = Slot{data, length, copy};
    return true;
}

bool MDTHelper::setLeadingBlock(const uint8_t* bytes, int32_t length, bool copy)
{
    return setSlot(Leading, bytes, length, copy);
}

bool MDTHelper::setDdt(const uint8_t* bytes, int32_t length, bool copy)
{
    return setSlot(Section1, bytes, length, copy);
}

int32_t MDTHelper::ddt(const uint8_t** out) const
{
    if (!out)
        return -1;
    *out = m_slots[Section1].data;
    return m_slots[Section1].length;
}

int32_t MDTHelper::section3(const uint8_t** out) const
{
    if (!out)
        return -1;
    *out = m_slots[Section3].data;
    return m_slots[Section3].length;
}

bool MDTHelper::plausibleDdt(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 884)
        return false;
    for (size_t off : {size_t(708), size_t(716), size_t(720)}) {
        const float v = readFloat(bytes + off);
        // Written as a negation so that NaN, which fails every comparison, is refused as well.
        if (!(v > 0.0f && v <= 1.0f))
            return false;
    }
    for (size_t off : {size_t(752), size_t(756)}) {
        const int32_t v = int32_t(readU32(bytes + off));
        if (v < -100 || v > 100)
            return false;
    }
    return true;
}

bool MDTHelper::parse(const uint8_t* bytes, size_t size)
{
    clear();
    if (!bytes || size < kMinFileBytes)
        return false;
    // The minimum size checked above guarantees that the whole trailer can be read here.
    const bool ok = readU32(bytes + size - kTrailerBytes) == kTrailerMagic ? parseContainer(bytes, size)
                                                                           : parseBare(bytes, size);
    if (!ok)
        clear();
    return ok;
}

bool MDTHelper::parseContainer(const uint8_t* bytes, size_t size)
{
    const uint8_t* trailer = bytes + size - kTrailerBytes;
    int64_t offsets[5];
    for (int i = 0; i < 5; ++i) {
        offsets[i] = int32_t(readU32(trailer + 4 + 4 * i));
        if (offsets[i] < 0)
            return false;
    }
    const int64_t total = int64_t(size);
    // The first offset is both where section 1 starts and how long the leading block is; 0 means
    // there is no such block.
    const int64_t a = offsets[0];
    if (a > 0) {
        if (!lengthInRange(a) || a > total || !setSlot(Leading, bytes, int32_t(a), true))
            return false;
    }
    // Section 1 sits right after the leading block; a file may carry it without its header.
    if (total - a < int64_t(kHeaderBytes))
        return false;
    int64_t start = a;
    // Without a header the section is taken to run up to the trailer; too short a rest makes n
    // zero or negative, which the range check refuses.
    int64_t n = total - a - int64_t(kTrailerBytes);
    if (readU32(bytes + a) == kSectionMagic[0]) {
        n = readU32(bytes + a + 4);
        start = a + int64_t(kHeaderBytes);
    }
    // The sum is done in 64 bits, so a huge length from the file cannot wrap around and pass.
    if (!lengthInRange(n) || start + n > total)
        return false;
    if (!plausibleDdt(bytes + start, size_t(n)) || !setSlot(Section1, bytes + start, int32_t(n), true))
        return false;

    for (int i = 1; i < 5; ++i) {
        const int64_t off = offsets[i];
        // Offset 0 marks an absent section.
        if (off == 0)
            continue;
        const int64_t header = i == 2 ? int64_t(kSection3HeaderBytes) : int64_t(kHeaderBytes);
        if (off + header > total || readU32(bytes + off) != kSectionMagic[i])
            return false;
        const int64_t len = readU32(bytes + off + 4);
        if (!lengthInRange(len) || off + header + len > total)
            return false;
        // Offsets count from section 1 but slots from the leading block, hence the shift by one.
        if (!setSlot(i + 1, bytes + off + header, int32_t(len), true))
            return false;
    }
    return true;
}

bool MDTHelper::parseBare(const uint8_t* bytes, size_t size)
{
    const uint8_t* data = bytes;
    // Without the section mark, the whole file is taken as section 1.
    int64_t n = int64_t(size);
    if (readU32(bytes) == kSectionMagic[0]) {
        n = readU32(bytes + 4);
        if (!lengthInRange(n) || int64_t(kHeaderBytes) + n > int64_t(size))
            return false;
        data = bytes + kHeaderBytes;
    } else if (!lengthInRange(n)) {
        return false;
    }
    return plausibleDdt(data, size_t(n)) && setSlot(Section1, data, int32_t(n), true);
}

bool MDTHelper::save(const char* path) const
{
    std::vector<uint8_t> out;
    if (!path || !serialise(out))
        return false;
    // fromRawData does not copy, so out has to stay alive and unchanged until the write returns.
    return FileHelpers::writeWhole(QFile::decodeName(path),
                                   QByteArray::fromRawData(reinterpret_cast<const char*>(out.data()), int(out.size())));
}

bool MDTHelper::serialise(std::vector<uint8_t>& out) const
{
    out.clear();
    if (!m_slots[Section1].data)
        return false;
    for (const Slot& s : m_slots)
        if (s.data && !lengthInRange(s.length))
            return false;

    // Only an upper estimate to avoid regrowing: it charges the longer section 3 header for each
    // section, present or not.
    size_t expected = kTrailerBytes + padded4(size_t(m_slots[Leading].length));
    for (int i = 1; i < SlotCount; ++i)
        expected += kSection3HeaderBytes + padded4(size_t(m_slots[i].length));
    out.reserve(expected);

    const Slot& lead = m_slots[Leading];
    if (lead.data)
        out.insert(out.end(), lead.data, lead.data + lead.length);
    // Padding puts the first section on a multiple of four. The padded length is what parse reads
    // back, so a 5-byte leading block returns as 8 bytes.
    out.resize(padded4(out.size()), 0);

    uint32_t offsets[5] = {0, 0, 0, 0, 0};
    for (int i = 1; i < SlotCount; ++i) {
        const Slot& s = m_slots[i];
        if (!s.data)
            continue;
        // Without a leading block section 1 gets offset 0, which parseContainer reads as the start
        // of the file.
        offsets[i - 1] = uint32_t(out.size());
        if (i == Section3) {
            // Section 3 holds whole 256-byte units only.
            const uint32_t len = uint32_t(s.length) & ~uint32_t(255);
            putU32(out, kSectionMagic[2]);
            putU32(out, len);
            putU32(out, 0);
            // A 700-byte slot has len 512 and writes 2 here; its last 188 bytes are left out.
            putU32(out, len / 256);
            out.resize(out.size() + 128, 0);
            out.insert(out.end(), s.data, s.data + len);
        } else {
            const uint32_t len = uint32_t(padded4(size_t(s.length)));
            putU32(out, kSectionMagic[i - 1]);
            // The stored length includes the padding: 885 bytes are recorded, and later read back,
            // as 888.
            putU32(out, len);
            putU32(out, i == 4 ? 2u : 0u);
            // Three words and 124 zeros make up the 136 header bytes the reader skips.
            out.resize(out.size() + 124, 0);
            out.insert(out.end(), s.data, s.data + s.length);
            out.resize(out.size() + (len - uint32_t(s.length)), 0);
        }
    }
    putU32(out, kTrailerMagic);
    for (uint32_t off : offsets)
        putU32(out, off);
    // The mark, five offsets and 128 zeros add up to kTrailerBytes, which lets parse find the mark
    // from the file's end.
    out.resize(out.size() + 128, 0);
    return true;
}
