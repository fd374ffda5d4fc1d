/*
 * Parses protobuf messages from memory, in binary or text form, under explicit size and nesting
 * limits. parseLargeMessage only picks the limit and hands over to parseBinaryMessage. Text errors
 * go through TextErrors to backendLog.
 */
#include "message_parsing.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <string>

#include "backend_log.h"

namespace quorvex_nxr {

bool parseBinaryMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count, int totalLimit) {
  message->Clear();
  // Comes before the cast to int, which a larger count would not fit.
  if (count > static_cast<std::size_t>(totalLimit)) return false;
  google::protobuf::io::CodedInputStream input(bytes, static_cast<int>(count));
  input.SetTotalBytesLimit(totalLimit);
  input.SetRecursionLimit(kRecursionLimit);
  // Parsing can also stop early at an end-group or zero tag; the second test accepts only a stop
  // at the true end of the input.
  return message->ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

bool parseLargeMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count) {
  const int limit = count >= static_cast<std::size_t>(kStandardTotalLimit) ? kLargeTotalLimit : kStandardTotalLimit;
  return parseBinaryMessage(message, bytes, count, limit);
}

namespace {
// A description's syntax errors are the backend's log lines, not the protocol library's own.
class TextErrors : public google::protobuf::io::ErrorCollector {
 public:
  // The tokenizer counts lines and columns from zero, so one is added for the reader.
  void AddError(int line, google::protobuf::io::ColumnNumber column, const std::string& message) override {
    backendLog(4, "Error parsing the text description: %d:%d: %s\n", line + 1, column + 1, message.c_str());
  }
  void AddWarning(int line, google::protobuf::io::ColumnNumber column, const std::string& message) override {
    backendLog(3, "Text description: %d:%d: %s\n", line + 1, column + 1, message.c_str());
  }
};
}  // namespace

bool parseTextMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count) {
  message->Clear();
  if (count > static_cast<std::size_t>(kLargeTotalLimit)) return false;
  google::protobuf::io::ArrayInputStream input(bytes, static_cast<int>(count));
  google::protobuf::TextFormat::Parser parser;
  parser.SetRecursionLimit(kRecursionLimit);
  // The parser keeps only a pointer to the collector, which must live until Merge returns.
  TextErrors errors;
  parser.RecordErrorsTo(&errors);
  // Merge writes fields as it reads them, so a syntax error gives false with the earlier fields
  // already set.
  return parser.Merge(&input, message);
}

}  // namespace quorvex_nxr
