#pragma once
// A device's automatic alarm threshold: the lower face alarm bound follows the trimmed mean of the face
// temperatures recorded lately, within 30.0 to 38.0 degrees. Samples are bounded in number (by the recent
// rate of samples per minute, 20 to 100) and in age. Temperatures are milli-degrees Celsius.
// Thread-safe: every call takes the object's own mutex and nothing else.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

class CAutoThreshold {
public:
    // Milliseconds of a steady clock; the default is std::chrono::steady_clock.
    using Clock = std::function<int64_t()>;

    // capacity clamped to 20..100, windowSeconds raised to at least 1800.
    CAutoThreshold(int capacity, int windowSeconds, int initialThreshold, Clock clock = Clock());

    // Adds one sample; returns the threshold, recomputed once 20 samples are held.
    int update(int temperature);
    int capacity() const;
    int threshold() const;

private:
    struct Sample {
        int64_t timeMs;
        int32_t temperature;
    };

    int32_t m_capacity;
    int32_t m_windowSeconds;
    int32_t m_mean = 0;
    int32_t m_threshold;
    int64_t m_rateStartMs = 0;
    int32_t m_rateCount = 0;
    std::list<Sample> m_samples;
    mutable std::mutex m_mutex;
    Clock m_clock;
};
