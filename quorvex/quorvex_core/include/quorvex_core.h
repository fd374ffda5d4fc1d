/* The core library: environment, log, pointcuts and aspect handlers, plug-ins and devices. */
#ifndef QUORVEX_CORE_H
#define QUORVEX_CORE_H

#include "quorvex_env.h"
#include "quorvex_log.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"

#endif
