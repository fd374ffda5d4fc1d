/*
 * Builds a small fixed proposal network in two halves that have to agree: the layer description as
 * text and the weight blobs for those layers. One table of cell geometry drives both the kernels
 * and the boxes: fill_kernel turns an entry into centre-minus-ring weights, and anchor_box turns
 * the same entry into the pixel box those weights measure. Call description() and weights() with
 * the same options, since these decide which layers exist and how many anchors there are.
 */
#include "warm_blob_net.h"

namespace mkmodel {
namespace {

// Per anchor: centre size and ring width in cells, and the kernel that holds them (centred in it).
struct AnchorCells {
  int centre_w, centre_h;
  int ring;
  int kernel_w, kernel_h;
};
constexpr AnchorCells kCells[WarmBlobNet::kAnchors] = {
    {6, 6, 2, WarmBlobNet::kKernel, WarmBlobNet::kKernel},
    {9, 9, 2, WarmBlobNet::kKernel, WarmBlobNet::kKernel},
    {12, 12, 3, WarmBlobNet::kKernel, WarmBlobNet::kKernel}};
constexpr AnchorCells kBarCells = {WarmBlobNet::kBarCentreW, WarmBlobNet::kBarCentreH, WarmBlobNet::kBarRing,
                                   WarmBlobNet::kBarKernelW, WarmBlobNet::kBarKernelH};

// Rounds down when the spare cells are odd: the 9-cell anchor spans 13 of 18 cells and starts at
// 2, with 3 left on the far side. A span wider than the kernel would give a negative offset and
// make fill_kernel write outside it.
int offset_x(const AnchorCells& a) { return (a.kernel_w - (a.centre_w + 2 * a.ring)) / 2; }
int offset_y(const AnchorCells& a) { return (a.kernel_h - (a.centre_h + 2 * a.ring)) / 2; }

// Output cell (0, 0) reads input cells from -pad on; the centre starts after offset and ring.
std::array<float, 4> anchor_box(const AnchorCells& a) {
  const int s = WarmBlobNet::kStride;
  // For the 9-cell anchor this is (2 + 2 - 9) * 4 = -20, and the box ends at -20 + 36 - 1 = 15,
  // corners included. Half the kernel size stands for the pad here, so a changed pad in
  // description() would shift the boxes against the scores.
  const float x1 = static_cast<float>((offset_x(a) + a.ring - a.kernel_w / 2) * s);
  const float y1 = static_cast<float>((offset_y(a) + a.ring - a.kernel_h / 2) * s);
  return {x1, y1, x1 + static_cast<float>(a.centre_w * s) - 1, y1 + static_cast<float>(a.centre_h * s) - 1};
}

// Centre cells +gain / count, ring cells -gain / count, into one output's kernel.
void fill_kernel(const AnchorCells& c, float gain, float* k) {
  const int ox = offset_x(c), oy = offset_y(c);
  const int span_w = c.centre_w + 2 * c.ring, span_h = c.centre_h + 2 * c.ring;
  // Dividing each part by its own count makes the kernel sum to zero, so even input leaves just
  // the bias. The 6-cell anchor has 36 centre and 100 - 36 = 64 ring cells; a centre 165 levels
  // above its ring gives 0.1 * 165 - 9 = 7.5, a sigmoid of about 0.999.
  const int centre_count = c.centre_w * c.centre_h, ring_count = span_w * span_h - centre_count;
  for (int y = oy; y < oy + span_h; ++y) {
    for (int x = ox; x < ox + span_w; ++x) {
      const bool centre = y >= oy + c.ring && y < oy + c.ring + c.centre_h && x >= ox + c.ring &&
                          x < ox + c.ring + c.centre_w;
      k[y * c.kernel_w + x] = centre ? gain / static_cast<float>(centre_count) : -gain / static_cast<float>(ring_count);
    }
  }
}

}  // namespace

std::vector<std::array<float, 4>> WarmBlobNet::anchors(bool bar_anchor) {
  std::vector<std::array<float, 4>> out;
  for (const AnchorCells& c : kCells) out.push_back(anchor_box(c));
  if (bar_anchor) out.push_back(anchor_box(kBarCells));
  return out;
}

std::string WarmBlobNet::description(int height, int width, const std::string& score_type, Options o) {
  const int anchor_count = kAnchors + (o.bar_anchor ? 1 : 0);
  std::string d;
  d += "name: \"synthetic_warm_blob_rpn\"\n";
  d += "input: \"data\"\ninput_dim: 1\ninput_dim: 1\ninput_dim: " + std::to_string(height) +
       "\ninput_dim: " + std::to_string(width) + "\n";
  d += "layer { name: \"cells\" type: \"Pooling\" bottom: \"data\" top: \"cells\"\n"
       "  pooling_param { pool: AVE kernel_size: " + std::to_string(kStride) + " stride: " + std::to_string(kStride) +
       " } }\n";
  // Only the output is renamed for the bar variant; the layer stays "evidence", the name its
  // weights carry, and the score layer reads "evidence" in both cases.
  const std::string square_top = o.bar_anchor ? "square_evidence" : "evidence";
  d += "layer { name: \"evidence\" type: \"Convolution\" bottom: \"cells\" top: \"" + square_top + "\"\n"
       "  convolution_param { num_output: " + std::to_string(kAnchors) + " kernel_size: " + std::to_string(kKernel) +
       " pad: " + std::to_string(kPad) + " } }\n";
  if (o.bar_anchor) {
    // Pads of 16 and 3 for the 32 x 6 kernel enlarge the cell map by one row and one column, just
    // as pad 9 does for the 18 x 18 kernel. Concat needs these equal sizes.
    d += "layer { name: \"bar_evidence\" type: \"Convolution\" bottom: \"cells\" top: \"bar_evidence\"\n"
         "  convolution_param { num_output: 1 kernel_h: " + std::to_string(kBarKernelH) +
         " kernel_w: " + std::to_string(kBarKernelW) + " pad_h: " + std::to_string(kBarKernelH / 2) +
         " pad_w: " + std::to_string(kBarKernelW / 2) + " } }\n";
    d += "layer { name: \"evidence_all\" type: \"Concat\" bottom: \"square_evidence\" bottom: \"bar_evidence\" "
         "top: \"evidence\" concat_param { axis: 1 } }\n";
  }
  d += "layer { name: \"score\" type: \"" + score_type + "\" bottom: \"evidence\" top: \"score\" }\n";
  // Kernel 2 with pad 1 gives the box map the score map's size (the detector indexes both alike).
  d += "layer { name: \"bbox\" type: \"Convolution\" bottom: \"cells\" top: \"bbox\"\n"
       "  convolution_param { num_output: " + std::to_string(4 * anchor_count) + " kernel_size: 2 pad: 1 } }\n";
  // Kernel 17 with pad 8 keeps the size of the cell map, so this map has one row and one column
  // fewer than the scores.
  if (o.warmth)
    d += "layer { name: \"warmth\" type: \"Convolution\" bottom: \"cells\" top: \"warmth\"\n"
         "  convolution_param { num_output: 1 kernel_size: " + std::to_string(kSurround) +
         " pad: " + std::to_string(kSurround / 2) + " } }\n";
  return d;
}

std::vector<LayerWeights> WarmBlobNet::weights(Options o) {
  const int anchor_count = kAnchors + (o.bar_anchor ? 1 : 0);
  const int k2 = kKernel * kKernel;
  Blob ev{{kAnchors, 1, kKernel, kKernel}, std::vector<float>(static_cast<size_t>(kAnchors) * k2, 0.f)};
  for (int a = 0; a < kAnchors; ++a) fill_kernel(kCells[a], kGain, &ev.values[static_cast<size_t>(a) * k2]);
  Blob ev_bias{{kAnchors}, std::vector<float>(kAnchors, kBias)};
  Blob box{{4 * anchor_count, 1, 2, 2}, std::vector<float>(static_cast<size_t>(4 * anchor_count) * 4, 0.f)};
  Blob box_bias{{4 * anchor_count}, std::vector<float>(4 * anchor_count, 0.f)};
  // Layers without weights are listed too, because vymf_file writes no names and its records are
  // told apart by position alone.
  std::vector<LayerWeights> out = {{"cells", "Pooling", {}}, {"evidence", "Convolution", {ev, ev_bias}}};
  if (o.bar_anchor) {
    Blob bar{{1, 1, kBarKernelH, kBarKernelW}, std::vector<float>(kBarKernelH * kBarKernelW, 0.f)};
    fill_kernel(kBarCells, kBarGain, bar.values.data());
    out.push_back({"bar_evidence", "Convolution", {bar, Blob{{1}, {kBias}}}});
    out.push_back({"evidence_all", "Concat", {}});
  }
  out.push_back({"score", "Sigmoid", {}});
  out.push_back({"bbox", "Convolution", {box, box_bias}});
  if (o.warmth) {
    const int s2 = kSurround * kSurround;
    Blob w{{1, 1, kSurround, kSurround}, std::vector<float>(s2, -1.f / static_cast<float>(s2))};
    // Index 289 / 2 = 144 is row 8, column 8, the middle of the kernel. It ends up at 1 - 1/289,
    // so the mean includes the cell itself and the weights sum to zero.
    w.values[s2 / 2] += 1.f;
    out.push_back({"warmth", "Convolution", {w, Blob{{1}, {0.f}}}});
  }
  return out;
}

}  // namespace mkmodel
