// The constant-velocity Kalman filter of one track's box centre: state (x, vx, y, vy), measurement (x, y),
// one frame per step. Stateless; the matrices are made on every call, in single precision.
#ifndef DEVOD_KALMAN_FILTER_H
#define DEVOD_KALMAN_FILTER_H

#include <Eigen/Core>

namespace Quorvex {
namespace Diviz {

using KalmanMean = Eigen::Matrix<float, 4, 1>;
using KalmanCovariance = Eigen::Matrix<float, 4, 4>;
using KalmanMeasurement = Eigen::Matrix<float, 2, 1>;

class KalmanFilter {
 public:
  // A prediction alone, or with `matched` a prediction followed by a correction with z.
  void apply(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z, bool matched) const;
  void predict(KalmanMean& mean, KalmanCovariance& covariance) const;
  void update(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z) const;
  void correct(KalmanMean& mean, KalmanCovariance& covariance, const KalmanMeasurement& z) const;
  static KalmanCovariance initial_covariance();
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
