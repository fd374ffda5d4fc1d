/*
 * Turns per-frame class probabilities into label symbols by connectionist temporal classification,
 * with class 0 as the blank. nk_ctc_run picks float or double; decodeAll then cuts each column
 * into sequences by its indicators, hands each one to the chosen decoder through a Frames view and
 * writes the collected Symbols down the column. Symbols of successive sequences in a column follow
 * one another without a gap.
 */
#include "nxrwrapper/kernels/nk_ctc.h"

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_ctc_check(const TensorDesc& step, const TensorDesc& sequence, const TensorDesc& out) {
  if (step.ndims != 2 || out.ndims != 2 || sequence.ndims != 3) return kInvalidArguments;
  if (step.dims[0] != out.dims[0] || step.dims[1] != out.dims[1]) return kInvalidArguments;
  if (sequence.dims[1] != step.dims[0] || sequence.dims[2] != step.dims[1]) return kInvalidArguments;
  if (step.dataType != kFloat32 && step.dataType != kFloat64) return kInvalidArguments;
  if (sequence.dataType != step.dataType || out.dataType != step.dataType) return kInvalidArguments;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace hpc::nxrwrapper {

namespace {

// frame counts from the top of the column, not from the start of the sequence.
struct Symbol {
  int64_t label, frame;
  double prob;
};

// The probabilities of the frames of one sequence, frame t of column s.
template <typename T>
struct Frames {
  const T* p;
  uint64_t S, K, s;
  // With S = 2 and K = 5, frame 3 of column 1 starts at (3 * 2 + 1) * 5 = 35.
  double at(uint64_t t, uint64_t k) const { return double(p[(t * S + s) * K + k]); }
};

// Best class of a frame: strictly greater wins, from -1; a probability above 0.5 ends the scan.
template <typename T>
void bestOf(const Frames<T>& f, uint64_t t, uint64_t first, uint64_t* best, double* prob) {
  double top = -1;
  uint64_t arg = first;
  for (uint64_t k = first; k < f.K; ++k) {
    const double v = f.at(t, k);
    if (v > top) {
      top = v;
      arg = k;
    }
    // In a frame that sums to 1 no other class can exceed 0.5 as well, so the rest need not be
    // read.
    if (v > 0.5) break;
  }
  *best = arg;
  *prob = top;
}

// Runs of one best class collapse into a symbol at the run's most probable frame. Best classes 0 3
// 3 0 3 give class 3 twice, because the blank ends the first run.
template <typename T>
void bestPath(const Frames<T>& f, uint64_t t0, uint64_t L, std::vector<Symbol>* out) {
  int64_t runClass = -1, runFrame = 0;
  double runProb = -1;
  auto close = [&] {
    // Skips blank runs and the initial -1, which matches no class and so makes the first frame
    // open a run.
    if (runClass > 0) out->push_back({runClass, runFrame, runProb});
  };
  for (uint64_t t = t0; t < t0 + L; ++t) {
    uint64_t k;
    double p;
    bestOf(f, t, 0, &k, &p);
    if (int64_t(k) != runClass) {
      close();
      runClass = int64_t(k);
      runFrame = int64_t(t);
      runProb = p;
    } else if (p > runProb) {
      runFrame = int64_t(t);
      runProb = p;
    }
  }
  close();
}

// Frames whose blank probability reaches the threshold separate stretches, and each stretch yields
// one symbol: its single most probable non-blank class. Best classes 2 2 5 without a separator
// give one symbol, not two.
template <typename T>
void bestPathThreshold(const Frames<T>& f, uint64_t t0, uint64_t L, double threshold, std::vector<Symbol>* out) {
  bool open = false;
  uint64_t label = 1;
  double prob = -1;
  for (uint64_t t = t0; t < t0 + L; ++t) {
    if (f.at(t, 0) >= threshold) {
      if (open) out->push_back({int64_t(label), int64_t(t), prob});
      open = false;
      continue;
    }
    uint64_t k;
    double p;
    bestOf(f, t, 1, &k, &p);
    // The !open test lets a new stretch replace the label and probability left over from the
    // previous one.
    if (!open || p > prob) {
      label = k;
      prob = p;
    }
    open = true;
  }
  if (open) out->push_back({int64_t(label), int64_t(t0 + L - 1), prob});
}

// Best-first prefix search over the label prefixes of one stretch of frames [t0, t0 + L), none of them blank
// by the threshold. Bounded in stored prefixes; the most probable labelling found so far is kept.
template <typename T>
void prefixSearch(const Frames<T>& f, uint64_t t0, uint64_t L, std::vector<Symbol>* out) {
  // Adjacent blank frames produce empty stretches, and the code below reads element L - 1.
  if (L == 0 || f.K < 2) return;
  struct Prefix {
    std::vector<int64_t> labels;
    std::vector<double> gn, gb;  // ends in a label / in blank, after each frame
    double extension = 0;        // probability of every labelling that extends it
  };
  constexpr uint64_t kMaxStored = uint64_t(1) << 22;  // doubles of all open prefixes together
  const uint64_t K = f.K;
  Prefix empty;
  empty.gn.assign(L, 0.0);
  empty.gb.resize(L);
  double b = 1;
  // Only the all-blank path yields the empty labelling: blanks of 0.5 and 0.4 give gb 0.5, 0.2 and
  // leave 0.8 for its extensions.
  for (uint64_t t = 0; t < L; ++t) empty.gb[t] = b *= f.at(t0 + t, 0);
  std::vector<int64_t> best;
  double bestProb = empty.gb[L - 1];
  empty.extension = 1 - bestProb;
  std::vector<Prefix> open;
  open.push_back(std::move(empty));
  std::size_t current = 0;
  constexpr int kMaxExpansions = 4096;
  // extension bounds every labelling beyond a prefix and current has the largest, so once it
  // cannot beat bestProb the search is over. The expansion limit may end it earlier, with the best
  // labelling found so far.
  for (int expansions = 0; expansions < kMaxExpansions && open[current].extension > bestProb &&
                           open[current].labels.size() < L;
       ++expansions) {
    // Moved out first, since a reference into open would not survive the erase or the pushes
    // below.
    const Prefix parent = std::move(open[current]);
    open.erase(open.begin() + std::ptrdiff_t(current));
    double remaining = parent.extension;
    for (uint64_t k = 1; k < K; ++k) {
      Prefix p;
      p.labels = parent.labels;
      p.labels.push_back(int64_t(k));
      p.gn.resize(L);
      p.gb.resize(L);
      const bool repeats = !parent.labels.empty() && parent.labels.back() == int64_t(k);
      // One frame can emit only one label, so only children of the empty prefix have weight here.
      p.gn[0] = parent.labels.empty() ? f.at(t0, k) : 0;
      p.gb[0] = 0;
      double prefixProb = p.gn[0];
      for (uint64_t t = 1; t < L; ++t) {
        // Paths that reach the new label at frame t. A repeated label needs a blank in between, so
        // paths still ending in the same label are left out.
        const double fresh = parent.gb[t - 1] + (repeats ? 0 : parent.gn[t - 1]);
        const double yk = f.at(t0 + t, k);
        p.gn[t] = yk * (fresh + p.gn[t - 1]);
        p.gb[t] = f.at(t0 + t, 0) * (p.gb[t - 1] + p.gn[t - 1]);
        // Adds new arrivals only, so each path counts once. Two frames with blank 0.4 and label
        // 0.6: prefixProb = 0.6 + 0.6 * 0.4 = 0.84, whole = 0.6 + 0.24 = 0.84, extension 0.
        prefixProb += yk * fresh;
      }
      const double whole = p.gn[L - 1] + p.gb[L - 1];
      p.extension = prefixProb - whole;
      remaining -= p.extension;
      if (whole > bestProb) {
        bestProb = whole;
        best = p.labels;
      }
      // Each prefix stores 2 * L doubles, so L = 1024 allows 2048 open prefixes; further ones are
      // dropped.
      if (p.extension > bestProb && (open.size() + 1) * 2 * L <= kMaxStored) open.push_back(std::move(p));
      // Only the extensions of tried children were subtracted, so remaining is still an upper
      // bound for the untried ones.
      if (remaining <= bestProb) break;
    }
    // The loop condition indexes open[current], which needs an element.
    if (open.empty()) break;
    current = 0;
    for (std::size_t i = 1; i < open.size(); ++i)
      if (open[i].extension > open[current].extension) current = i;
  }
  // Each symbol is placed at the most probable frame for its label after the previous symbol's frame.
  uint64_t from = 0;
  for (std::size_t j = 0; j < best.size(); ++j) {
    // With L = 5 and two labels the first may go up to frame 3 and the second up to 4. Prefixes of
    // L labels are not expanded, so the subtraction cannot wrap.
    const uint64_t last = L - (best.size() - j);  // leave a frame for each later symbol
    uint64_t at = from;
    for (uint64_t t = from; t <= last; ++t)
      if (f.at(t0 + t, uint64_t(best[j])) > f.at(t0 + at, uint64_t(best[j]))) at = t;
    out->push_back({best[j], int64_t(t0 + at), f.at(t0 + at, uint64_t(best[j]))});
    from = at + 1;
  }
}

template <typename T>
void prefixSearchStretches(const Frames<T>& f, uint64_t t0, uint64_t L, double threshold, std::vector<Symbol>* out) {
  uint64_t start = t0;
  for (uint64_t t = t0; t <= t0 + L; ++t) {
    // t runs one past the end to close the last stretch; testing that first keeps f.at() from
    // reading beyond the sequence.
    if (t == t0 + L || f.at(t, 0) >= threshold) {
      prefixSearch(f, start, t - start, out);
      start = t + 1;
    }
  }
}

template <typename T>
void decodeAll(int32_t decoder, float threshold, const TensorDesc& sequence, const T* ind, const T* prob, T* labels,
               T* frames, T* probs) {
  const uint64_t K = sequence.dims[0], S = sequence.dims[1], Tn = sequence.dims[2];
  // Only labels is cleared: rows of frames and probs past a column's last symbol keep their old
  // contents.
  std::fill(labels, labels + S * Tn, T(-1));
  std::vector<Symbol> symbols;
  for (uint64_t s = 0; s < S; ++s) {
    const Frames<T> f{prob, S, K, s};
    uint64_t row = 0, t = 0;
    while (t < Tn) {
      const T v = ind[t * S + s];
      if (v == T(0)) break;
      uint64_t n = 1;
      while (t + n < Tn && ind[(t + n) * S + s] == T(1)) ++n;
      // Indicators -3 1 1 give n = 3 and pass. The negated equality also rejects NaN, and a start
      // of 1 fails because -1 is not a length.
      if (!(std::trunc(-v) == T(double(n)))) {
        logText(stderr, "equence length should be equal\n");
        return;
      }
      symbols.clear();
      if (decoder == 0)
        bestPath(f, t, n, &symbols);
      else if (decoder == 1)
        bestPathThreshold(f, t, n, threshold, &symbols);
      else
        prefixSearchStretches(f, t, n, threshold, &symbols);
      // Every symbol takes a frame of its own, so a column never holds more than T.
      for (const Symbol& sym : symbols) {
        if (row >= Tn) break;
        labels[row * S + s] = T(double(sym.label));
        frames[row * S + s] = T(double(sym.frame));
        probs[row * S + s] = T(sym.prob);
        ++row;
      }
      t += n;
    }
  }
}

}  // namespace

int32_t nk_ctc_run(int32_t decoder, float threshold, const TensorDesc& step, const void* indicators,
                   const TensorDesc& sequence, const void* probabilities, void* labels, void* frames, void* probs) {
  if (!indicators || !probabilities || !labels || !frames || !probs) return kInvalidArguments;
  if (step.dims[0] != sequence.dims[1] || step.dims[1] != sequence.dims[2]) return kInvalidArguments;
  // Every buffer is accessed as step's type; the types of the other tensors are not compared here,
  // only in nk_ctc_check.
  if (step.dataType == kFloat32)
    decodeAll(decoder, threshold, sequence, static_cast<const float*>(indicators),
              static_cast<const float*>(probabilities), static_cast<float*>(labels), static_cast<float*>(frames),
              static_cast<float*>(probs));
  else if (step.dataType == kFloat64)
    decodeAll(decoder, threshold, sequence, static_cast<const double*>(indicators),
              static_cast<const double*>(probabilities), static_cast<double*>(labels), static_cast<double*>(frames),
              static_cast<double*>(probs));
  else
    return kNotSupported;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
