#include "opencv_layer.h"

#include <cstring>

namespace nxr_test {

cv::Mat cvBlob(const std::vector<int>& shape, const std::vector<float>& values) {
  cv::Mat m(int(shape.size()), shape.data(), CV_32F);
  std::memcpy(m.ptr<float>(), values.data(), values.size() * sizeof(float));
  return m;
}

cv::Mat runOpenCVLayer(const cv::dnn::LayerParams& lp, const std::vector<std::pair<std::string, cv::Mat>>& inputs) {
  cv::dnn::Net net;
  std::vector<std::string> names;
  for (const auto& in : inputs) names.push_back(in.first);
  net.setInputsNames(names);
  cv::dnn::LayerParams params = lp;
  const int id = net.addLayer(params.name, params.type, params);
  for (std::size_t i = 0; i < inputs.size(); ++i) net.connect(0, int(i), id, int(i));
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  for (const auto& in : inputs) net.setInput(in.second, in.first);
  return net.forward(lp.name);
}

}  // namespace nxr_test
