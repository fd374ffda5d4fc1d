// Load-time registrations of the CPU backend and its layer types. Built as an OBJECT library so that the
// linker keeps these initialisers in every binary that links the engine.
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/x86_arm/cpumodel.h"
#include "nxrwrapper/x86_arm/layers/convolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/deconvolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/innerproduct_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/pooling_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/deconvolution_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/innerproduct_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/pooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"

namespace hpc::nxrwrapper {
namespace {

struct BackendRegistration {
  BackendRegistration() { BackendRegistry::instance().add(1, createX86ARMModel); }
} backendRegistration;

// In the order of the registered type list; the remaining types join with their layers.
LayerTypeRegistration<ConvolutionX86, ConvolutionParameterX86> convolution("Convolution");
LayerTypeRegistration<PoolingX86_ARM, PoolingParameterX86_ARM> pooling("Pooling");
LayerTypeRegistration<FCX86_ARM, FCParameterX86_ARM> innerProduct("InnerProduct");
LayerTypeRegistration<DeconvolutionX86_ARM, DeconvolutionParameterX86_ARM> deconvolution("Deconvolution");

}  // namespace
}  // namespace hpc::nxrwrapper
