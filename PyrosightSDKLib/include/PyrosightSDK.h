/* Pyrosight camera SDK: the BRX_ C API of the thermal cameras. */
#ifndef PYROSIGHT_SDK_H
#define PYROSIGHT_SDK_H

#include "brx/brx_types.h"
#include "brx/brx_records.h"
#include "brx/brx_channel.h"
#include "brx/brx_processing.h"
#include "brx/brx_video.h"
#include "brx/brx_link.h"
#include "brx/brx_network.h"
#include "brx/brx_output.h"
#include "brx/brx_files.h"
#include "brx/brx_tools.h"
#include "brx/brx_dialog.h"

#endif
