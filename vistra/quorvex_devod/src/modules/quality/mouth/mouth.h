// The two geometric quality tasks over the aligner's 106 key points: how closed the mouth is, and the mean
// point score of six facial regions.
#ifndef DEVOD_QUALITY_MOUTH_H
#define DEVOD_QUALITY_MOUTH_H

#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// 1 - the weighted ratio of inner-lip opening to outer-lip height across the corner line: about 1 for a
// closed mouth, about 0 for inner lips as far apart as the outer ones. The record must hold 106 points. A
// column whose outer lips lie equally far from the corner line, or whose ratio is not finite, adds nothing.
float mouth_score(const face_quality_t& record);

// The means of the point scores of the regions first eye, second eye, nose, mouth, first cheek, second cheek.
// Indices past the end of the score list are left out of their region's mean; a region without any score
// gives 0.
void occlusion_regions(const face_quality_t& record, float out[6]);

}  // namespace Diviz
}  // namespace Quorvex

#endif
