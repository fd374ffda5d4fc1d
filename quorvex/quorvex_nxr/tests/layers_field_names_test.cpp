// The field-name reader against the message reader: one description built both ways gives the same shapes,
// quantisation and outputs; the cases where the two readers part ways; the quantisation entries read from a view
// on both backends.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/hexagon/simulator/simmodel.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/parameters/eltwise_base_param.h"
#include "nxrwrapper/parameters/pooling_base_param.h"
#include "nxrwrapper/parameters/poolingspecific_base_param.h"
#include "nxrwrapper/parameters/correlation_base_param.h"
#include "nxrwrapper/x86_arm/cpumodel.h"
#include "nxrwrapper/x86_arm/parameters/ctc_x86_arm_param.h"
#include "nxrwrapper/x86_arm/parameters/innerproduct_x86_arm_param.h"

namespace {

using hpc::nxrwrapper::FieldView;
using hpc::nxrwrapper::LayerParameter;
using hpc::nxrwrapper::MessageFieldView;
using hpc::nxrwrapper::ModelOptions;
using hpc::nxrwrapper::Tensor;
using Reading = hpc::nxrwrapper::NetModelImpl::LayerReading;
using nxr_test::LayerRunner;

// A view that is no message: values set by hand, of any kind, under any name.
class MapView : public FieldView {
 public:
  // Appends and never overwrites, so two calls with one name make a repeated field whose indexes
  // follow the order of the calls. Returns the view itself so that calls can be chained, which the
  // last test uses to put three values under one name.
  MapView& add(const std::string& name, Value v) {
    fields_[name].push_back(std::move(v));
    return *this;
  }
  MapView& text(const std::string& name, const std::string& t) {
    Value v;
    v.kind = Value::kText;
    v.text = t;
    return add(name, v);
  }
  // Stores the number as a double under kFloat. Narrowing to a float is left to the getter that
  // reads it.
  MapView& number(const std::string& name, double f) {
    Value v;
    v.kind = Value::kFloat;
    v.f = f;
    return add(name, v);
  }
  MapView& integer(const std::string& name, int64_t i) {
    Value v;
    v.kind = Value::kInt;
    v.i = i;
    return add(name, v);
  }
  // The value shares ownership of the nested view, so the caller may drop its own pointer. Changes
  // made through that pointer afterwards still show, because the view is not copied.
  MapView& nested(const std::string& name, std::shared_ptr<MapView> view) {
    Value v;
    v.kind = Value::kView;
    v.view = std::move(view);
    return add(name, v);
  }
  // An absent name counts as 0 and is not inserted by the lookup; operator[] would insert it and
  // could not be used in a const method.
  std::size_t count(const std::string& name) const override {
    auto it = fields_.find(name);
    return it == fields_.end() ? 0 : it->second.size();
  }
  // The bound check also covers an unknown name: its count is 0, so no index passes and the
  // throwing fields_.at is not reached. A caller that asks past the end gets a default-constructed
  // Value.
  Value at(const std::string& name, std::size_t index) const override {
    return index < count(name) ? fields_.at(name)[index] : Value{};
  }

 private:
  // Order is kept among the values of one name, not between names: a text added after a number
  // under another name leaves no trace of which came first.
  std::map<std::string, std::vector<Value>> fields_;
};

// Uses EXPECT because the ASSERT macros need a function returning void. A description that does
// not parse therefore fails the test with its text shown, but the net is still returned and the
// caller carries on with it.
caffe::NetParameter parseNet(const std::string& text) {
  caffe::NetParameter net;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &net)) << text;
  return net;
}

// The input_dim entries form one flat list, four for each input in the order of the inputs, so
// both blobs are 1x4x6x6, or 144 values. The trailing space matters: a layer text is appended
// directly, and without it the last 6 would run into the word "layer".
const char* kTwoInputs =
    "input: 'data' input_dim: 1 input_dim: 4 input_dim: 6 input_dim: 6 "
    "input: 'data2' input_dim: 1 input_dim: 4 input_dim: 6 input_dim: 6 ";

}  // namespace

