/* The framework library: status codes and initialisation, qvon documents, buffers and memory pools,
 * features, arrays, packets, frames and tensors (with the core library's environment, log and plug-ins). */
#ifndef QUORVEX_H
#define QUORVEX_H

#include "quorvex_core.h"
#include "quorvex_init.h"
#include "qvon.h"
#include "quorvex_buffer.h"
#include "quorvex_feature.h"
#include "quorvex_frame.h"
#include "quorvex_tensor.h"

#endif
