// The facade's one initialisation of the framework per process, run by every creating function.
#ifndef VISTRA_SDK_INIT_H
#define VISTRA_SDK_INIT_H

namespace vistra {

// 0 when the framework is initialised, -13 when it cannot be (the message is written once).
int sdk_init();

}  // namespace vistra

#endif