// Each description is built once by message and once by field names; every blob must come out with the
// same shape, type and quantisation, and every output with the same values (to rounding).
TEST(FieldNameReader, GivesTheMessageReadersValuesForEveryLayerFamily) {
  struct Case {
    const char* label;
    const char* layers;
    // Total number of values, biases included, or 0 for a layer without weights. It has to agree
    // with the layer text: the first row has 4 outputs, 4 / 2 = 2 inputs per group and a 3x1
    // kernel, so 4 * 2 * 3 = 24 weights plus 4 biases make 28. The dilated row has no bias: 2 * 4
    // * 3 * 3 = 72.
    int weightCount;  // of the layer named "l"
  };
  // Each row must call its tested layer 'l', since the weights are filed under that name, and may
  // read only the blobs 'data' and 'data2', which are the ones given values below.
  const Case cases[] = {
      {"convolution by h/w", "layer { name: 'l' type: 'Convolution' bottom: 'data' top: 'y' convolution_param { "
       "num_output: 4 kernel_h: 3 kernel_w: 1 stride_h: 2 stride_w: 1 pad_h: 1 pad_w: 0 group: 2 } }", 28},
      {"convolution dilated", "layer { name: 'l' type: 'Convolution' bottom: 'data' top: 'y' convolution_param { "
       "num_output: 2 kernel_size: 3 hole: 2 pad: 2 bias_term: false } }", 72},
      {"relu with slope and top quantisation", "layer { name: 'l' type: 'ReLU' bottom: 'data' top: 'y' "
       "relu_param { negative_slope: 0.25 } quantize_param { type: 'top' step: 0.5 zero_point: 10 } "
       "quantize_param { type: 'bottom' range_min: -2 range_max: 2 } }", 0},
      {"eltwise product", "layer { name: 'l' type: 'Eltwise' bottom: 'data' bottom: 'data2' top: 'y' "
       "eltwise_param { operation: PROD } }", 0},
      {"eltwise weighted sum", "layer { name: 'l' type: 'Eltwise' bottom: 'data' bottom: 'data2' top: 'y' "
       "eltwise_param { operation: SUM coeff: 2 coeff: -1 } }", 0},
      {"eltwise max", "layer { name: 'l' type: 'Eltwise' bottom: 'data' bottom: 'data2' top: 'y' "
       "eltwise_param { operation: MAX } }", 0},
      {"average pooling by h/w", "layer { name: 'l' type: 'Pooling' bottom: 'data' top: 'y' pooling_param { "
       "pool: AVE kernel_h: 3 kernel_w: 2 stride_h: 2 stride_w: 1 pad_h: 1 } }", 0},
      {"global max pooling", "layer { name: 'l' type: 'Pooling' bottom: 'data' top: 'y' pooling_param { "
       "pool: MAX global_pooling: true } }", 0},
      {"padded average, rounding down", "layer { name: 'l' type: 'Pooling' bottom: 'data' top: 'y' pooling_param { "
       "pool: AVE_COUNT_INCLUDE_PADDING kernel_size: 3 stride: 2 pad: 1 ceil_mode: false } }", 0},
      {"concat on the last axis", "layer { name: 'l' type: 'Concat' bottom: 'data' bottom: 'data2' top: 'y' "
       "concat_param { axis: -1 } }", 0},
      {"reshape", "layer { name: 'l' type: 'Reshape' bottom: 'data' top: 'y' reshape_param { "
       "shape { dim: 0 dim: -1 } } }", 0},
      {"dropout", "layer { name: 'l' type: 'Dropout' bottom: 'data' top: 'y' dropout_param { dropout_ratio: 0.3 } }",
       0},
      {"interp zoom", "layer { name: 'l' type: 'Interp' bottom: 'data' top: 'y' interp_param { zoom_factor: 2 } }", 0},
      {"interp shrink", "layer { name: 'l' type: 'Interp' bottom: 'data' top: 'y' interp_param { shrink_factor: 2 } }",
       0},
      {"softmax", "layer { name: 'l' type: 'Softmax' bottom: 'data' top: 'y' softmax_param { axis: 1 } }", 0},
      {"inner product on axis 3", "layer { name: 'l' type: 'InnerProduct' bottom: 'data' top: 'y' "
       "inner_product_param { num_output: 3 axis: 3 } }", 4 * 36 * 3 + 3},
      {"lrn", "layer { name: 'l' type: 'LRN' bottom: 'data' top: 'y' lrn_param { local_size: 3 alpha: 0.5 "
       "beta: 0.75 } }", 0},
      {"deconvolution", "layer { name: 'l' type: 'Deconvolution' bottom: 'data' top: 'y' convolution_param { "
       "num_output: 2 kernel_size: 2 stride: 2 } }", 4 * 2 * 2 * 2 + 2},
      {"power", "layer { name: 'l' type: 'Power' bottom: 'data' top: 'y' power_param { power: 2 scale: 0.5 "
       "shift: 1 } }", 0},
      {"permute", "layer { name: 'l' type: 'Permute' bottom: 'data' top: 'y' permute_param { order: 0 order: 2 "
       "order: 3 order: 1 } }", 0},
      {"slice", "layer { name: 'l' type: 'Slice' bottom: 'data' top: 'y' top: 'y2' slice_param { axis: 1 "
       "slice_point: 1 } }", 0},
      {"correlation by subtraction", "layer { name: 'l' type: 'Correlation1D' bottom: 'data' bottom: 'data2' "
       "top: 'y' correlation_param { max_displacement: 2 kernel_size: 1 correlation_type: SUBTRACT } }", 0},
      {"argmax", "layer { name: 'l' type: 'ArgMax' bottom: 'data' top: 'y' argmax_param { top_k: 2 axis: 1 "
       "out_max_val: true } }", 0},
      {"fixed-size average pooling", "layer { name: 'l' type: 'PoolingSpecific' bottom: 'data' top: 'y' "
       "pooling_specific_param { pool: AVE spe_w: 2 spe_h: 3 } }", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const caffe::NetParameter net = parseNet(std::string(kTwoInputs) + c.layers);
    caffe::NetParameter weights;
    // The weights go in as one flat blob of weightCount values. With a count of 0 the weights net
    // stays empty. Both runners are built from this same net, so a difference in the outputs
    // cannot come from the weights.
    if (c.weightCount) nxr_test::addWeights(&weights, "l", nxr_test::randomValues(c.weightCount, 7), {c.weightCount});
    LayerRunner byMessage, byFields;
    // ASSERT leaves the whole test and not just this row, so rows after a failed build are not
    // run. The blobs read below exist only once a build has succeeded.
    ASSERT_TRUE(byMessage.build(net, weights, Reading::kMessage));
    ASSERT_TRUE(byFields.build(net, weights, Reading::kFieldNames));
    // 144 is 1 * 4 * 6 * 6, the size of each input declared in kTwoInputs; it has to change
    // together with those dimensions.
    const std::vector<float> a = nxr_test::randomValues(144, 1), b = nxr_test::randomValues(144, 2);
    for (LayerRunner* r : {&byMessage, &byFields}) {
      r->setInput("data", a);
      if (r->net().findTensor("data2")) r->setInput("data2", b);  // read by two-input layers only
      r->forward();
    }
    const auto& blobsA = byMessage.model().impl()->blobs;
    const auto& blobsB = byFields.model().impl()->blobs;
    // The loop below walks both lists by one index, so unequal lengths must end the test here and
    // not read past the shorter list.
    ASSERT_EQ(blobsA.size(), blobsB.size());
    for (std::size_t i = 0; i < blobsA.size(); ++i) {
      const std::string name = blobsA[i]->name();
      SCOPED_TRACE(name);
      const hpc::nxrwrapper::TensorDesc& da = blobsA[i]->desc();
      const hpc::nxrwrapper::TensorDesc& db = blobsB[i]->desc();
      EXPECT_EQ(blobsB[i]->name(), name);
      EXPECT_EQ(byMessage.shape(name), byFields.shape(name));
      // Type and quantisation are compared exactly, unlike the values further down: no arithmetic
      // that depends on the chosen algorithm goes into them, so even a last-bit difference means
      // that the readers disagree.
      EXPECT_EQ(da.dataType, db.dataType);
      EXPECT_EQ(da.scale, db.scale);
      EXPECT_EQ(da.rangeMin, db.rangeMin);
      EXPECT_EQ(da.rangeMax, db.rangeMax);
      EXPECT_EQ(da.zeroPoint, db.zeroPoint);
      // Convolutions choose their algorithm by timing, so two loads may round differently.
      const std::vector<float> va = byMessage.blob(name), vb = byFields.blob(name);
      // Guards the indexing of vb in the next loop, which runs to the size of va.
      ASSERT_EQ(va.size(), vb.size());
      // The tolerance is absolute near zero and relative for large values: 1e-5 is allowed at 0,
      // about 2e-5 at 1 and about 1e-3 at 100.
      for (std::size_t k = 0; k < va.size(); ++k) ASSERT_NEAR(va[k], vb[k], 1e-5f * (1.f + std::fabs(va[k]))) << k;
    }
  }
}

// Where the two readers part ways, shown on whole descriptions: which way builds, and the lines each writes.
TEST(FieldNameReader, WhereItPartsWaysWithTheMessageReader) {
  struct Case {
    const char* label;
    const char* description;
    // Whether build() is expected to succeed with each reader. The two are independent: a row may
    // have both succeed or both fail and differ only in what is written.
    bool messageBuilds, fieldsBuild;
    // A piece of text that must appear on stderr when building by message, and must not appear
    // when building by field names. Empty means that nothing is looked for; fieldLine works the
    // same way round.
    const char* messageLine;
    const char* fieldLine;
  };
  // The line ends inside the texts are part of the match. "Pool mode IS NOT SUPPORTED\n" is not
  // found in "Pool mode IS NOT SUPPORTED. mode: 0\n\n", because a full stop follows the last word
  // there; without the line end the shorter text would match both readers' output.
  const Case cases[] = {
      {"keep_top_k absent reads 0, which prepare refuses",
       "input: 'loc' input_dim: 1 input_dim: 4 input_dim: 1 input_dim: 1 "
       "input: 'conf' input_dim: 1 input_dim: 2 input_dim: 1 input_dim: 1 "
       "input: 'priors' input_dim: 1 input_dim: 1 input_dim: 2 input_dim: 4 "
       "layer { name: 'l' type: 'DetectionOutput' bottom: 'loc' bottom: 'conf' bottom: 'priors' top: 'y' "
       "detection_output_param { num_classes: 2 nms_param { nms_threshold: 0.45 top_k: 5 } "
       "confidence_threshold: 0.5 } }",
       true, false, "", ""},
      {"a missing stride partner is 1 here, 0 (refused) by message",
       "input: 'data' input_dim: 1 input_dim: 1 input_dim: 6 input_dim: 6 "
       "layer { name: 'l' type: 'Pooling' bottom: 'data' top: 'y' pooling_param { kernel_size: 2 stride_h: 2 } }",
       false, true, "", ""},
      {"an unsupported method is reported in each reader's words",
       "input: 'data' input_dim: 1 input_dim: 1 input_dim: 6 input_dim: 6 "
       "layer { name: 'l' type: 'Pooling' bottom: 'data' top: 'y' pooling_param { pool: STOCHASTIC "
       "kernel_size: 2 stride: 2 } }",
       true, true, "Pool mode IS NOT SUPPORTED\n", "Pool mode IS NOT SUPPORTED. mode: 0\n\n"},
      {"a negative softmax axis names no dimension here",
       "input: 'data' input_dim: 1 input_dim: 3 input_dim: 2 input_dim: 2 "
       "layer { name: 'l' type: 'Softmax' bottom: 'data' top: 'y' softmax_param { axis: -1 } }",
       true, false, "", "Softmax: Invalid axis -1."},
      {"num_output not divisible by group, in each reader's words",
       "input: 'data' input_dim: 1 input_dim: 4 input_dim: 6 input_dim: 6 "
       "layer { name: 'l' type: 'Convolution' bottom: 'data' top: 'y' convolution_param { num_output: 3 "
       "kernel_size: 1 group: 2 } }",
       false, false, "The output number: 3 must be an integral multiple of group: 2.",
       "Number of output should be divisible by group. 3 2"},
      {"an absent required field reads 0 here, its schema default by message",
       "input: 'data' input_dim: 1 input_dim: 4 input_dim: 2 input_dim: 2 "
       "layer { name: 'l' type: 'PixelShuffle' bottom: 'data' top: 'y' }",
       true, false, "", "PixelShuffle: invalid upscale factor 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const caffe::NetParameter net = parseNet(c.description);
    for (Reading reading : {Reading::kMessage, Reading::kFieldNames}) {
      const bool byFields = reading == Reading::kFieldNames;
      SCOPED_TRACE(byFields ? "by field names" : "by message");
      // A fresh runner for each reading, so nothing built by the first reader can help or hinder
      // the second.
      LayerRunner r;
      // googletest allows one stderr capture at a time, so the capture must be closed by
      // GetCapturedStderr before the loop comes round again. No statement that can leave the test
      // may stand between the two.
      testing::internal::CaptureStderr();
      const bool built = r.build(net, {}, reading);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(built, byFields ? c.fieldsBuild : c.messageBuilds) << err;
      const std::string line = byFields ? c.fieldLine : c.messageLine;
      if (!line.empty()) {
        EXPECT_NE(err.find(line), std::string::npos) << err;
      }
      // The other reader's text must be missing even where this reader has none of its own. In the
      // softmax row the message reader builds without a line expected, yet "Softmax: Invalid axis
      // -1." is still checked to be absent from its output.
      const std::string other = byFields ? c.messageLine : c.fieldLine;
      // An empty text would be found at position 0 of any output, and a text shared by both
      // readers would contradict the check above, so both are skipped.
      if (!other.empty() && other != line) {
        EXPECT_EQ(err.find(other), std::string::npos) << err;
      }
    }
  }
}

namespace {

// A parameter object of the CPU backend by type, bound to `bottoms` and one top.
struct Made {
  // Declared first so that it is destroyed last: members go in reverse order, and the parameter
  // object holds plain pointers to this model and to the tensors.
  std::unique_ptr<hpc::nxrwrapper::X86ARMModel> model{new hpc::nxrwrapper::X86ARMModel(ModelOptions{})};
  // Owns the tensors whose plain pointers are put in the parameter's bottoms and tops. Holding
  // them by unique_ptr keeps those addresses valid when the vector grows.
  std::vector<std::unique_ptr<Tensor>> tensors;
  std::unique_ptr<LayerParameter> p;
  // A constructor cannot use the ASSERT macros, so an unknown type is recorded as a failure and
  // leaves p null. Callers go on to use p without a check of their own, so the types named in
  // these tests must be ones the backend can create.
  explicit Made(const std::string& type, int bottoms = 1) {
    p.reset(model->createLayerParameter(type, 0));
    EXPECT_NE(p, nullptr) << type;
    if (!p) return;
    p->model = model.get();
    p->name = "l";
    p->type = type;
    // Runs once more than there are bottoms, and the extra tensor is the top: with bottoms = 2, t0
    // and t1 become bottoms and t2 the top.
    for (int i = 0; i <= bottoms; ++i) {
      tensors.emplace_back(new Tensor("t" + std::to_string(i)));
      (i < bottoms ? p->bottoms : p->tops).push_back(tensors.back().get());
    }
    // Comes after the model, name, type and blobs are set and before the caller parses, so a parse
    // here always meets an object whose weights have been initialised.
    p->initWeights();
  }
};

// Makes a settings view holding a single text. It is returned by shared pointer so that a caller
// can add more fields before nesting it, as the pooling rows do.
std::shared_ptr<MapView> sub(const char* name, const std::string& text) {
  auto v = std::make_shared<MapView>();
  v->text(name, text);
  return v;
}

}  // namespace

// Texts that only a view other than a message can hold: the decoder "type", and names outside the enums.
TEST(FieldNameReader, SettingsGivenAsTexts) {
  struct CtcCase {
    const char* type;  // nullptr: absent
    int32_t decode;
  };
  // Absent and "best_path" give 0, "best_path_thres" gives 1, and other text gives 2. The
  // "anything" row fixes that an unknown name is taken as the prefix search value and not refused.
  for (const CtcCase& c : std::vector<CtcCase>{{nullptr, 0}, {"best_path", 0}, {"best_path_thres", 1},
                                               {"prefix_search", 2}, {"anything", 2}}) {
    SCOPED_TRACE(c.type ? c.type : "absent");
    Made m("CTC");
    MapView layer;
    auto ctc = std::make_shared<MapView>();
    ctc->number("threshold", 0.25);
    if (c.type) ctc->text("type", c.type);
    layer.nested("ctc_param", ctc);
    m.p->parseFields(layer);
    auto* p = dynamic_cast<hpc::nxrwrapper::CTCParameterX86_ARM*>(m.p.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->decode, c.decode);
    EXPECT_FLOAT_EQ(p->threshold, 0.25f);
  }
  // The message's own decoder field is not what this reader looks at.
  {
    caffe::LayerParameter message;
    // The field-name reader looks for a text called "type" inside ctc_param, while the message
    // carries decode_type. The same message therefore gives 1 when parsed directly and the absent
    // value 0 through the view.
    message.mutable_ctc_param()->set_decode_type(caffe::CTCParameter::best_path_thres);
    Made byMessage("CTC"), byFields("CTC");
    byMessage.p->parse(message);
    byFields.p->parseFields(MessageFieldView(message));
    // The cast is to a reference, so a parameter object of the wrong class throws std::bad_cast,
    // which ends the test, and there is no null pointer to check.
    EXPECT_EQ(dynamic_cast<hpc::nxrwrapper::CTCParameterX86_ARM&>(*byMessage.p).decode, 1);
    EXPECT_EQ(dynamic_cast<hpc::nxrwrapper::CTCParameterX86_ARM&>(*byFields.p).decode, 0);
  }
  struct TypeCase {
    const char* text;
    int32_t type;
  };
  // Only the exact text "MULTIPLY" gives 0. The lower-case and empty rows fix that the comparison
  // respects case and that whatever does not match falls to 1, the value of SUBTRACT.
  for (const TypeCase& c : std::vector<TypeCase>{{"MULTIPLY", 0}, {"SUBTRACT", 1}, {"multiply", 1}, {"", 1}}) {
    SCOPED_TRACE(c.text);
    Made m("Correlation1D", 2);
    MapView layer;
    layer.nested("correlation_param", sub("correlation_type", c.text));
    m.p->parseFields(layer);
    EXPECT_EQ(int32_t(dynamic_cast<hpc::nxrwrapper::Correlation1DParameterBase&>(*m.p).kernelDesc.type), c.type);
  }
  struct ModeCase {
    const char* type;
    const char* sub;
    const char* field;
    const char* text;
    int32_t mode;
    // Text expected on stderr. Empty means that the mode is supported and neither of the two
    // complaint wordings may appear.
    const char* line;
  };
  // Mode numbers belong to the layer type: the text "AVE" is 2 for Pooling but 1 for
  // PoolingSpecific. An unsupported name does not stop the parse; it writes a line and leaves 0
  // for the two pooling types and the sum for Eltwise.
  const ModeCase modes[] = {
      {"Pooling", "pooling_param", "pool", "AVE", 2, ""},
      {"Pooling", "pooling_param", "pool", "MIN", 0, "Pool mode IS NOT SUPPORTED. mode: 0\n\n"},
      {"PoolingSpecific", "pooling_specific_param", "pool", "AVE", 1, ""},
      {"PoolingSpecific", "pooling_specific_param", "pool", "MIN", 0, "Pool mode IS NOT SUPPORTED. mode: 0\n"},
      {"Eltwise", "eltwise_param", "operation", "PROD", hpc::nxrwrapper::kEltwiseProd, ""},
      {"Eltwise", "eltwise_param", "operation", "DIV", hpc::nxrwrapper::kEltwiseSum,
       "Unsupported eltwise operation mode.\n"},
  };
  for (const ModeCase& c : modes) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    Made m(c.type);
    MapView layer;
    auto settings = sub(c.field, c.text);
    // Added through the shared pointer before the view is nested in the layer, so the parser sees
    // the sizes beside the mode.
    if (std::string(c.type) == "Pooling") settings->integer("kernel_size", 2);
    if (std::string(c.type) == "PoolingSpecific") settings->integer("spe_w", 1).integer("spe_h", 1);
    layer.nested(c.sub, settings);
    testing::internal::CaptureStderr();
    m.p->parseFields(layer);
    const std::string err = testing::internal::GetCapturedStderr();
    // Stays -1 if none of the three casts below fits the object, which the pooling rows would then
    // report as a wrong mode. A cast that does not fit yields null and leaves the value alone.
    int32_t mode = -1;
    if (auto* p = dynamic_cast<hpc::nxrwrapper::PoolingParameterBase*>(m.p.get())) mode = p->mode;
    if (auto* p = dynamic_cast<hpc::nxrwrapper::PoolingSpecificParameterBase*>(m.p.get())) mode = p->mode;
    if (auto* p = dynamic_cast<hpc::nxrwrapper::EltwiseParameterBase*>(m.p.get())) mode = p->operation;
    EXPECT_EQ(mode, c.mode);
    if (*c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("NOT SUPPORTED"), std::string::npos) << err;
      EXPECT_EQ(err.find("Unsupported"), std::string::npos) << err;
    }
  }
}

