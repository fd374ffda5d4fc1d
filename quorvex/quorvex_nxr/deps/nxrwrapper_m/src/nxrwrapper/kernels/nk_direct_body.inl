// The direct-convolution bodies, written once and compiled once per instruction set: the including file defines
// NK_BODY_NS and is built with that set's flags. Everything stays inside that namespace (no shared inline or
// template code), so no body compiled for a wider set can stand in for a narrower one at link time.
#include "nxrwrapper/kernels/nk_direct_isa.inl"
#include "nxrwrapper/kernels/nk_direct_block.inl"
#include "nxrwrapper/kernels/nk_direct_prepare.inl"
#include "nxrwrapper/kernels/nk_direct_depthwise.inl"
