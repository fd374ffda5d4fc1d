// The direct-convolution micro-kernels for this translation unit's instruction set (see the build rules).
#define NK_BODY_NS nk_direct_avx2
#include "nxrwrapper/kernels/nk_direct_body.inl"