// The values only one reader keeps: the inner product's weight quantisation (message) and Eltwise's
// top_data_type text (field names); Eltwise and Concat keep an extra list, the other types none.
TEST(FieldNameReader, ValuesKeptByOneReaderAndTheExtraList) {
  caffe::LayerParameter fc;
  fc.mutable_inner_product_param()->set_num_output(2);
  // This quantisation sits inside inner_product_param and describes the weights; it is separate
  // from the layer's own quantize_param entries, which describe bottoms and tops.
  fc.mutable_inner_product_param()->mutable_quantize_param()->set_step(0.5f);
  fc.mutable_inner_product_param()->mutable_quantize_param()->set_zero_point(10);
  Made fcMessage("InnerProduct"), fcFields("InnerProduct");
  fcMessage.p->parse(fc);
  fcFields.p->parseFields(MessageFieldView(fc));
  auto& a = dynamic_cast<hpc::nxrwrapper::FCParameterX86_ARM&>(*fcMessage.p);
  auto& b = dynamic_cast<hpc::nxrwrapper::FCParameterX86_ARM&>(*fcFields.p);
  EXPECT_EQ(a.num_output, b.num_output);
  EXPECT_FLOAT_EQ(a.weight.desc().scale, 0.5f);
  EXPECT_EQ(a.weight.desc().zeroPoint, 10);
  // The field-name reader leaves the weight's scale and zero point at 0, while num_output,
  // compared above, comes out the same from both readers.
  EXPECT_EQ(b.weight.desc().scale, 0.f);
  EXPECT_EQ(b.weight.desc().zeroPoint, 0);

  caffe::LayerParameter eltwise;
  eltwise.set_top_data_type("INT8");
  Made eMessage("Eltwise", 2), eFields("Eltwise", 2);
  eMessage.p->parse(eltwise);
  eFields.p->parseFields(MessageFieldView(eltwise));
  EXPECT_EQ(dynamic_cast<hpc::nxrwrapper::EltwiseParameterBase&>(*eMessage.p).topDataType, "");
  EXPECT_EQ(dynamic_cast<hpc::nxrwrapper::EltwiseParameterBase&>(*eFields.p).topDataType, "INT8");

  struct ListCase {
    const char* type;
    bool keeps;
  };
  for (const ListCase& c : std::vector<ListCase>{{"Eltwise", true}, {"Concat", true}, {"ReLU", false}}) {
    SCOPED_TRACE(c.type);
    Made m(c.type, 2);
    // Checked before anything is set, so that the result below can only come from setExtraList.
    EXPECT_TRUE(m.p->extraList().empty());
    // 1 << 40 needs more than 32 bits; a list kept in 32-bit elements would turn it into 0 and
    // fail the comparison. For a type that keeps no list, the call is accepted and extraList()
    // stays empty.
    m.p->setExtraList({1, 2, uint64_t(1) << 40});
    EXPECT_EQ(m.p->extraList(), c.keeps ? std::vector<uint64_t>({1, 2, uint64_t(1) << 40}) : std::vector<uint64_t>());
  }
}

