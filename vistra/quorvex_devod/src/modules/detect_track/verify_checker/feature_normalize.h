// Unit length through the feature database's normalisation. Its own source file: the database's headers
// define holders under the same names as the pipeline's and never meet them in one translation unit.
#ifndef DEVOD_FEATURE_NORMALIZE_H
#define DEVOD_FEATURE_NORMALIZE_H

#include "quorvex_feature.h"

namespace Quorvex {
namespace Diviz {

// 0, or -1 when the feature cannot be scaled (it is then left as it is).
int normalize_feature(quorvex_feature_t* feature);

}  // namespace Diviz
}  // namespace Quorvex

#endif
