// Load-time registrations of the CPU backend and its layer types. Built as an OBJECT library so that the
// linker keeps these initialisers in every binary that links the engine.
#include "nxrwrapper/layerregistry.h"
#include "nxrwrapper/netmodelimpl.h"
#include "nxrwrapper/x86_arm/cpumodel.h"
#include "nxrwrapper/hexagon/simulator/simmodel.h"
#include "nxrwrapper/parameters/activation_base_param.h"
#include "nxrwrapper/parameters/batchnorm_base_param.h"
#include "nxrwrapper/parameters/bn_base_param.h"
#include "nxrwrapper/parameters/concat_base_param.h"
#include "nxrwrapper/parameters/eltwise_base_param.h"
#include "nxrwrapper/parameters/interp_base_param.h"
#include "nxrwrapper/parameters/lrn_base_param.h"
#include "nxrwrapper/parameters/movement_base_param.h"
#include "nxrwrapper/parameters/movingavg_base_param.h"
#include "nxrwrapper/parameters/normalize_base_param.h"
#include "nxrwrapper/parameters/pointwise_base_param.h"
#include "nxrwrapper/parameters/reduction_base_param.h"
#include "nxrwrapper/parameters/reshape_base_param.h"
#include "nxrwrapper/parameters/softmax_base_param.h"
#include "nxrwrapper/x86_arm/layers/activation_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/alias_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/batchnorm_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/concat_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/eltwise_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/interp_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/movement_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/norm_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/normalize_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/pointwise_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/reduction_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/softmax_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/unsupported_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/convolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/deconvolution_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/innerproduct_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/pooling_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/deconvolution_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/innerproduct_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/pooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/x86/convolution_x86_param.h"
#include "nxrwrapper/parameters/unsupported_base_param.h"
#include "nxrwrapper/x86_arm/layers/psroipooling_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/roialignpooling_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/roimaskpooling_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/ctc_x86_arm_param.h"
#include "nxrwrapper/x86_arm/layers/detectionoutput_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/priorbox_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/planes_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/rearrange_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/scaling_x86_arm.h"
#include "nxrwrapper/parameters/scaling_base_param.h"
#include "nxrwrapper/parameters/rearrange_base_param.h"
#include "nxrwrapper/parameters/exp_reduce_base_param.h"
#include "nxrwrapper/x86_arm/parameters/detectionoutput_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/poolingspecific_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/priorbox_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/psroipooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/roialignpooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/roimaskpooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/layers/alignmenttoroi_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/psroialignpooling_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/roialign_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/alignmenttoroi_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/psroialignpooling_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/roialign_x86_arm_param.h"
#include "nxrwrapper/x86_arm/layers/roipooling_x86_arm.h"
// Region proposals, ROI pod pooling and transform, matching layers and the local convolution.
#include "nxrwrapper/parameters/correlation_base_param.h"
#include "nxrwrapper/parameters/localconv_base_param.h"
#include "nxrwrapper/parameters/roipod_base_param.h"
#include "nxrwrapper/parameters/rpnproposal_base_param.h"
#include "nxrwrapper/x86_arm/layers/correlation_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/localconv_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/roipod_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/rpnproposal_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/roipooling_x86_arm_param.h"
// Recurrent, shape and matrix, sampling and flow-warp layers.
#include "nxrwrapper/parameters/matrix_base_param.h"
#include "nxrwrapper/parameters/recurrent_base_param.h"
#include "nxrwrapper/parameters/sampling_base_param.h"
#include "nxrwrapper/parameters/warp_base_param.h"
#include "nxrwrapper/x86_arm/layers/matrix_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/recurrent_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/sampling_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/warp_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/ctc_x86_arm.h"
#include "nxrwrapper/x86_arm/layers/poolingspecific_x86_arm.h"