// The getters' contract on a message: absent fields and sub-messages report false and leave the destination
// alone, repeated fields are read by index below their count, enums read as names.
TEST(FieldNameReader, MessageViewGetters) {
  caffe::LayerParameter layer;
  layer.set_name("n");
  layer.add_bottom("a");
  layer.add_bottom("b");
  layer.mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  const MessageFieldView v(layer);
  // Both start with recognisable values, so a getter that returns false but still writes to its
  // destination is caught by the comparisons that follow.
  std::string text = "kept";
  uint32_t number = 7;
  EXPECT_FALSE(v.get("type", &text));  // a single field the message does not carry
  EXPECT_FALSE(v.get("no_such_field", &text));
  EXPECT_FALSE(v.get("name", &number));  // of another kind
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(number, 7u);
  // An absent sub-message gives a null view and not an empty one, so a caller has to test the
  // result before reading through it.
  EXPECT_EQ(v.view("relu_param"), nullptr);
  EXPECT_EQ(v.count("bottom"), 2u);
  EXPECT_TRUE(v.get("bottom", &text, 1));
  EXPECT_EQ(text, "b");
  // Index 2 equals the count of 2 and is the first one out of range. The text must still be the
  // "b" left by the successful read before it.
  EXPECT_FALSE(v.get("bottom", &text, 2));
  EXPECT_EQ(text, "b");
  const auto pooling = v.view("pooling_param");
  ASSERT_NE(pooling, nullptr);
  EXPECT_TRUE(pooling->get("pool", &text));
  EXPECT_EQ(text, "AVE");
  EXPECT_FALSE(pooling->get("kernel_size", &number));  // schema defaults are not values of the view
  EXPECT_EQ(number, 7u);
}

