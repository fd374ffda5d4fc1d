/* A program of an integrator's own on the installed video-analysis SDK: writes a small folder container, creates
 * its network on the backend plug-in through quorvex_nn_* and checks what one forward run computes.
 * Usage: network_consumer <scratch folder>; exits 0 when the plug-in was found and computed the right values. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "quorvex.h"
#include "quorvex_model.h"
#include "quorvex_nn.h"

/* data 1x1x4x4 -> 3x3 convolution that keeps the centre and adds 0.5 -> 2x2 max pooling. */
static const char kDescription[] =
    "input: \"data\" input_dim: 1 input_dim: 1 input_dim: 4 input_dim: 4\n"
    "layer { name: \"conv\" type: \"Convolution\" bottom: \"data\" top: \"c\"\n"
    "        convolution_param { num_output: 1 kernel_size: 3 pad: 1 } }\n"
    "layer { name: \"pool\" type: \"Pooling\" bottom: \"c\" top: \"out\"\n"
    "        pooling_param { kernel_size: 2 stride: 2 } }\n";

/* Writes seven bits per byte, lowest first, with the high bit set on every byte but the last. 802
   becomes A2 06 in hexadecimal. The loop tests at its end so that zero still yields one byte.
   Returns the bytes written. */
static size_t put_varint(unsigned char* out, unsigned long long v) {
  size_t n = 0;
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    out[n++] = v ? (b | 0x80) : b;
  } while (v);
  return n;
}

/* A length-delimited field: key, length, payload. */
static size_t put_field(unsigned char* out, int number, const unsigned char* payload, size_t size) {
  /* The low three bits of the key are wire type 2, length-delimited; field 5 gives 42, a single
     byte, and field 100 gives 802, which takes two. No capacity is passed in, so the caller's
     buffer must hold header and payload. */
  size_t h = put_varint(out, (unsigned long long)number << 3 | 2);
  h += put_varint(out + h, size);
  memcpy(out + h, payload, size);
  return h + size;
}

/* The weights file: NetParameter { layer (100) { name (1): "conv" blobs (7) { data (5): the 9 weights, then the
 * bias } } }. */
static int write_weights(const char* path) {
  /* Index 4 is the centre of the 3x3 kernel, so the convolution passes each value through; the
     tenth number is the bias. */
  float values[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f};
  unsigned char blob[64], layer[128], net[160];
  /* The messages are built from the inside out, because each length must be known before its
     header is written. The 40 bytes of floats make a 42-byte blob, the name field takes 6, the
     layer comes to 50 and the whole file to 53, within all three buffers. */
  size_t n = put_field(blob, 5, (const unsigned char*)values, sizeof values);
  size_t name = put_field(layer, 1, (const unsigned char*)"conv", 4);
  n = put_field(layer + name, 7, blob, n) + name;
  n = put_field(net, 100, layer, n);
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(net, 1, n, f) == n;
  /* fclose comes first in the condition so that the file is closed even after a short write. Its
     result counts too, since buffered bytes may fail to reach the disk only then. */
  return fclose(f) == 0 && ok;
}

static int write_text(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (!f) return 0;
  int ok = fputs(text, f) >= 0;
  return fclose(f) == 0 && ok;
}

static int write_container(const char* folder) {
  char path[4096];
  snprintf(path, sizeof path, "%s/net", folder);
  /* mkdir fails on an existing folder, so the scratch folder must exist already but must not hold
     a "container" from an earlier run. */
  if (mkdir(folder, 0700) != 0 || mkdir(path, 0700) != 0) return 0;
  snprintf(path, sizeof path, "%s/meta.json", folder);
  if (!write_text(path, "{\"version\": {\"major\": 1, \"minor\": 0, \"patch\": 0}, \"model_type\": \"nxr\"}"))
    return 0;
  snprintf(path, sizeof path, "%s/net/rel.prototxt", folder);
  if (!write_text(path, kDescription)) return 0;
  snprintf(path, sizeof path, "%s/net/model.bin", folder);
  return write_weights(path);
}

static int run(quorvex_model_t* model) {
  quorvex_nn_t* nn = quorvex_nn_create("quorvex_nxr", model, "net", NULL);
  if (!nn) {
    fprintf(stderr,
            "network_consumer: no network (is quorvex_nxr.qvp installed in the plug-in folder beside the "
            "libraries?)\n");
    return 0;
  }
  int ok = 0;
  /* Both start as NULL because the cleanup at the end is shared by every branch, including those
     that never fetched a tensor. */
  quorvex_tensor_t* in = NULL;
  quorvex_tensor_t* out = NULL;
  if (quorvex_nn_prepare(nn) != 0 || quorvex_nn_get_tensor(nn, "data", &in) != 0 || !in) {
    fprintf(stderr, "network_consumer: the network did not prepare\n");
  } else {
    /* Fills the 4x4 input row by row with 0 to 15, so each value equals its own index and the
       expected results can be worked out by hand. */
    for (int i = 0; i < 16; ++i) ((float*)in->data)[i] = (float)i;
    if (quorvex_nn_forward(nn) != 0 || quorvex_nn_get_tensor(nn, "out", &out) != 0 || !out) {
      fprintf(stderr, "network_consumer: the forward run failed\n");
    } else {
      /* The convolution turns value i into i + 0.5, and each 2x2 window keeps its lower right
         element, at indexes 5, 7, 13 and 15. Halves of this size are exact in a float, so the
         comparison needs no tolerance. */
      const float expected[4] = {5.5f, 7.5f, 13.5f, 15.5f};
      const float* got = (const float*)out->data;
      /* The shape is tested first, and a mismatch keeps the loop below from reading any output
         value. */
      ok = out->shape.dims == 4 && out->shape.extents[2] == 2 && out->shape.extents[3] == 2;
      for (int i = 0; ok && i < 4; ++i) ok = got[i] == expected[i];
      if (ok)
        printf("%s %s computed %.1f %.1f %.1f %.1f\n", nn->plugin->name, nn->plugin->version(), got[0], got[1],
               got[2], got[3]);
      else
        fprintf(stderr, "network_consumer: the network computed other values\n");
    }
  }
  quorvex_tensor_free(&in);
  quorvex_tensor_free(&out);
  quorvex_nn_destroy(&nn);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: network_consumer <scratch folder>\n");
    return 2;
  }
  char folder[4000];
  snprintf(folder, sizeof folder, "%s/container", argv[1]);
  if (!write_container(folder)) {
    fprintf(stderr, "network_consumer: cannot write the container under %s\n", argv[1]);
    return 1;
  }
  /* Set before quorvex_init so that the level is already chosen when the SDK starts. */
  quorvex_log_set_level(QUORVEX_LOG_WARN);
  if (quorvex_init("network_consumer") != 0) {
    fprintf(stderr, "network_consumer: the SDK did not start\n");
    return 1;
  }
  char uri[4096];
  snprintf(uri, sizeof uri, "folder://%s", folder);
  quorvex_model_t* model = NULL;
  int ok = 0;
  if (quorvex_model_load(uri, &model) != 0) {
    fprintf(stderr, "network_consumer: cannot load %s\n", uri);
  } else {
    /* run destroys the network before it returns, so the model outlives the network created from
       it and is unloaded before the SDK shuts down. */
    ok = run(model);
    quorvex_model_unload(&model);
  }
  quorvex_deinit();
  return ok ? 0 : 1;
}
