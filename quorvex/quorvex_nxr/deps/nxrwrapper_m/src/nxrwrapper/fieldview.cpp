/*
 * Reads typed values from a description by field name, and fills a protobuf message from such a
 * description through reflection. Every getter fetches a tagged Value from the virtual at() and
 * converts it only if its kind and range allow. MessageFieldView supplies count() and at() for a
 * protobuf message, so the getters work on it unchanged. readFields walks the fields of the target
 * message, not those of the view, so names the target does not know are ignored; readValue and
 * readFieldsAt call each other to go down into nested messages.
 */
#include "nxrwrapper/fieldview.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cmath>
#include <limits>

namespace hpc::nxrwrapper {

namespace pb = google::protobuf;

// An unsigned value above 2^63 - 1 is refused instead of wrapping to a negative number. Floating
// values are refused even when whole, so 3.0 does not read as 3.
bool FieldView::get(const std::string& name, int64_t* out, std::size_t index) const {
  const Value v = at(name, index);
  if (v.kind == Value::kInt) {
    *out = v.i;
  } else if (v.kind == Value::kUint && v.u <= uint64_t(std::numeric_limits<int64_t>::max())) {
    *out = int64_t(v.u);
  } else {
    return false;
  }
  return true;
}

// Goes through the 64-bit getter, which already deals with both signed and unsigned sources.
// 3000000000 fails here but fits the uint32_t getter. The || keeps v from being read when the
// first call failed and left it unset.
bool FieldView::get(const std::string& name, int32_t* out, std::size_t index) const {
  int64_t v;
  if (!get(name, &v, index) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  *out = int32_t(v);
  return true;
}

bool FieldView::get(const std::string& name, uint64_t* out, std::size_t index) const {
  const Value v = at(name, index);
  if (v.kind == Value::kUint) {
    *out = v.u;
  } else if (v.kind == Value::kInt && v.i >= 0) {
    *out = uint64_t(v.i);
  } else {
    return false;
  }
  return true;
}

bool FieldView::get(const std::string& name, uint32_t* out, std::size_t index) const {
  uint64_t v;
  if (!get(name, &v, index) || v > std::numeric_limits<uint32_t>::max()) return false;
  *out = uint32_t(v);
  return true;
}

// Whole numbers beyond 2^53 round to a nearby double; flags and texts are refused.
bool FieldView::get(const std::string& name, double* out, std::size_t index) const {
  const Value v = at(name, index);
  switch (v.kind) {
    case Value::kFloat: *out = v.f; return true;
    case Value::kInt: *out = double(v.i); return true;
    case Value::kUint: *out = double(v.u); return true;
    default: return false;
  }
}

bool FieldView::get(const std::string& name, float* out, std::size_t index) const {
  double v;
  if (!get(name, &v, index)) return false;
  // A finite double beyond the float range has no float value (the conversion would be undefined); infinities
  // and NaN carry over.
  if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max())) return false;
  *out = float(v);
  return true;
}

// Only a real flag is accepted: the number 1 does not read as true.
bool FieldView::get(const std::string& name, bool* out, std::size_t index) const {
  const Value v = at(name, index);
  if (v.kind != Value::kBool) return false;
  *out = v.b;
  return true;
}

bool FieldView::get(const std::string& name, std::string* out, std::size_t index) const {
  // Not const, so that the text can be moved out of the temporary instead of copied.
  Value v = at(name, index);
  if (v.kind != Value::kText) return false;
  *out = std::move(v.text);
  return true;
}

std::shared_ptr<const FieldView> FieldView::view(const std::string& name, std::size_t index) const {
  Value v = at(name, index);
  return v.kind == Value::kView ? std::move(v.view) : nullptr;
}

// An unknown name counts as absent. Repeated fields need their own branch because HasField may
// only be asked of single ones. For a field without presence tracking, such as a plain proto3
// number, HasField is false at the default value, so a 0 there reads as absent.
std::size_t MessageFieldView::count(const std::string& name) const {
  const pb::FieldDescriptor* f = message_.GetDescriptor()->FindFieldByName(name);
  if (!f) return 0;
  const pb::Reflection* r = message_.GetReflection();
  if (f->is_repeated()) return std::size_t(r->FieldSize(message_, f));
  return r->HasField(message_, f) ? 1 : 0;
}