namespace {

// One value under every name: a view made up by hand, as another description format would give it.
class OneValueView : public FieldView {
 public:
  explicit OneValueView(Value v) : value_(std::move(v)) {}
  // Claims one value for whatever name is asked, so the test can read any field name and get the
  // stored value. Index 0 is the one place where at() returns it.
  std::size_t count(const std::string&) const override { return 1; }
  Value at(const std::string&, std::size_t index) const override { return index == 0 ? value_ : Value{}; }

 private:
  Value value_;
};

FieldView::Value number(double f) {
  FieldView::Value v;
  v.kind = FieldView::Value::kFloat;
  v.f = f;
  return v;
}

}  // namespace

// A double reads into a float only when the float can hold it; the destination stays as it was otherwise.
TEST(FieldNameReader, FloatGetterRefusesWhatAFloatCannotHold) {
  // The largest finite float converts to double exactly, so the rows with big and -big sit
  // precisely on the edge of what is accepted.
  const double big = double(std::numeric_limits<float>::max());
  struct Case {
    double value;
    bool fits;
  };
  // The rule is not simply a magnitude limit: 1e39 is finite but above the float maximum of about
  // 3.4e38 and is refused, while infinity is accepted because a float has an infinity of its own.
  const Case cases[] = {{1.5, true},   {-big, true},  {big, true},   {1e39, false},
                        {-1e300, false}, {std::numeric_limits<double>::infinity(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    float out = 7.f;
    EXPECT_EQ(OneValueView(number(c.value)).get("x", &out), c.fits);
    // The conversion to float is evaluated only for values that fit. Converting a finite double
    // beyond the float range is undefined behaviour, so it must stay behind the condition.
    EXPECT_EQ(out, c.fits ? float(c.value) : 7.f);
  }
}

// A message type that holds itself with a required field: absent, it reads as empty messages down to a bound
// instead of without end, and a view nested as deep stops at the same bound.
TEST(FieldNameReader, SelfHoldingMessageIsFilledToABoundedDepth) {
  // Describes the type at run time as a message Node with an optional field child of type Node and
  // a required int32 field v. A filler that creates every absent message would have no natural end
  // on it.
  google::protobuf::FileDescriptorProto file;
  file.set_name("node_test.proto");
  file.set_syntax("proto2");
  auto* node = file.add_message_type();
  node->set_name("Node");
  auto* child = node->add_field();
  child->set_name("child");
  child->set_number(1);
  child->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  child->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
  child->set_type_name("Node");
  auto* v = node->add_field();
  v->set_name("v");
  v->set_number(2);
  v->set_label(google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
  v->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
  // Must outlive the factory and the messages made from it, since they refer to its descriptors.
  // The order of declaration in this test ensures that, as locals are destroyed in reverse.
  google::protobuf::DescriptorPool pool;
  const google::protobuf::FileDescriptor* fd = pool.BuildFile(file);
  ASSERT_NE(fd, nullptr);
  google::protobuf::DynamicMessageFactory factory(&pool);
  // The prototype belongs to the factory and is read-only; New() on it makes the instances that
  // this test owns and fills.
  const google::protobuf::Message* prototype = factory.GetPrototype(fd->FindMessageTypeByName("Node"));
  // Counts the links from a node down through child: a node without a child gives 0, and one whose
  // child has a child gives 2. HasField is what ends the walk, because GetMessage on an unset
  // field returns a default instance and not null.
  auto depthOf = [](const google::protobuf::Message& m) {
    int depth = 0;
    const google::protobuf::Message* at = &m;
    const auto* f = m.GetDescriptor()->FindFieldByName("child");
    while (at->GetReflection()->HasField(*at, f)) {
      at = &at->GetReflection()->GetMessage(*at, f);
      ++depth;
    }
    return depth;
  };

  class NoValues : public FieldView {
   public:
    std::size_t count(const std::string&) const override { return 0; }
    Value at(const std::string&, std::size_t) const override { return {}; }
  };
  std::unique_ptr<google::protobuf::Message> empty(prototype->New());
  hpc::nxrwrapper::readFields(NoValues(), empty.get());
  // More than 0 shows that an absent child is still created; less than 100 shows that the filling
  // stops. The exact bound is left open here, so it can move within that range without changing
  // the test.
  EXPECT_GT(depthOf(*empty), 0);
  EXPECT_LT(depthOf(*empty), 100);

  // A view that names a child at every level, for ever.
  class Endless : public FieldView {
   public:
    std::size_t count(const std::string&) const override { return 1; }
    Value at(const std::string& name, std::size_t) const override {
      Value v;
      if (name == "child") {
        v.kind = Value::kView;
        // The next level is created only when it is asked for, so the view costs nothing until it
        // is read. How deep the chain gets is decided entirely by the reader.
        v.view = std::make_shared<Endless>();
      } else {
        v.kind = Value::kInt;
        v.i = 3;
      }
      return v;
    }
  };
  std::unique_ptr<google::protobuf::Message> deep(prototype->New());
  hpc::nxrwrapper::readFields(Endless(), deep.get());
  EXPECT_GT(depthOf(*deep), 0);
  EXPECT_LT(depthOf(*deep), 100);
}

namespace {

struct Quantisation {
  float scale, rangeMin, rangeMax;
  int zeroPoint;
  // Exact comparison of floats is intended: the tests look for the same stored values, including
  // the 9 that marks a field nothing has written.
  bool operator==(const Quantisation& o) const {
    return scale == o.scale && rangeMin == o.rangeMin && rangeMax == o.rangeMax && zeroPoint == o.zeroPoint;
  }
};

// Lets googletest print the four values when a comparison fails. It has to be in the same
// namespace as the type to be found.
std::ostream& operator<<(std::ostream& os, const Quantisation& q) {
  return os << "{" << q.scale << ", " << q.rangeMin << ", " << q.rangeMax << ", " << q.zeroPoint << "}";
}

// Two bottoms and one top, their quantisation read back after `apply`.
template <class Apply>
std::vector<Quantisation> quantised(Apply apply) {
  // Fresh tensors for each call, so what one case or backend sets cannot show up in the next. They
  // are declared before the parameter object, which holds plain pointers to them.
  Tensor b0("b0"), b1("b1"), t0("t0");
  for (Tensor* t : {&b0, &b1, &t0}) t->setQuantization(9.f, 9.f, 9.f, 9);  // marks what nothing set
  LayerParameter p;
  p.bottoms = {&b0, &b1};
  p.tops = {&t0};
  apply(&p);
  std::vector<Quantisation> out;
  // Fixes the order of the result as first bottom, second bottom, top; the expected lists in the
  // tests below rely on it.
  for (Tensor* t : {&b0, &b1, &t0})
    out.push_back({t->desc().scale, t->desc().rangeMin, t->desc().rangeMax, int(t->desc().zeroPoint)});
  return out;
}

// The layer owns the returned entry, and entries stand in the order they were added. Setting one
// field marks just that field as present, so a case can leave out whichever values it wants to
// test as absent.
caffe::QuantizeParameter* entry(caffe::LayerParameter* layer, const char* type) {
  caffe::QuantizeParameter* q = layer->add_quantize_param();
  q->set_type(type);
  return q;
}

}  // namespace

// applyQuantizeParamsFromView on both backends, against applyQuantizeParams on the same entries: equal except
// for an entry without a complete pair, which keeps what it has over scale 1, range 0 to 255, zero point 0.
TEST(QuantizeFromView, BothBackendsAgainstTheMessageWalk) {
  const Quantisation unset{9.f, 9.f, 9.f, 9};
  struct Case {
    const char* label;
    std::function<void(caffe::LayerParameter*)> entries;
    // When given, it holds three elements in the order quantised() returns them. With a step of
    // 0.5 alone on the top, both bottoms keep their 9s and the top becomes scale 0.5, range 0 to
    // 255, zero point 0.
    std::vector<Quantisation> byView;  // empty: the same as the message walk
  };
  const std::vector<Case> cases = {
      {"step and zero point", [](caffe::LayerParameter* l) {
         auto* q = entry(l, "bottom");
         q->set_step(0.5f);
         q->set_zero_point(10);
       }, {}},
      {"all four", [](caffe::LayerParameter* l) {
         auto* q = entry(l, "top");
         q->set_step(0.25f);
         q->set_range_min(-1.f);
         q->set_range_max(2.f);
         q->set_zero_point(3);
       }, {}},
      {"range with adjustment", [](caffe::LayerParameter* l) {
         auto* q = entry(l, "bottom");
         q->set_range_min(-1.f);
         q->set_range_max(1.f);
         q->set_adjust_range(true);
       }, {}},
      {"three bottom entries for two bottoms, and an entry of another type", [](caffe::LayerParameter* l) {
         // One entry more than there are bottoms: the third, with step 0.125, has no tensor to go
         // to and must neither fail nor disturb the others.
         for (float s : {0.5f, 0.25f, 0.125f}) {
           auto* q = entry(l, "bottom");
           q->set_step(s);
           q->set_zero_point(1);
         }
         entry(l, "weights")->set_step(2.f);
       }, {}},
      {"no entries", [](caffe::LayerParameter*) {}, {}},
      {"step alone", [](caffe::LayerParameter* l) { entry(l, "top")->set_step(0.5f); },
       {unset, unset, {0.5f, 0.f, 255.f, 0}}},
      {"zero point and minimum", [](caffe::LayerParameter* l) {
         // Neither pair is complete here: the zero point lacks a step and the minimum lacks a
         // maximum. The first bottom gets 7 and -2 with scale 1 and maximum 255 filled in, and the
         // second bottom is untouched.
         auto* q = entry(l, "bottom");
         q->set_zero_point(7);
         q->set_range_min(-2.f);
       }, {{1.f, -2.f, 255.f, 7}, unset, unset}},
  };
  using hpc::nxrwrapper::NetModelImpl;
  hpc::nxrwrapper::X86ARMModel cpu(ModelOptions{});
  hpc::nxrwrapper::SimulatorModel simulator(ModelOptions{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::LayerParameter layer;
    c.entries(&layer);
    // The walk over the message runs on the CPU model alone and serves as the reference for the
    // view walk of both backends.
    const std::vector<Quantisation> byMessage =
        quantised([&](LayerParameter* p) { cpu.applyQuantizeParams(p, layer); });
    const std::vector<Quantisation> expected = c.byView.empty() ? byMessage : c.byView;
    if (!c.byView.empty()) {
      EXPECT_NE(byMessage, expected);  // a real difference
    }
    // The element type is spelled out because the two addresses are of different classes, from
    // which a common pointer type would not be deduced.
    for (NetModelImpl* model : std::initializer_list<NetModelImpl*>{&cpu, &simulator}) {
      SCOPED_TRACE(model == &cpu ? "cpu" : "simulator");
      EXPECT_EQ(quantised([&](LayerParameter* p) { model->applyQuantizeParamsFromView(p, MessageFieldView(layer)); }),
                expected);
    }
  }
  // The base model reads nothing.
  caffe::LayerParameter layer;
  entry(&layer, "top")->set_step(0.5f);
  // Overrides the creation methods and leaves applyQuantizeParamsFromView as inherited. The same
  // entry gives scale 0.5 on the two backends, so unchanged marks show that the base version did
  // not act on it.
  struct Base : NetModelImpl {
    Base() : NetModelImpl(ModelOptions{}) {}
    hpc::nxrwrapper::Memory* createMemory(int) override { return nullptr; }
    hpc::nxrwrapper::Layer* createLayer(const std::string&, uint64_t) override { return nullptr; }
    LayerParameter* createLayerParameter(const std::string&, uint64_t) override { return nullptr; }
  } base;
  EXPECT_EQ(quantised([&](LayerParameter* p) { base.applyQuantizeParamsFromView(p, MessageFieldView(layer)); }),
            (std::vector<Quantisation>{unset, unset, unset}));
}

// A value under "quantize_param" that is no nested view ends the walk with its line on either backend.
TEST(QuantizeFromView, AValueThatIsNoViewStopsTheWalk) {
  const Quantisation unset{9.f, 9.f, 9.f, 9};
  MapView layer;
  auto top = std::make_shared<MapView>();
  top->text("type", "top").number("step", 0.5).integer("zero_point", 10);
  auto bottom = std::make_shared<MapView>();
  bottom->text("type", "bottom").number("step", 0.25).integer("zero_point", 1);
  // All three values share one name, and MapView keeps their order: a view, the integer 5, then
  // another view. The walk therefore meets one usable entry before the value that stops it and one
  // after.
  layer.nested("quantize_param", top).integer("quantize_param", 5).nested("quantize_param", bottom);
  hpc::nxrwrapper::X86ARMModel cpu(ModelOptions{});
  hpc::nxrwrapper::SimulatorModel simulator(ModelOptions{});
  for (hpc::nxrwrapper::NetModelImpl* model : std::initializer_list<hpc::nxrwrapper::NetModelImpl*>{&cpu, &simulator}) {
    testing::internal::CaptureStderr();
    const auto q = quantised([&](LayerParameter* p) { model->applyQuantizeParamsFromView(p, layer); });
    const std::string err = testing::internal::GetCapturedStderr();
    // The top entry was applied before the stop and remains: with scale 0.5 and zero point 10 the
    // range runs from (0 - 10) * 0.5 = -5 to (255 - 10) * 0.5 = 122.5. The bottom entry comes
    // after the integer, so the first bottom still holds its marks.
    EXPECT_EQ(q, (std::vector<Quantisation>{unset, unset, {0.5f, -5.f, 122.5f, 10}}));
    EXPECT_NE(err.find("layer is not a map type\n"), std::string::npos) << err;
  }
}
