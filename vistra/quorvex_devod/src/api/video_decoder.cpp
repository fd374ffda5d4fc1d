/*
 * Reads frames from a video by pulling packets from a demuxer plug-in and feeding those of one
 * stream to a decoder plug-in. Init opens the demuxer, picks the video stream from its start-up
 * reply and opens the decoder with a copy of that stream's description. GetFrame then alternates
 * between the two until a frame or an error comes out. They share the annotator map, whose
 * presence means the decoder is open, and the chosen stream index.
 */
#include "api/video_decoder.h"

#include "api/devod_api.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

const char kTracePrefix[] = "[API] CVideoDecoder ";

// The text passes as a C string, so it ends at the first NUL character.
qvon_t* text_item(const std::string& text) { return qvon_create_string(text.c_str()); }

}  // namespace

CVideoDecoder::CVideoDecoder(const std::string& video_name, const std::string& demuxer_lib,
                             const std::string& decoder_lib) {
  Init(video_name, demuxer_lib, decoder_lib);
}

CVideoDecoder::~CVideoDecoder() { Release(); }

// Resetting an empty pointer does nothing, so the destructor may follow an explicit release.
void CVideoDecoder::Release() { annotators_.reset(); }

int CVideoDecoder::Init(const std::string& video_name, const std::string& demuxer_lib,
                        const std::string& decoder_lib) {
  if (annotators_) {
    DEVOD_LOG(QUORVEX_LOG_WARN, "double init!\n");
    Release();
  }
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CVideoDecoder::Init");
  last_error_ = 0;
  annotators_.reset(new std::unordered_map<std::string, Annotator>());

  Qvon::Value demuxer_config(qvon_create_object());
  qvon_add_item_to_object(demuxer_config.c_qvon(), "plugin", qvon_create_string("demuxer"));
  qvon_add_item_to_object(demuxer_config.c_qvon(), "plugin_lib", text_item(demuxer_lib));
  qvon_add_item_to_object(demuxer_config.c_qvon(), "filename", text_item(video_name));
  Annotator& demuxer = (*annotators_)["demuxer"] = open_model_annotator(demuxer_config.Ref());
  if (!demuxer.IsValid()) {
    last_error_ = -1;
    // This destroys the map and the entry that demuxer refers to, so demuxer must not be used
    // afterwards.
    Release();
    DEVOD_LOG_FAILED("err", last_error_);
    return last_error_;
  }

  // The start-up status is kept in the wrapper; the stream list alone decides.
  Qvon::Value streams = demuxer.StartupReply();
  Qvon::Value decoder_config;
  int index = 0;
  for (const qvon_item_ref& stream : streams.Ref()) {
    // A stream without a type reads as -1 and is skipped. The loop does not stop at a match, so
    // the last one stays: types 0, 1, 0 select index 2.
    if (stream.IsObject() && qvon_get_int_or(stream["type"], -1) == 0) {
      video_stream_ = index;
      decoder_config.reset(qvon_duplicate(stream.item, 1));
    }
    // Entries that do not match are counted too, since GetFrame compares this index with each
    // packet's stream_id.
    ++index;
  }
  // Without a video stream the configuration stays empty, and the decoder cannot open.
  if (decoder_config.IsValid()) {
    qvon_t* plugin = qvon_create_string("decoder");
    // An item that could not be added still belongs to this function and is deleted here.
    if (!qvon_object_add(decoder_config.Ref(), "plugin", plugin, true)) qvon_deep_delete(&plugin);
    qvon_t* lib = text_item(decoder_lib);
    if (!qvon_object_add(decoder_config.Ref(), "plugin_lib", lib, true)) qvon_deep_delete(&lib);
  }
  Annotator decoder = open_model_annotator(decoder_config.Ref());
  if (!decoder.IsValid()) {
    last_error_ = -1;
    Release();
    return last_error_;
  }
  (*annotators_)["decoder"] = decoder;
  return last_error_;
}

Frame CVideoDecoder::GetFrame() {
  if (!annotators_) {
    last_error_ = kDevodInvalid;
    return Frame();
  }
  ApiTrace trace(kTracePrefix, "Quorvex::Diviz::CVideoDecoder::GetFrame");
  Annotator& demuxer = (*annotators_)["demuxer"];
  Annotator& decoder = (*annotators_)["decoder"];
  for (;;) {
    Qvon::Value request(qvon_create_object());
    qvon_add_item_to_object(request.c_qvon(), "id", qvon_create_int(0));
    qvon_add_item_to_object(request.c_qvon(), "command", qvon_create_string("packet"));
    Qvon::Value packet = demuxer.Process(request);
    last_error_ = demuxer.GetLastError();
    if (last_error_ != 0) return Frame();
    // Packets of other streams are dropped. A missing stream_id reads as -1, which no stream index
    // equals.
    if (qvon_get_int64_or(packet.Ref()["stream_id"], -1) != video_stream_) continue;
    Qvon::Value reply = decoder.Process(packet);
    last_error_ = decoder.GetLastError();
    if (last_error_ == 0) return qvon_ref_to_frame(reply.Ref()["image"]);
    // Needing more packets is the one decoder status that continues the loop; the next demuxer
    // status then replaces it in last_error_.
    if (last_error_ != kDecoderNeedsMore) return Frame();
  }
}

}  // namespace Diviz
}  // namespace Quorvex
