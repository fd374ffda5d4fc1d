#include "message_parsing.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

namespace quorvex_nxr {

bool parseBinaryMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count, int totalLimit) {
  message->Clear();
  if (count > static_cast<std::size_t>(totalLimit)) return false;
  google::protobuf::io::CodedInputStream input(bytes, static_cast<int>(count));
  input.SetTotalBytesLimit(totalLimit);
  input.SetRecursionLimit(kRecursionLimit);
  return message->ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

bool parseLargeMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count) {
  const int limit = count >= static_cast<std::size_t>(kStandardTotalLimit) ? kLargeTotalLimit : kStandardTotalLimit;
  return parseBinaryMessage(message, bytes, count, limit);
}

bool parseTextMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count) {
  message->Clear();
  if (count > static_cast<std::size_t>(kLargeTotalLimit)) return false;
  google::protobuf::io::ArrayInputStream input(bytes, static_cast<int>(count));
  google::protobuf::TextFormat::Parser parser;
  parser.SetRecursionLimit(kRecursionLimit);
  return parser.Merge(&input, message);
}

}  // namespace quorvex_nxr
