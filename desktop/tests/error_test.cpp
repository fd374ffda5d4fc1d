/*
 * Checks the error texts by code and that each thread keeps its own last error.
 */
#include "zidevu/Error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ZidevuError, TextsOfTheTable)
{
    const struct { int code; const char* text; } rows[] = {
        {0, ""}, {1, "Invalid parameter."}, {2, "Open file failed."}, {3, "Alloc memory failed."},
        {4, "Not implemented"}, {500, "Unknown error."}, {501, "Create decoder failed."},
        {502, "Initialize deoder failed."}, {503, "Decoder not started."}, {504, "Decode frame failed."},
        {505, "Pixel format unsupported."}, {1201, "Create encoder failed."},
        {1202, "Initialize encoder failed."}, {1203, "Encoder not started."},
        {1204, "Encode frame failed."}, {1205, "Pixel format unsupported."},
        {1401, "Muxer create failed."}, {1402, "Muxer not created."},
        {1403, "Muxer received data error."}, {1404, "Muxer spspps not found."},
        {5, ""}, {-1, ""}, {1200, ""}};
    for (const auto& r : rows)
        EXPECT_EQ(zidevu::errorString(r.code), r.text) << r.code;
    // The 23 rows less the unknown codes 5, -1 and 1200 leave 20, so a table entry added without a
    // row fails here.
    EXPECT_EQ(zidevu::ErrorTable.size(), 20u);
}

TEST(ZidevuError, LastErrorIsPerThreadAndSticky)
{
    // A new thread starts at 0 whatever ran before, and the 503 it sets must not reach the main
    // thread.
    std::thread([] {
        EXPECT_EQ(zidevu::lastError(), 0);
        EXPECT_EQ(zidevu::errorString(zidevu::lastError()), "");
        zidevu::setLastError(503);
    }).join();
    // Holds only while no earlier test on this thread has set an error.
    EXPECT_EQ(zidevu::lastError(), 0);
    zidevu::setLastError(zidevu::ErrDecoderNotStarted);
    // A later success sets nothing, so the code still names the last failure.
    EXPECT_EQ(zidevu::lastError(), 503);
    // Starts at -1 so that the 0 expected below can only come from the thread.
    int other = -1;
    std::thread([&] { other = zidevu::lastError(); }).join();
    EXPECT_EQ(other, 0);
}
