// Frames seen as OpenCV matrices over their own memory, and the checks every operation shares.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "quorvex.h"
#include "quorvex_aux.h"

namespace qva {

// The pixel formats the operations know; GREY, RGB24, BGR24, BGRA, ARGB packed, NV12, NV21 and YU12 planar.
// The 16-bit greys are known to the colour conversion only, as a source.
bool is_known(uint32_t format);
bool is_yuv(uint32_t format);
int channels(uint32_t format);  // of a packed format

// OpenCV computes on the calling thread only; called at the start of every operation.
void single_thread();

bool on_host(const quorvex_frame_t* frame);
// A frame with plane pointers for its format.
bool usable(const quorvex_frame_t* frame);

// The planes as matrices sharing the frame's memory: one for packed formats, Y and UV for NV12 and NV21,
// Y, U and V for YU12.
std::vector<cv::Mat> planes(const quorvex_frame_t* frame);

// Gives the output: a null *dst receives a new host frame (made set, -4 when it cannot be made); an
// existing one that is not a host frame of the format and size asked for does not fit (-1).
int output(quorvex_frame_t** dst, uint32_t format, int32_t width, int32_t height, uint64_t user_value, bool* made);

// Drops an output the call made itself after a failure.
void drop_made(quorvex_frame_t** dst, bool made);

}  // namespace qva
