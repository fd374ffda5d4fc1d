/*
 * Builds float blobs and layer parameters for OpenCV's dnn module and runs them in three ways: one
 * layer wired into a small network, a whole network parsed from Caffe text, or a bare layer
 * instance. The two network routes let OpenCV allocate and schedule. The bare route makes the
 * shape, allocation, finalize and forward calls itself, in that order.
 */
#include "opencv_layer.h"

#include <cstring>
#include <opencv2/dnn/shape_utils.hpp>

namespace nxr_test {

cv::Mat cvBlob(const std::vector<int>& shape, const std::vector<float>& values) {
  // The Mat allocates its own memory here, so `values` may die afterwards. The copy length comes
  // from `values`, which must therefore not hold more floats than the product of `shape`.
  cv::Mat m(int(shape.size()), shape.data(), CV_32F);
  std::memcpy(m.ptr<float>(), values.data(), values.size() * sizeof(float));
  return m;
}

cv::dnn::LayerParams cvConvolution(const CvConvolution& c, const std::vector<float>& weights,
                                   const std::vector<float>& bias) {
  cv::dnn::LayerParams lp;
  lp.name = "conv";
  lp.type = "Convolution";
  lp.set("kernel_h", c.kernelH);
  lp.set("kernel_w", c.kernelW);
  lp.set("stride_h", c.stride);
  lp.set("stride_w", c.stride);
  lp.set("pad_h", c.pad);
  lp.set("pad_w", c.pad);
  lp.set("dilation_h", c.dilation);
  lp.set("dilation_w", c.dilation);
  lp.set("group", c.group);
  lp.set("num_output", c.outputs);
  lp.set("bias_term", true);
  // Each filter sees only its group's channels: 8 inputs in 2 groups with 6 outputs and a 3x3
  // kernel need 6 x 4 x 3 x 3 = 216 weights.
  lp.blobs.push_back(cvBlob({c.outputs, c.inChannels / c.group, c.kernelH, c.kernelW}, weights));
  lp.blobs.push_back(cvBlob({1, c.outputs}, bias));
  return lp;
}

cv::Mat runOpenCVLayer(const cv::dnn::LayerParams& lp, const std::vector<std::pair<std::string, cv::Mat>>& inputs) {
  cv::dnn::Net net;
  std::vector<std::string> names;
  for (const auto& in : inputs) names.push_back(in.first);
  net.setInputsNames(names);
  cv::dnn::LayerParams params = lp;
  const int id = net.addLayer(params.name, params.type, params);
  // Layer 0 is the network's input layer, and its output i is the i-th name given to
  // setInputsNames above.
  for (std::size_t i = 0; i < inputs.size(); ++i) net.connect(0, int(i), id, int(i));
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  for (const auto& in : inputs) net.setInput(in.second, in.first);
  return net.forward(lp.name);
}

cv::Mat runOpenCVNetwork(const std::string& description, const std::vector<std::pair<std::string, cv::Mat>>& inputs,
                         const std::string& output) {
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(description.data(), description.size());
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  for (const auto& in : inputs) net.setInput(in.second, in.first);
  return net.forward(output);
}

cv::Mat runOpenCVLayerAlone(const cv::dnn::LayerParams& lp, const std::vector<cv::Mat>& inputs) {
  cv::dnn::LayerParams params = lp;
  cv::Ptr<cv::dnn::Layer> layer = cv::dnn::LayerFactory::createLayerInstance(params.type, params);
  std::vector<cv::dnn::MatShape> inShapes, outShapes, internalShapes;
  for (const cv::Mat& m : inputs) inShapes.push_back(cv::dnn::shape(m));
  // Output and scratch shapes follow from the input shapes, and both sets must be allocated before
  // finalize and forward receive them.
  layer->getMemoryShapes(inShapes, 1, outShapes, internalShapes);
  std::vector<cv::Mat> in = inputs, out, internals;
  for (const auto& s : outShapes) out.emplace_back(s, CV_32F);
  for (const auto& s : internalShapes) internals.emplace_back(s, CV_32F);
  layer->finalize(cv::InputArrayOfArrays(in), cv::OutputArrayOfArrays(out));
  layer->forward(cv::InputArrayOfArrays(in), cv::OutputArrayOfArrays(out), cv::OutputArrayOfArrays(internals));
  return out.at(0);
}

}  // namespace nxr_test
