#pragma once
// How long a thread has stood ready to run without a processor, in microseconds since it started: the
// run-queue wait the kernel keeps per thread (the second field of its schedstat). That time belongs to the
// other work on a loaded machine, not to the thread: a stall measured on a thread less its ready wait is the
// stall an idle machine would show. 0 where the kernel does not keep it (the stall is then measured whole).
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

inline int64_t readyWaitUsOf(const std::string& schedstatPath)
{
    const int fd = ::open(schedstatPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long long onCpuNs = 0, readyNs = 0;
    return std::sscanf(text, "%llu %llu", &onCpuNs, &readyNs) == 2 ? int64_t(readyNs / 1000) : 0;
}

// The calling thread's.
inline int64_t readyWaitUs()
{
    return readyWaitUsOf("/proc/thread-self/schedstat");
}

// The main thread of process `pid` (a program's GUI thread).
inline int64_t readyWaitUsOfMainThread(long pid)
{
    return readyWaitUsOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
}
