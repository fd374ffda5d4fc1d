// FieldView: a description read by field names. A value is a number, a flag, a text or a nested view, and a
// name may hold several values (a repeated field); the getters never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf {
class Message;
}

namespace hpc::nxrwrapper {

class FieldView {
 public:
  struct Value {
    enum Kind { kAbsent, kInt, kUint, kFloat, kBool, kText, kView } kind = kAbsent;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0.0;
    bool b = false;
    std::string text;
    std::shared_ptr<const FieldView> view;
  };

  virtual ~FieldView() = default;
  // Number of values under the name: 0 when absent, 1 for a single field that is present.
  virtual std::size_t count(const std::string& name) const = 0;
  // Value `index` under the name; kAbsent at and beyond count(name).
  virtual Value at(const std::string& name, std::size_t index) const = 0;

  // False, leaving the destination unchanged, when the value is absent or does not fit the destination
  // (numbers convert when they fit: a whole number reads as a float, a negative one never as unsigned).
  bool get(const std::string& name, int64_t* out, std::size_t index = 0) const;
  bool get(const std::string& name, int32_t* out, std::size_t index = 0) const;
  bool get(const std::string& name, uint64_t* out, std::size_t index = 0) const;
  bool get(const std::string& name, uint32_t* out, std::size_t index = 0) const;
  bool get(const std::string& name, double* out, std::size_t index = 0) const;
  bool get(const std::string& name, float* out, std::size_t index = 0) const;
  bool get(const std::string& name, bool* out, std::size_t index = 0) const;
  bool get(const std::string& name, std::string* out, std::size_t index = 0) const;
  // The nested view, or null when the value is absent or not a view.
  std::shared_ptr<const FieldView> view(const std::string& name, std::size_t index = 0) const;
};

// A protobuf message seen by its field names: nested messages are nested views, enum fields read as the
// names of their values, and a single field counts only when the message carries it.
class MessageFieldView : public FieldView {
 public:
  // The message must outlive the view and the views taken from it.
  explicit MessageFieldView(const google::protobuf::Message& message) : message_(message) {}
  std::size_t count(const std::string& name) const override;
  Value at(const std::string& name, std::size_t index) const override;

 private:
  const google::protobuf::Message& message_;
};

// Sets every field of the message that the view holds under the field's name: nested messages from nested
// views, enums from the name or the number of a value, repeated fields entry by entry. A value that does
// not fit its field is left out; a required field the view lacks is set to 0 (an enum to its value 0, or
// left unset when it has none), also inside a missing sub-message that has required fields. Messages nested
// more than 64 deep are left out.
void readFields(const FieldView& view, google::protobuf::Message* message);

}  // namespace hpc::nxrwrapper