namespace hpc::nxrwrapper {
namespace {

// A namespace-scope object whose constructor does the registering, so the backend is entered
// without any call from the program. backendRegistration is never used by name; constructing it is
// its whole effect. Objects in one source file are initialised from top to bottom, so both
// backends are entered before the layer types below. An exception leaving one of these
// constructors would end the program, as no caller could catch it.
struct BackendRegistration {
  // The factory is passed as a function and not called, so no model is built at load time. The 1
  // is the device kind it is filed under.
  BackendRegistration() { BackendRegistry::instance().add(1, createX86ARMModel); }
} backendRegistration;

// The quantised simulator, reached only by callers that ask for device kind 16.
struct SimulatorRegistration {
  // Uses a key of its own, so the entry for kind 1 is untouched by the simulator being linked in.
  SimulatorRegistration() { BackendRegistry::instance().add(16, createSimulatorModel); }
} simulatorRegistration;

// In the order of the registered type list; the remaining types join with their layers.
LayerTypeRegistration<ConvolutionX86, ConvolutionParameterX86> convolution("Convolution");
// The first template argument is the layer class, the second its parameter class, and the string
// is the type name. A new type needs both headers and one more object with an unused variable
// name. PoolingParameterX86_ARM is empty, so parsing and shaping come from PoolingParameterBase;
// an override added to the CPU class takes effect without a change here.
LayerTypeRegistration<PoolingX86_ARM, PoolingParameterX86_ARM> pooling("Pooling");
// The CPU parameter class matters here: it sets the weights' quantisation in parse and turns the
// float bias into int32 for 8-bit weights. With FCParameterBase in its place both steps would be
// lost.
LayerTypeRegistration<FCX86_ARM, FCParameterX86_ARM> innerProduct("InnerProduct");
// DeconvolutionParameterX86_ARM overrides inferShapes and finalize, so this type takes its shape
// rule and its final step from the CPU class.
LayerTypeRegistration<DeconvolutionX86_ARM, DeconvolutionParameterX86_ARM> deconvolution("Deconvolution");
// The shared parameter class is registered directly, with no CPU subclass between. A CPU-only
// shape rule or final step would need a subclass, named here in place of the base.
LayerTypeRegistration<ReLUX86_ARM, ReLUParameterBase> relu("ReLU");
LayerTypeRegistration<PReLUX86_ARM, PReLUParameterBase> prelu("PReLU");
// Plain LayerParameter means the type has no parameter class of its own. A setting added later
// needs a class derived from LayerParameter, as ROIMaskPoolingParameterX86_ARM is, and that class
// named here.
LayerTypeRegistration<SigmoidX86_ARM, LayerParameter> sigmoid("Sigmoid");
LayerTypeRegistration<TanHX86_ARM, LayerParameter> tanH("TanH");
LayerTypeRegistration<PowerX86_ARM, PowerParameterBase> power("Power");
LayerTypeRegistration<EltwiseX86_ARM, EltwiseParameterBase> eltwise("Eltwise");
LayerTypeRegistration<ConcatX86_ARM, ConcatParameterBase> concat("Concat");
LayerTypeRegistration<SoftmaxX86_ARM, SoftmaxParameterBase> softmax("Softmax");
LayerTypeRegistration<ReshapeX86_ARM, ReshapeParameterBase> reshape("Reshape");
LayerTypeRegistration<DropoutX86_ARM, DropoutParameterBase> dropout("Dropout");
LayerTypeRegistration<BatchNormX86_ARM, BatchNormParameterBase> batchNorm("BatchNorm");
// BN and BatchNorm are separate types, each with its own layer and parameter class; neither is an
// alias of the other.
LayerTypeRegistration<BNX86_ARM, BNParameterBase> bn("BN");
LayerTypeRegistration<LRNX86_ARM, LRNParameterBase> lrn("LRN");
LayerTypeRegistration<InterpX86_ARM, InterpParameterBase> interp("Interp");
LayerTypeRegistration<SliceX86_ARM, SliceParameterBase> slice("Slice");
LayerTypeRegistration<FlattenX86_ARM, FlattenParameterBase> flatten("Flatten");
// Permute is a type apart from Transpose further down, and the two share neither layer nor
// parameter class.
LayerTypeRegistration<PermuteX86_ARM, PermuteParameterBase> permute("Permute");
LayerTypeRegistration<CropX86_ARM, CropParameterBase> crop("Crop");
LayerTypeRegistration<ChannelShuffleX86_ARM, ChannelShuffleParameterBase> channelShuffle("ChannelShuffle");
LayerTypeRegistration<NNUpsampleX86_ARM, NNUpsampleParameterBase> nnUpsample("NNUpsample");
LayerTypeRegistration<ExchangeX86_ARM, ExchangeParameterBase> exchange("Exchange");
LayerTypeRegistration<MirrorX86_ARM, LayerParameter> mirror("Mirror");
// Shaped and checked; nothing to compute on this backend, so a network holding one does not prepare.
LayerTypeRegistration<NormalizeX86_ARM, NormalizeParameterBase> normalize("Normalize");
LayerTypeRegistration<MovingAvgX86_ARM, MovingAvgParameterBase> movingAvg("MovingAvg");
// ReLU6 has its own layer and parameter class, so a change to ReLUParameterBase's registration
// above does not reach it.
LayerTypeRegistration<ReLU6X86_ARM, ReLU6ParameterBase> relu6("ReLU6");
LayerTypeRegistration<HSwishX86_ARM, LayerParameter> hSwish("HSwish");
// Inside this namespace the variable hides the C library's abs: an unqualified abs(x) written
// below would name this object and not compile. The variables exp and log do the same to their
// functions.
LayerTypeRegistration<AbsX86_ARM, LayerParameter> abs("Abs");
LayerTypeRegistration<AxpyX86_ARM, AxpyParameterBase> axpy("Axpy");
LayerTypeRegistration<GetSumX86_ARM, GetSumParameterBase> getSum("GetSum");
LayerTypeRegistration<ArgMaxX86_ARM, ArgMaxParameterBase> argMax("ArgMax");
// Region pooling.
LayerTypeRegistration<PSROIPoolingX86_ARM, PSROIPoolingParameterX86_ARM> psroiPooling("PSROIPooling");
// Not the same type as ROIAlign below. This one refuses a pooled size of 0 while parsing, ROIAlign
// only when shaping, and only this one has a sample_num setting.
LayerTypeRegistration<ROIAlignPoolingX86_ARM, ROIAlignPoolingParameterX86_ARM> roiAlignPooling("ROIAlignPooling");
// Shapes its top by the same rule as ROIAlignPooling, (regions, feature channels, pooled_h,
// pooled_w), but reads half_part, roi_scale and mask_scale and has no sample_num.
LayerTypeRegistration<ROIMaskPoolingX86_ARM, ROIMaskPoolingParameterX86_ARM> roiMaskPooling("ROIMaskPooling");
// Fixed-size pooling and CTC decoding.
LayerTypeRegistration<PoolingSpecificX86_ARM, PoolingSpecificParameterX86_ARM> poolingSpecific("PoolingSpecific");
LayerTypeRegistration<CTCX86_ARM, CTCParameterX86_ARM> ctc("CTC");
// ROI alignment layers.
LayerTypeRegistration<AlignmentToRoiX86_ARM, AlignmentToRoiParameterX86_ARM> alignmentToRoi("AlignmentToRoi");
// The top keeps the features' channel count: 256 channels in give 256 channels out for each ROI.
LayerTypeRegistration<ROIAlignX86_ARM, ROIAlignParameterX86_ARM> roiAlign("ROIAlign");
// Here the top has output_dim channels instead: with group_size 7, features of 490 channels go
// with an output_dim of 10.
LayerTypeRegistration<PSROIAlignPoolingX86_ARM, PSROIAlignPoolingParameterX86_ARM> psroiAlignPooling(
    "PSROIAlignPooling");
// Single-shot detection: default boxes and the decoded, suppressed detection table.
LayerTypeRegistration<PriorBoxX86_ARM, PriorBoxParameterX86_ARM> priorBox("PriorBox");
// Both detection types use empty CPU parameter classes, so their settings and shapes are those of
// PriorBoxParameterBase and DetectionOutputParameterBase.
LayerTypeRegistration<DetectionOutputX86_ARM, DetectionOutputParameterX86_ARM> detectionOutput("DetectionOutput");
// Exponential, instance normalisation and the mean along an axis.
LayerTypeRegistration<EXPX86_ARM, ExpParameterBase> exp("Exp");
// Paired with plain LayerParameter, unlike BatchNorm and BN, which have parameter classes of their
// own.
LayerTypeRegistration<InstanceNormX86_ARM, LayerParameter> instanceNorm("InstanceNorm");
LayerTypeRegistration<ReduceX86_ARM, ReduceParameterBase> reduce("Reduce");
// Data movement: subpixel folding, views, tiling and mirrored borders.
LayerTypeRegistration<SubpixelDownX86_ARM, SubpixelDownParameterBase> subpixelDown("SubpixelDown");
LayerTypeRegistration<SubpixelUpX86_ARM, SubpixelUpParameterBase> subpixelUp("SubpixelUp");
LayerTypeRegistration<SplitX86_ARM, SplitParameterBase> split("Split");
LayerTypeRegistration<TileX86_ARM, TileParameterBase> tile("Tile");
LayerTypeRegistration<ReflectionPadX86_ARM, ReflectionPadParameterBase> reflectionPad("ReflectionPad");
LayerTypeRegistration<PixelShuffleX86_ARM, PixelShuffleParameterBase> pixelShuffle("PixelShuffle");
// The doubled word in ParameterParameterBase follows from the type itself being called Parameter;
// the class is the usual type name plus ParameterBase.
LayerTypeRegistration<ParameterX86_ARM, ParameterParameterBase> parameterLayer("Parameter");
// Rescaling: per-slice factors, one affine map, stored-statistics normalisation and the logarithm.
LayerTypeRegistration<ScaleX86_ARM, ScaleParameterBase> scale("Scale");
// Scales and Scale differ by one letter but are two types with separate classes, so a stray s in a
// model names the other layer instead of an unknown one.
LayerTypeRegistration<ScalesX86_ARM, ScalesParameterBase> scales("Scales");
LayerTypeRegistration<ZXYBNX86_ARM, ZXYBNParameterBase> zxybn("ZXYBN");
LayerTypeRegistration<LogX86_ARM, LogParameterBase> log("Log");
// Region-of-interest max pooling.
LayerTypeRegistration<ROIPoolingX86_ARM, ROIPoolingParameterX86_ARM> roiPooling("ROIPooling");
// Recurrent layers over sequences.
LayerTypeRegistration<SllstmX86_ARM, SllstmParameterBase> sllstm("SLLSTM");
// The type names of both recurrent layers are in capitals while their classes are written Sllstm
// and Slgrnn. The string is what gets registered, so renaming a class leaves models unaffected,
// and changing the string does not.
LayerTypeRegistration<SlgrnnX86_ARM, SlgrnnParameterBase> slgrnn("SLGRNN");
// Shape and matrix layers; BGemm is shaped and checked but refuses to prepare.
LayerTypeRegistration<ReverseX86_ARM, ReverseParameterBase> reverse("Reverse");
LayerTypeRegistration<TransposeX86_ARM, TransposeParameterBase> transpose("Transpose");
LayerTypeRegistration<MatMulX86_ARM, MatMulParameterBase> matMul("MatMul");
LayerTypeRegistration<BGemmX86_ARM, BGemmParameterBase> bGemm("BGemm");
// Sampling layers; AdaptiveBilateralSliceApply is shaped and checked but refuses to prepare.
LayerTypeRegistration<UnpoolingX86_ARM, UnpoolingParameterBase> unpooling("Unpooling");
LayerTypeRegistration<BilinearSampleX86_ARM, BilinearSampleParameterBase> bilinearSample("BilinearSample");
// The classes are called ABSA, so a search for the type name finds only this string.
// BilateralSliceApply below is another type with its own classes.
LayerTypeRegistration<ABSAX86_ARM, ABSAParameterBase> absa("AdaptiveBilateralSliceApply");
// Flow warps.
LayerTypeRegistration<ForwardWarpX86_ARM, ForwardWarpParameterBase> forwardWarp("ForwardWarp");
// The two warp directions are separate types, each with its own parameter class, not one type with
// a direction setting.
LayerTypeRegistration<BackwardWarpX86_ARM, BackwardWarpParameterBase> backwardWarp("BackwardWarp");

// Known types without arithmetic on this backend: they load and shape (top 0 takes bottom 0's shape) and
// refuse to prepare.
LayerTypeRegistration<ClipX86_ARM, ClipParameterBase> uClip("Clip");
// Although it has no arithmetic here, this type has its own parameter class, as Clip does, and
// does not fall back on plain LayerParameter.
LayerTypeRegistration<BilateralSliceApplyX86_ARM, BilateralSliceApplyParameterBase> uBilateralSliceApply(
    "BilateralSliceApply");
// UnsupportedLayerX86_ARM is not tied to one type by name: another type without arithmetic can be
// added with this same pair of classes, a new string and a new variable. The parameter classes of
// ReflectionPad and Convolution play no part in this type.
LayerTypeRegistration<UnsupportedLayerX86_ARM, LayerParameter> uReflectionPadConvolution("ReflectionPadConvolution");

// Region proposals, ROI pod pooling and transform, matching layers and the local convolution.
LayerTypeRegistration<RpnProposalX86_ARM, RpnProposalParameterX86_ARM> rpnProposal("RpnProposal");
// A second proposal type with its own layer and parameter class. The underscore is part of the
// type name but not of the class names.
LayerTypeRegistration<RpnProposalVyraNet2X86_ARM, RpnProposalVyraNet2ParameterX86_ARM> rpnProposalVyraNet2(
    "RpnProposal_VyraNet2");
// Has its own parameter class, so the checks in ROIAlignPoolingParameterX86_ARM, such as the one
// for a pooled size of 0, do not cover this type.
LayerTypeRegistration<ROIAlignPoolingPodX86_ARM, ROIAlignPoolingPodParameterX86_ARM> roiAlignPoolingPod(
    "ROIAlignPoolingPod");
LayerTypeRegistration<ROITransformX86_ARM, ROITransformParameterX86_ARM> roiTransform("ROITransform");
LayerTypeRegistration<Correlation1DX86_ARM, Correlation1DParameterX86_ARM> correlation1D("Correlation1D");
// Three correlation types stand side by side, each with its own classes. The spelling differs,
// with a capital D in Correlation1D and a small d in Correlation2d, and the strings need to stay
// as they are for models that use them.
LayerTypeRegistration<Correlation2dX86_ARM, Correlation2dParameterX86_ARM> correlation2d("Correlation2d");
LayerTypeRegistration<CorrelationX86_ARM, CorrelationParameterX86_ARM> correlation("Correlation");
LayerTypeRegistration<BTCostVolumeX86_ARM, BTCostVolumeParameterX86_ARM> btCostVolume("BTCostVolume");
// The string has a small c where the class names have a capital one; models name the type by the
// string.
LayerTypeRegistration<LocalConvolutionX86_ARM, LocalConvolutionParameterX86_ARM> localConvolution(
    "Localconvolution");

}  // namespace
}  // namespace hpc::nxrwrapper
