// Quorvex::Feature: a shared holder of one quorvex_feature_t reference. Copies share the feature; the last holder
// drops the reference with quorvex_feature_free. An empty holder holds none (IsValid() false).
#ifndef QUORVEX_FEATURE_HANDLE_H
#define QUORVEX_FEATURE_HANDLE_H

#include <memory>

#include "quorvex_feature.h"

namespace Quorvex {

class Feature {
 public:
  Feature() = default;
  // Takes over the caller's reference (null gives an empty holder).
  explicit Feature(quorvex_feature_t* feature)
      : feature_(feature, [](quorvex_feature_t* f) { quorvex_feature_free(&f); }) {
    if (!feature) feature_.reset();
  }

  bool IsValid() const { return feature_ != nullptr; }
  quorvex_feature_t* Raw() const { return feature_.get(); }

 private:
  std::shared_ptr<quorvex_feature_t> feature_;
};

}  // namespace Quorvex

#endif
