#pragma once
// Reader and writer of .mdt radiometric containers: an opaque leading block (a JPEG in every file we write),
// then tagged sections 1 to 5 (section 1 the DDT image of the frame) and a 152-byte trailer at the very end that
// gives each section's offset. All integers are 32-bit little-endian.
//
// Slots either own their bytes (copied, freed by this object) or borrow the caller's, which must then outlive
// every use of the object. Every length and offset read from a file is checked against the file; a broken file
// empties all slots and is refused (false), the caller logs its own text.
#include <cstddef>
#include <cstdint>
#include <vector>

class MDTHelper {
public:
    static constexpr int32_t kMaxLength = 9999999;
    static constexpr size_t kTrailerBytes = 152;
    static constexpr size_t kHeaderBytes = 136;
    static constexpr size_t kSection3HeaderBytes = 144;
    static constexpr size_t kMinFileBytes = 1024;
    static constexpr uint32_t kTrailerMagic = 0x5bb5b57b;
    static constexpr uint32_t kSectionMagic[5] = {0x5bb5b55b, 0x5bb5b55c, 0x5bb5b55d, 0x5bb5b55e, 0x5bb5b55f};

    MDTHelper() = default;
    ~MDTHelper();
    MDTHelper(const MDTHelper&) = delete;
    MDTHelper& operator=(const MDTHelper&) = delete;

    // False, slot unchanged, unless length lies in 1..kMaxLength (and bytes is not null).
    bool setLeadingBlock(const uint8_t* bytes, int32_t length, bool copy);
    bool setDdt(const uint8_t* bytes, int32_t length, bool copy);

    // A whole file image; on success every section found holds an owned copy, on failure all slots are empty.
    bool parse(const uint8_t* bytes, size_t size);
    // The container's bytes; false without section 1 or with a slot length out of range.
    bool serialise(std::vector<uint8_t>& out) const;
    // Writes the container whole or not at all (FileHelpers::writeWhole); false as serialise, or when the
    // file cannot be written.
    bool save(const char* path) const;

    // The slot's bytes (still owned by this object) and their length; -1 for a null out pointer.
    int32_t ddt(const uint8_t** out) const;
    int32_t section3(const uint8_t** out) const;

    void clear();

    // The plausibility test the reader applies to section 1: at least 884 bytes, the floats at 708, 716 and
    // 720 in (0, 1], the integers at 752 and 756 in [-100, 100].
    static bool plausibleDdt(const uint8_t* bytes, size_t size);

private:
    struct Slot {
        const uint8_t* data = nullptr;
        int32_t length = 0;
        bool owned = false;
    };
    enum { Leading = 0, Section1 = 1, Section3 = 3, SlotCount = 6 };

    bool setSlot(int index, const uint8_t* bytes, int32_t length, bool copy);
    void freeSlot(int index);
    bool parseContainer(const uint8_t* bytes, size_t size);
    bool parseBare(const uint8_t* bytes, size_t size);

    Slot m_slots[SlotCount];
};
