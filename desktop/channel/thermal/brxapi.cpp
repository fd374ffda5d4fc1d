/*
 * Creates the SDK call table once, on the first call.
 */
#include "brxapi.h"

BrxApi& brxApi()
{
    static BrxApi api;
    return api;
}
