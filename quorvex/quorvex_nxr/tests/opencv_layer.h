// Test helper: one OpenCV dnn layer, the reference our layers are compared with.
#pragma once

#include <opencv2/dnn.hpp>
#include <string>
#include <utility>
#include <vector>

namespace nxr_test {

// A 32-bit float blob of `shape` holding a copy of `values`.
cv::Mat cvBlob(const std::vector<int>& shape, const std::vector<float>& values);

// A biased "Convolution" layer named "conv" over `inChannels` channels, with OIHW weights.
struct CvConvolution {
  int inChannels, outputs, kernelH, kernelW, stride, pad, dilation, group;
};
cv::dnn::LayerParams cvConvolution(const CvConvolution& c, const std::vector<float>& weights,
                                   const std::vector<float>& bias);

// Runs the layer `lp` (named and typed) on OpenCV's own backend, its input i fed with the i-th named blob;
// returns the layer's output.
cv::Mat runOpenCVLayer(const cv::dnn::LayerParams& lp, const std::vector<std::pair<std::string, cv::Mat>>& inputs);

// Reads the network from its text description with OpenCV's own reader, feeds the named blobs and returns the
// blob `output`.
cv::Mat runOpenCVNetwork(const std::string& description, const std::vector<std::pair<std::string, cv::Mat>>& inputs,
                         const std::string& output);

// Runs the layer `lp` directly, without a network around it (for layers whose outputs a network cannot name,
// such as OpenCV's recurrent ones); returns its output 0.
cv::Mat runOpenCVLayerAlone(const cv::dnn::LayerParams& lp, const std::vector<cv::Mat>& inputs);

}  // namespace nxr_test