FieldView::Value MessageFieldView::at(const std::string& name, std::size_t index) const {
  Value v;
  // Also guards the lines below: count() is 0 for an unknown name, so f cannot be null after this.
  // An unset field gives kAbsent, not its declared default.
  if (index >= count(name)) return v;
  const pb::FieldDescriptor* f = message_.GetDescriptor()->FindFieldByName(name);
  const pb::Reflection* r = message_.GetReflection();
  // Reflection has separate accessors for repeated and single fields, and calling the wrong kind
  // aborts the program.
  const bool rep = f->is_repeated();
  const int i = int(index);
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      v.kind = Value::kInt;
      v.i = rep ? r->GetRepeatedInt32(message_, f, i) : r->GetInt32(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      v.kind = Value::kInt;
      v.i = rep ? r->GetRepeatedInt64(message_, f, i) : r->GetInt64(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      v.kind = Value::kUint;
      v.u = rep ? r->GetRepeatedUInt32(message_, f, i) : r->GetUInt32(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      v.kind = Value::kUint;
      v.u = rep ? r->GetRepeatedUInt64(message_, f, i) : r->GetUInt64(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      v.kind = Value::kFloat;
      v.f = rep ? r->GetRepeatedFloat(message_, f, i) : r->GetFloat(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      v.kind = Value::kFloat;
      v.f = rep ? r->GetRepeatedDouble(message_, f, i) : r->GetDouble(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      v.kind = Value::kBool;
      v.b = rep ? r->GetRepeatedBool(message_, f, i) : r->GetBool(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_STRING:
      v.kind = Value::kText;
      v.text = rep ? r->GetRepeatedString(message_, f, i) : r->GetString(message_, f);
      break;
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      v.kind = Value::kText;
      // Handed out by name, so enumValue can look it up in a target enum that numbers its values
      // differently. The numeric getters therefore fail on an enum field.
      v.text = (rep ? r->GetRepeatedEnum(message_, f, i) : r->GetEnum(message_, f))->name();
      break;
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      v.kind = Value::kView;
      // The nested view refers into the parent message and copies nothing, which is why the
      // outermost message has to outlive it.
      v.view = std::make_shared<MessageFieldView>(rep ? r->GetRepeatedMessage(message_, f, i)
                                                      : r->GetMessage(message_, f));
      break;
  }
  return v;
}

namespace {

// Deeper than any network description needs, and far below what the stack holds: a message type that holds
// itself with required fields would otherwise be filled without end when absent.
constexpr int kMaxDepth = 64;

// Declared ahead because readValue and readFieldsAt call each other.
void readFieldsAt(const FieldView& view, pb::Message* message, int depth);

// The name is tried first. A text that names no value gives null at once and is not parsed as a
// number, so "2" does not select value 2.
const pb::EnumValueDescriptor* enumValue(const FieldView& view, const pb::FieldDescriptor* f, std::size_t index) {
  std::string text;
  if (view.get(f->name(), &text, index)) return f->enum_type()->FindValueByName(text);
  int32_t number;
  if (view.get(f->name(), &number, index)) return f->enum_type()->FindValueByNumber(number);
  return nullptr;
}

// Value `index` of the view into the field (appended when it is repeated); false when it does not fit.
bool readValue(const FieldView& view, const pb::FieldDescriptor* f, std::size_t index, pb::Message* m, int depth) {
  const pb::Reflection* r = m->GetReflection();
  const std::string& name = f->name();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
// One case per scalar type. The value is read into a local first, so one that does not fit neither
// changes a single field nor appends an entry to a repeated one.
#define NXR_READ_SCALAR(CPPTYPE, T, SETTER)                         \
  case pb::FieldDescriptor::CPPTYPE: {                              \
    T v;                                                            \
    if (!view.get(name, &v, index)) return false;                   \
    rep ? r->Add##SETTER(m, f, v) : r->Set##SETTER(m, f, v);        \
    return true;                                                    \
  }
    NXR_READ_SCALAR(CPPTYPE_INT32, int32_t, Int32)
    NXR_READ_SCALAR(CPPTYPE_INT64, int64_t, Int64)
    NXR_READ_SCALAR(CPPTYPE_UINT32, uint32_t, UInt32)
    NXR_READ_SCALAR(CPPTYPE_UINT64, uint64_t, UInt64)
    NXR_READ_SCALAR(CPPTYPE_FLOAT, float, Float)
    NXR_READ_SCALAR(CPPTYPE_DOUBLE, double, Double)
    NXR_READ_SCALAR(CPPTYPE_BOOL, bool, Bool)
    NXR_READ_SCALAR(CPPTYPE_STRING, std::string, String)
#undef NXR_READ_SCALAR
    case pb::FieldDescriptor::CPPTYPE_ENUM: {
      const pb::EnumValueDescriptor* e = enumValue(view, f, index);
      if (!e) return false;
      rep ? r->AddEnum(m, f, e) : r->SetEnum(m, f, e);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
      std::shared_ptr<const FieldView> nested = view.view(name, index);
      // Checked before AddMessage or MutableMessage, since those create the message and a later
      // refusal would leave an empty one behind. The outermost message has depth 0, so the deepest
      // one filled has depth 63.
      if (!nested || depth + 1 >= kMaxDepth) return false;
      // The nested message stays even when some of its values did not fit, or when its view held
      // none.
      readFieldsAt(*nested, rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1);
      return true;
    }
  }
  return false;
}

// Writes the zero of the type, not the field's declared default, and so marks the field as
// present. Meant for single fields only, as the Set calls do not accept repeated ones; the caller
// passes required fields, which are single.
void setZero(const pb::FieldDescriptor* f, pb::Message* m) {
  const pb::Reflection* r = m->GetReflection();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, 0); break;
    case pb::FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, 0); break;
    case pb::FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, 0); break;
    case pb::FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(m, f, 0); break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(m, f, 0.f); break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, 0.0); break;
    case pb::FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, false); break;
    case pb::FieldDescriptor::CPPTYPE_STRING: r->SetString(m, f, std::string()); break;
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      // Without a value numbered 0 the field stays unset, and a required one then leaves the
      // message uninitialized.
      if (const pb::EnumValueDescriptor* e = f->enum_type()->FindValueByNumber(0)) r->SetEnum(m, f, e);
      break;
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: r->MutableMessage(m, f); break;
  }
}

