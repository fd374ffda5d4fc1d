/*
 * Turns a named network output into host float32 memory that a stage can index without further
 * checks. The reader tests the network's own tensor first, then has host_output_tensor supply
 * readable memory, and records a mismatch in the request's shared fault record. Callers must treat
 * an empty tensor as failure.
 */
#include "model_outputs.h"

#include "drovak_log.h"

namespace drovak {

std::string shape_text(const quorvex_tensor_shape_t& s) {
  std::string out;
  for (uint64_t k = 0; k < s.dims && k < QUORVEX_TENSOR_MAX_DIMS; ++k) {
    if (k) out += "x";
    out += std::to_string(s.extents[k]);
  }
  return out.empty() ? "no dimensions" : out;
}

// Only the request's first fault is stored and logged; later calls return at once, so the kept
// text names the earliest cause.
void OutputReader::fault(const std::string& alias, const std::string& what, bool input) const {
  if (!faults_ || faults_->failed()) return;
  faults_->first = std::string("Malformed model ") + (input ? "input " : "output ") + alias + " of network " +
                   network_ + ": " + what;
  DROVAK_ERR("%s\n", faults_->first.c_str());
}

Tensor OutputReader::floats(const std::string& alias, uint64_t dims) const {
  // The network's own tensor is checked before anything of it is copied or read.
  const Tensor own = net_.GetTensor(alias);
  if (!own) {
    fault(alias, "the network does not give it");
    return {};
  }
  const quorvex_tensor_shape_t& s = own->shape;
  if (s.data_type != QUORVEX_DT_FLOAT32) {
    fault(alias, "data type " + std::to_string(s.data_type) + ", float32 expected");
    return {};
  }
  // The dimension count is settled before the layout and capacity calls, which work from the
  // shape.
  if (s.dims == 0 || s.dims > QUORVEX_TENSOR_MAX_DIMS || (dims != 0 && s.dims != dims)) {
    fault(alias, "shape " + shape_text(s) + ", " + (dims ? std::to_string(dims) : std::string("1 to 6")) +
                     " dimensions expected");
    return {};
  }
  if (!quorvex_tensor_is_contiguous(&s)) {
    fault(alias, "shape " + shape_text(s) + " is not laid out contiguously");
    return {};
  }
  const uint64_t held = tensor_bytes_held(*own);
  if (held < quorvex_tensor_capacity(&s)) {
    fault(alias, "shape " + shape_text(s) + " needs " + std::to_string(quorvex_tensor_capacity(&s)) +
                     " bytes, the tensor holds " + std::to_string(held));
    return {};
  }
  Tensor t = host_output_tensor(net_, alias, cache_);
  // A "cuda" binding gets its device tensor back uncopied, so the memory type is tested again here
  // and such a tensor is refused.
  if (!t || !t->data || quorvex_tensor_mem_type(t.get()) != QUORVEX_MEM_HOST) {
    fault(alias, "it is not in host memory and cannot be copied there");
    return {};
  }
  return t;
}

}  // namespace drovak
