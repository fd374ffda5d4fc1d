// The Winograd F(4x4, 3x3) bodies for this translation unit's instruction set (see the build rules).
#define NK_BODY_NS nk_wino4_base
#include "nxrwrapper/kernels/nk_winograd4x4_body.inl"