// Stands in for an absent sub-message, so that the ordinary walk finds every field missing and
// fills in the required ones.
class EmptyView : public FieldView {
 public:
  std::size_t count(const std::string&) const override { return 0; }
  Value at(const std::string&, std::size_t) const override { return {}; }
};

// Decides whether an absent sub-message gets created at all. Only its own fields are looked at;
// without a required one it stays unset.
bool hasRequiredField(const pb::Descriptor* d) {
  for (int k = 0; k < d->field_count(); ++k)
    if (d->field(k)->is_required()) return true;
  return false;
}

void readFieldsAt(const FieldView& view, pb::Message* message, int depth) {
  if (depth >= kMaxDepth) return;
  const pb::Descriptor* d = message->GetDescriptor();
  for (int k = 0; k < d->field_count(); ++k) {
    const pb::FieldDescriptor* f = d->field(k);
    const std::size_t n = view.count(f->name());
    // An absent optional or repeated field keeps whatever the message held before, as nothing is
    // cleared here.
    if (n == 0) {
      if (f->is_required()) {
        setZero(f, message);
      } else if (!f->is_repeated() && f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE &&
                 hasRequiredField(f->message_type()) && depth + 1 < kMaxDepth) {
        // A missing sub-message reads as one without fields: its required fields are 0 here too.
        readFieldsAt(EmptyView(), message->GetReflection()->MutableMessage(message, f), depth + 1);
      }
      continue;
    }
    if (f->is_repeated()) {
      // The result is ignored on purpose of the loop: an entry that does not fit is dropped and
      // later ones move up, so 1, 3000000000, 5 read into an int32 field gives 1, 5.
      for (std::size_t i = 0; i < n; ++i) readValue(view, f, i, message, depth);
    } else {
      // Should the view hold several values under the name of a single field, the first is taken.
      readValue(view, f, 0, message, depth);
    }
  }
}

}  // namespace

// Adds to the message as it stands: repeated fields are appended to, so pass an empty message to
// get only what the view holds.
void readFields(const FieldView& view, pb::Message* message) { readFieldsAt(view, message, 0); }

}  // namespace hpc::nxrwrapper
