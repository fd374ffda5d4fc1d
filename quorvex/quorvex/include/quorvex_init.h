/* Process-wide entry points of the framework, its identity and the texts of the status codes. */
#ifndef QUORVEX_INIT_H
#define QUORVEX_INIT_H

#include <stdint.h>

#include "quorvex_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Once per process, from the thread that becomes the primary thread. */
int quorvex_init(const char* product_name);
void quorvex_deinit(void);
const char* quorvex_product_name(void);
/* Never null: unknown codes give "Unknown error code". */
const char* quorvex_error_info(int32_t code);

const char* quorvex_version(void);
const char* quorvex_revision(void);
const char* quorvex_meta(void);

#ifdef __cplusplus
}
#endif

#endif
