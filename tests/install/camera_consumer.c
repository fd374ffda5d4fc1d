/* A program of an integrator's own on the installed camera SDK: finds the camera that enumip.txt beside it lists,
 * links it, processes a few thermal frames and reads their temperatures and the 24-bit picture.
 * Usage: camera_consumer <camera address>; exits 0 when every step gave what the camera sends. */
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "PyrosightSDK.h"

enum { kFramesWanted = 3, kChannel = 1 };

/* g_lock guards g_frames, and g_frame is signalled after each increase. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_frame = PTHREAD_COND_INITIALIZER;
static int g_frames;

/* Handed to BRX_StartProcessImage by main. Calls with a data type other than 2 return before the
   lock and do not count as frames. */
static void on_frame(uint32_t channel, int32_t internal_temp, uint32_t frame_number, uint32_t value,
                     int32_t data_type, uint64_t user) {
  (void)channel, (void)internal_temp, (void)frame_number, (void)value, (void)user;
  if (data_type != 2) return;
  pthread_mutex_lock(&g_lock);
  ++g_frames;
  pthread_cond_broadcast(&g_frame);
  pthread_mutex_unlock(&g_lock);
}

static int fail(const char* what) {
  fprintf(stderr, "camera_consumer: %s (last error 0x%08X)\n", what, BRX_GetLastError());
  return 1;
}

/* The split keeps the nanoseconds below one second, as nanosleep requires: 200 ms becomes 0 s and
   200000000 ns, 1500 ms becomes 1 s and 500000000 ns. */
static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* Enumeration rounds until the camera answers, at most about five seconds. */
static int enumerate(uint32_t address) {
  static TerminalInfo list[64];
  for (int round = 0; round < 25; ++round) {
    /* Each round sends a new request, then allows 200 ms before reading the list. A request that
       cannot be made ends the search at once instead of using up the remaining rounds. */
    if (!BRX_EnumCameras()) return 0;
    sleep_ms(200);
    int n = BRX_GetTerminalList(list, sizeof list);
    for (int i = 0; i < n; ++i)
      if (list[i].address == address) return 1;
  }
  return 0;
}

static int wait_for_frames(int wanted, int seconds) {
  struct timespec until;
  /* pthread_cond_timedwait takes an absolute time, by default on the realtime clock. Computing it
     once means that frames arriving during the wait do not push the deadline back. */
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&g_lock);
  /* The count is tested again after each wake-up, since a wake-up may come early or for too few
     frames. A timeout gives a nonzero result and ends the loop. */
  while (g_frames < wanted && pthread_cond_timedwait(&g_frame, &g_lock, &until) == 0) {
  }
  /* Judged by the count and not by how the loop ended, so a last frame that arrives together with
     the timeout still counts. */
  int got = g_frames >= wanted;
  pthread_mutex_unlock(&g_lock);
  return got;
}

/* The frame's statistics and its 24-bit picture: the hottest pixel must show brighter than the coldest. */
static int check_frame(int width, int height) {
  int ok = 0;
  /* Three bytes per pixel, widened before multiplying: 640 x 480 gives 921600. */
  size_t length = (size_t)width * (size_t)height * 3;
  unsigned char* rgb = malloc(length);
  if (!rgb) return fail("no memory for the picture");
  BRX_LockFrame(kChannel);
  /* The statistics are read through this pointer down to the last branch, so the frame stays
     locked until the whole chain is done. */
  const FrameStatisticalData* s = BRX_GetFrameStatisticalData(kChannel);
  /* The order of the tests matters: the pointer is checked before its fields are read, the picture
     is fetched before its pixels are compared, and the positions are bounded before they index it.
     Temperatures are in thousandths of a degree, so the maximum must lie within 55 to 65 °C and
     the minimum within 18 to 26 °C. */
  if (!s) {
    fail("no frame statistics");
  } else if (s->maxTemp < 55000 || s->maxTemp > 65000 || s->minTemp < 18000 || s->minTemp > 26000) {
    fprintf(stderr, "camera_consumer: frame from %d to %d m°C, not the scene's 22 to 60 °C\n", s->minTemp,
            s->maxTemp);
  } else if (!BRX_GetOutputBMPdataRGB24(kChannel, rgb, (int32_t)length, 0)) {
    fail("no 24-bit picture");
  } else if (s->maxPos >= (uint32_t)width * (uint32_t)height || s->minPos >= (uint32_t)width * (uint32_t)height) {
    /* Positions are pixel indexes, not byte offsets: position 100 starts at byte 300 of the
       picture. The comparison that follows uses the first byte of each pixel. */
    fprintf(stderr, "camera_consumer: extreme positions %u, %u outside the frame\n", s->maxPos, s->minPos);
  } else if (rgb[3 * s->maxPos] <= rgb[3 * s->minPos]) {
    fprintf(stderr, "camera_consumer: the hottest pixel is not brighter than the coldest\n");
  } else {
    printf("frames from %.3f to %.3f C, picture %dx%d\n", s->minTemp / 1000.0, s->maxTemp / 1000.0, width, height);
    ok = 1;
  }
  BRX_UnLockFrame(kChannel);
  free(rgb);
  return ok;
}

int main(int argc, char** argv) {
  struct in_addr camera;
  if (argc != 2 || inet_pton(AF_INET, argv[1], &camera) != 1) {
    fprintf(stderr, "usage: camera_consumer <camera address>\n");
    return 2;
  }
  /* Channel 0 serves the address check and the enumeration; the camera itself is linked on
     kChannel. */
  if (!BRX_NewChannel(0) || !BRX_Initialize(0, NULL)) return fail("no networking on channel 0");
  struct in_addr local = {BRX_GetLocalIp()};
  /* s_addr holds network byte order, so the loopback constant has to be converted before
     comparing. */
  if (local.s_addr != htonl(INADDR_LOOPBACK)) return fail("bindip.txt beside the program did not pin 127.0.0.1");
  if (!enumerate(camera.s_addr)) return fail("the camera in enumip.txt did not answer the enumeration");

  /* Stays 1 until frames have arrived and check_frame has answered with nonzero. A failed link or
     start falls through to the releases at the end. */
  int status = 1;
  if (!BRX_NewChannel(kChannel) || !BRX_Initialize(kChannel, NULL)) return fail("no networking on channel 1");
  if (!BRX_LinkCamera(kChannel, camera.s_addr, 1000)) {
    fail("no link");
  } else {
    CamInfo info;
    memset(&info, 0, sizeof info);
    BRX_GetCamInfo(kChannel, &info, sizeof info);
    printf("linked %s: %s, %ux%u\n", argv[1], info.name, info.fpaWidth, info.fpaHeight);
    OutputPara out = {(int32_t)info.fpaWidth, (int32_t)info.fpaHeight, (int32_t)info.fpaWidth,
                      (int32_t)info.fpaHeight, 24, 256};
    if (!BRX_StartProcessImage(kChannel, &out, on_frame, 2, 0)) {
      fail("processing did not start");
    } else {
      if (!wait_for_frames(kFramesWanted, 20))
        fprintf(stderr, "camera_consumer: fewer than %d frames in 20 s\n", kFramesWanted);
      else if (check_frame(out.imageWidth, out.imageHeight))
        status = 0;
      /* Teardown mirrors the setup: processing stops before the link is dropped, and the link is
         dropped before the channel is freed and deleted. */
      BRX_StopProcessImage(kChannel);
    }
    BRX_DisLinkCamera(kChannel);
  }
  BRX_Free(kChannel);
  BRX_DelChannel(kChannel);
  BRX_Free(0);
  BRX_DelChannel(0);
  return status;
}
