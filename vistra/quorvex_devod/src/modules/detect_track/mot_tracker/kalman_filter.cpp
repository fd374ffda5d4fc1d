/*
 * Advances and corrects the position and velocity of a point, treating x and y as independent
 * axes. apply is the entry point used per frame: it chooses between predict alone and update,
 * which is predict followed by correct. The caller owns the mean and covariance, which are changed
 * in place.
 */
#include "modules/detect_track/mot_tracker/kalman_filter.h"

#include <Eigen/LU>

namespace Quorvex {
namespace Diviz {

namespace {

using Measure = Eigen::Matrix<float, 2, 4>;

KalmanCovariance transition() {
  KalmanCovariance f = KalmanCovariance::Identity();
  f(0, 1) = 1.0f;
  f(2, 3) = 1.0f;
  return f;
}

// Position and velocity noise of one axis are fully correlated, and the zero blocks keep the two
// axes apart.
KalmanCovariance process_noise() {
  KalmanCovariance q = KalmanCovariance::Zero();
  q.block<2, 2>(0, 0).setConstant(0.0025f);
  q.block<2, 2>(2, 2).setConstant(0.0025f);
  return q;
}

Measure measurement() {
  Measure h = Measure::Zero();
  h(0, 0) = 1.0f;
  h(1, 2) = 1.0f;
  return h;
}

}  // namespace

KalmanCovariance KalmanFilter::initial_covariance() { return KalmanCovariance::Identity() * 5.0f; }

void KalmanFilter::predict(KalmanMean& mean, KalmanCovariance& covariance) const {
  const KalmanCovariance f = transition();
  // Eigen evaluates a matrix product into a temporary before assigning, so mean may stand on both
  // sides; noalias() would break this.
  mean = f * mean;
  covariance = f * covariance * f.transpose() + process_noise();
}

void KalmanFilter::correct(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z) const {
  const Measure h = measurement();
  // The 0.1 on the diagonal is the measurement noise, and it keeps s invertible even when the
  // covariance has shrunk towards zero. From the initial covariance, one prediction gives a
  // position variance of 10.0025, so the position gain is 10.0025 / 10.1025, about 0.99.
  const Eigen::Matrix2f s = h * covariance * h.transpose() + Eigen::Matrix2f::Identity() * 0.1f;
  const Eigen::Matrix<float, 4, 2> k = covariance * h.transpose() * s.partialPivLu().inverse();
  mean = mean + k * (z - h * mean);
  covariance = covariance - (k * h) * covariance;
}

void KalmanFilter::update(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z) const {
  predict(mean, covariance);
  correct(mean, covariance, z);
}

void KalmanFilter::apply(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z,
                         bool matched) const {
  if (matched)
    update(mean, covariance, z);
  else
    predict(mean, covariance);
}

}  // namespace Diviz
}  // namespace Quorvex
