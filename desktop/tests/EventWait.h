#pragma once
// The desktop tests' bounded wait: the calling thread's event loop runs until the condition holds, so queued
// signals, timers and replies reach their objects meanwhile. The answer is the condition at the end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The test fails, naming the condition, when it does not hold within the bound; like ASSERT_*, it returns from
// the function it stands in.
#define ASSERT_EVENTUALLY(condition, timeoutMs)                                                              \
    ASSERT_TRUE(waitUntil([&] { return bool(condition); }, (timeoutMs)))                                    \
        << "still false after " << (timeoutMs) << " ms: " #condition
