/*
 * Keeps a bounded, time-stamped list of samples and works the alarm threshold out of it. Each
 * update() first settles the capacity, then trims the list by count and by age, and last
 * recomputes mean and threshold, all under one lock.
 */
#include "AutoThreshold.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
constexpr int kMinSamples = 20;
constexpr int kMaxSamples = 100;
constexpr int64_t kRateIntervalMs = 60000;

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

CAutoThreshold::CAutoThreshold(int capacity, int windowSeconds, int initialThreshold, Clock clock)
    : m_capacity(std::clamp(capacity, kMinSamples, kMaxSamples)),
      m_windowSeconds(std::max(windowSeconds, 1800)),
      m_threshold(initialThreshold),
      m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

int CAutoThreshold::update(int temperature)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The clock runs with the mutex held, so a supplied one must not call back into this object.
    const int64_t now = m_clock();

    // The capacity follows the number of samples of the last closed one-minute interval.
    if (m_rateStartMs <= 0) {
        m_rateStartMs = now;
        m_rateCount = 0;
    }
    if (now - m_rateStartMs < kRateIntervalMs) {
        ++m_rateCount;
    } else {
        // The closing sample is not counted, and the next call opens the new interval: 45 counted
        // give 45, 7 give 20.
        m_capacity = std::clamp(m_rateCount, kMinSamples, kMaxSamples);
        m_rateStartMs = 0;
    }

    m_samples.push_back({now, temperature});
    while (static_cast<int>(m_samples.size()) > m_capacity) m_samples.pop_front();
    const int64_t windowMs = static_cast<int64_t>(m_windowSeconds) * 1000;
    m_samples.remove_if([&](const Sample& s) { return now - s.timeMs > windowMs; });

    const int n = static_cast<int>(m_samples.size());
    // Too few samples leave the last threshold standing.
    if (n < kMinSamples) return m_threshold;

    std::vector<int32_t> t;
    t.reserve(m_samples.size());
    for (const Sample& s : m_samples) t.push_back(s.temperature);
    std::sort(t.begin(), t.end());
    // A fifth goes at each end: of 24 samples, k = 4 leaves 16.
    const int k = n / 5;
    int64_t sum = 0;
    for (int i = k; i < n - k; ++i) sum += t[i];
    m_mean = static_cast<int32_t>(sum / (n - 2 * k));

    // A mean of 33000 gives 33000 + 1000 + 1000 = 35000.
    int next = m_mean >= 36000 ? m_mean + 1000 : m_mean + 1000 + (36000 - m_mean) / 3;
    if (next > 38000) next = 38000;
    if (next < 30000) next = 30000;
    m_threshold = next;
    return m_threshold;
}

int CAutoThreshold::capacity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capacity;
}

int CAutoThreshold::threshold() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threshold;
}
