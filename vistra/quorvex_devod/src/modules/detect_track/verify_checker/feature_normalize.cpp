/*
 * Passes a feature to the database's normalisation, in place, and returns its code.
 */
#include "modules/detect_track/verify_checker/feature_normalize.h"

#include "quorvex_db/feature_db.h"

namespace Quorvex {
namespace Diviz {

int normalize_feature(quorvex_feature_t* feature) { return DB::FeatureDB::FeatureNormalize(feature); }

}  // namespace Diviz
}  // namespace Quorvex
