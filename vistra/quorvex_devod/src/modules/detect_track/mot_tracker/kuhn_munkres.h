// Maximum-weight assignment on a complete bipartite graph of n rows and n columns (Kuhn-Munkres, the plain
// label-adjusting form). Ties fall to the search order: rows ascending, and for each row the lowest tight
// column that can be freed. The buffers are kept between calls.
#ifndef DEVOD_KUHN_MUNKRES_H
#define DEVOD_KUHN_MUNKRES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace Quorvex {
namespace Diviz {

// n rows of n weights, row-major; every entry starts at 0.
struct WeightMatrix {
  int32_t n = 0;
  std::vector<float> w;

  void assign(int32_t size) {
    n = size;
    w.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0.0f);
  }
  float& at(int32_t row, int32_t column) { return w[static_cast<size_t>(row) * n + column]; }
  float at(int32_t row, int32_t column) const { return w[static_cast<size_t>(row) * n + column]; }
};

class KuhnMunkres {
 public:
  // Entry j of the result is the row assigned to column j; every row gets exactly one column. The weights
  // should be finite: a label adjustment that cannot make progress (non-finite or rounding-bound weights)
  // ends after n + 2 tries for a row, which then takes the lowest free column, so no input loops forever.
  const std::vector<int32_t>& solve(const WeightMatrix& weights);

 private:
  bool find_path(int32_t row);

  const WeightMatrix* weights_ = nullptr;
  std::vector<float> lx_;
  std::vector<float> ly_;
  std::vector<bool> visited_x_;
  std::vector<bool> visited_y_;
  std::vector<int32_t> match_;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
