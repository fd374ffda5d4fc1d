// vistra_mdb: 8-bit features under integer ids in the block store, searched by the "comparator" annotator
// plug-in, which scans the stored blocks directly.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "analysis_helpers.h"
#include "feature_search.h"
#include "quant_store.h"
#include "quorvex_annotator.h"
#include "quorvex_log.h"
#include "quorvex_nn.h"
#include "quorvex_plugin.h"
#include "quorvex_tensor.h"
#include "sdk_init.h"
#include "vistra.h"

// Stores quantised feature vectors in blocks and finds the nearest ones by handing those blocks to
// an annotator. The index maps ids to slots and the store holds the bytes, so both must change
// together. Slots stay dense: the last slot number plus one equals the count, which removal
// preserves by moving the last element into the hole. A search quantises the queries, sends them
// with the used blocks in one request, and turns the returned positions back into ids. Creation
// settles the dimension before it builds the store, which is sized by it.
struct vistra_mdb {
  vistra::IdIndex index;
  std::unique_ptr<vistra::BlockStore> store;
  quorvex_annotator_t* annotator = nullptr;
  int32_t dimension = 0;
  int32_t block_size = 0;
  int32_t max_blocks = 0;
  std::string device;
  std::string model_path;
  // Filled only when a feature model is configured; has_remap tells whether it may be used.
  Quorvex::DB::remap_score_t remap;
  // This and device_id are set only for the "dsp" device, where creation requires both.
  std::string cmp_model;
  int32_t device_id = -1;

  // The destructor body runs before the members are destroyed, so the annotator is closed while
  // the store and its blocks still exist.
  ~vistra_mdb() {
    if (annotator) quorvex_annotator_close(&annotator);
  }
};

namespace {

constexpr uint8_t kBufferExt = 2;  // the SDK buffer extension type

#define MDB_LOG(...)                                                           \
  do {                                                                         \
    quorvex_log_meta_t meta_;                                                  \
    quorvex_log(quorvex_log_meta_make(&meta_, QUORVEX_LOG_ERROR, "vistra", __LINE__), __VA_ARGS__); \
  } while (0)

// The object must be a JSON object, since FindMember requires one; callers test IsObject first.
// The returned pointer refers into the document and is valid only as long as the document is.
const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The element count of the network's "feat" output, or -1.
int32_t probe_dimension(const std::string& path, const std::string& extra_cfg) {
  // The network below is created from this model's raw pointer, so the reference is held until
  // after the network has been destroyed.
  vistra::SharedModel model = vistra::model_load_shared(path.c_str());
  if (!model) return -1;
  const std::string text = vistra::model_read_file(model, "parameters.json");
  if (text.empty()) {
    MDB_LOG("Malformed model, can not find meta.json!\n");
    return -1;
  }
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (doc.HasParseError() || !doc.IsObject()) {
    MDB_LOG("Model config parse failed!\n");
    return -1;
  }
  const rapidjson::Value* files = member(doc, "model_files");
  const rapidjson::Value* entry = files && files->IsObject() ? member(*files, "feature") : nullptr;
  if (!entry || !entry->IsObject()) {
    MDB_LOG("Model config %s key is not exist!\n", "feature");
    return -1;
  }
  const rapidjson::Value* net = member(*entry, "net");
  const rapidjson::Value* backend = member(*entry, "backend");
  const rapidjson::Value* batch = member(*entry, "max_batch_size");
  int64_t max_batch = batch && batch->IsInt64() ? batch->GetInt64() : 0;
  // Reads one section as a map from alias to tensor name. A missing section gives an empty map, an
  // empty alias is logged and skipped, and a value that is not a string is skipped silently.
  auto aliases = [&](const char* key) {
    std::map<std::string, std::string> out;
    const rapidjson::Value* o = member(*entry, key);
    if (!o || !o->IsObject()) return out;
    for (auto it = o->MemberBegin(); it != o->MemberEnd(); ++it) {
      if (it->name.GetStringLength() == 0) {
        MDB_LOG("Empty tensor name key: %s !\n", key);
        continue;
      }
      if (it->value.IsString()) out[it->name.GetString()] = it->value.GetString();
    }
    return out;
  };
  const auto outputs = aliases("output");
  const auto marked = aliases("marked_output");
  aliases("input");
  if (!net || !net->IsString() || !backend || !backend->IsString()) {
    MDB_LOG("Malfromed model file, net and backend not set!\n");
    return -1;
  }
  std::string extra = extra_cfg;
  // The model's own batch limit is used only when the caller gave no settings: a limit of 8 yields
  // {"max_batch_size": 8}. Caller settings replace it entirely, without merging.
  if ((extra.empty() || extra == "{}") && max_batch != 0)
    extra = "{\"max_batch_size\": " + std::to_string(max_batch) + "}";
  quorvex_nn_t* nn = quorvex_nn_create(backend->GetString(), model.get(), net->GetString(),
                                       extra.empty() ? nullptr : extra.c_str());
  if (!nn) {
    MDB_LOG("Create model failed!\n");
    return -1;
  }
  // Marked outputs are added before the network is prepared, because "feat" may be found only
  // among them and is looked up as a tensor afterwards.
  for (const auto& m : marked) quorvex_nn_extend_output(nn, m.second.c_str());
  int32_t dimension = -1;
  if (quorvex_nn_prepare(nn) == 0) {
    std::string feat;
    // A regular output named "feat" takes precedence over a marked one.
    if (outputs.count("feat")) feat = outputs.at("feat");
    else if (marked.count("feat")) feat = marked.at("feat");
    quorvex_tensor_t* tensor = nullptr;
    if (!feat.empty() && quorvex_nn_get_tensor(nn, feat.c_str(), &tensor) == 0 && tensor) {
      uint64_t n = quorvex_tensor_count(&tensor->shape);
      // The element count must be a positive multiple of 128 that fits an int32: 512 is accepted,
      // while 500 leaves the dimension at -1 and creation fails.
      if (n > 0 && n % 128 == 0 && n <= uint64_t(INT32_MAX)) dimension = int32_t(n);
    }
  }
  quorvex_nn_destroy(&nn);
  return dimension;
}

// Builds the annotator's settings: {"device":"cpu"} for the CPU, with "id" and "model" added for
// "dsp". The writer takes care of escaping in the configured strings.
std::string annotator_config(const vistra_mdb& db) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartObject();
  w.Key("device");
  w.String(db.device.c_str());
  if (db.device == "dsp") {
    w.Key("id");
    w.Int(db.device_id);
    w.Key("model");
    w.String(db.cmp_model.c_str());
  }
  w.EndObject();
  return out.GetString();
}

// Add, replace and search all pass features through this test before quantising, so the quantiser
// can read and write exactly the store's dimension.
bool feature_fits(const vistra_mdb* db, const vistra_feature_t* f) {
  return f && f->data && f->dimension > 0 && f->dimension == db->dimension && vistra::feature_unit_length(f);
}

// A non-empty path implies a loaded remap, because creation fails when the remap of a given model
// cannot be read.
bool has_remap(const vistra_mdb& db) {
  return !db.model_path.empty();
}

}  // namespace

extern "C" {

int32_t vistra_mdb_create(const char* config, vistra_mdb_t** handle) {
  if (!config || !handle) return -1;
  if (int rc = vistra::sdk_init()) return rc;
  rapidjson::Document doc;
  doc.Parse(config);
  if (doc.HasParseError() || !doc.IsObject()) return -1;
  const rapidjson::Value* block = member(doc, "block_size");
  const rapidjson::Value* blocks = member(doc, "max_block_num");
  const rapidjson::Value* device = member(doc, "device");
  if (!block || !block->IsInt() || block->GetInt() < 1 || !blocks || !blocks->IsInt() || blocks->GetInt() < 1 ||
      !device || !device->IsString())
    return -1;
  // The unique_ptr frees a partly built database on each early return below; the caller's pointer
  // is written only on success.
  std::unique_ptr<vistra_mdb> db(new vistra_mdb);
  db->block_size = block->GetInt();
  db->max_blocks = blocks->GetInt();
  db->device = device->GetString();
  const rapidjson::Value* model = member(doc, "feature_model");
  if (!model || !model->IsString()) fprintf(stderr, "Not entered feature model, you will get raw score.\n");
  std::string plugin = "comparator.qvp";
  // The path is joined as plain text, so it must end with a separator: "plugins/" gives
  // "plugins/comparator.qvp".
  if (const rapidjson::Value* p = member(doc, "plugin_path"))
    if (p->IsString()) plugin = std::string(p->GetString()) + plugin;
  if (db->device == "dsp") {
    const rapidjson::Value* cmp = member(doc, "cmp_model");
    const rapidjson::Value* id = member(doc, "id");
    if (!cmp || !cmp->IsString() || !id || !id->IsInt()) return -1;
    db->cmp_model = cmp->GetString();
    db->device_id = id->GetInt();
  }
  const rapidjson::Value* dim = member(doc, "dim");
  // A "dim" that is not an integer counts as absent, so the dimension is then probed from the
  // feature model. With a valid "dim" the model supplies only its score remap.
  bool has_dim = dim && dim->IsInt();
  if (has_dim && dim->GetInt() < 1) return -1;
  int32_t probed = -1;
  if (model && model->IsString()) {
    db->model_path = model->GetString();
    if (vistra::load_score_remap(db->model_path.c_str(), &db->remap) != 0) {
      fprintf(stderr, "feature model : %s get remap failed.\n", db->model_path.c_str());
      return -1;
    }
    if (!has_dim) {
      const rapidjson::Value* extra = member(doc, "extra_cfg");
      probed = probe_dimension(db->model_path, extra && extra->IsString() ? extra->GetString() : "");
      if (probed < 0) {
        fprintf(stderr, "feature model : %s format error.\n", db->model_path.c_str());
        return -1;
      }
    }
  }
  if (has_dim) {
    // A given "dim" beside a feature model is taken as it stands.
    db->dimension = dim->GetInt();
    // Without a feature model the dimension must be a multiple of 128: 256 passes and 300 is
    // refused.
    if (db->model_path.empty() && db->dimension % 128 != 0) return -1;
  } else if (!db->model_path.empty()) {
    db->dimension = probed;
    if (db->dimension % 128 != 0) return -1;
  } else {
    fprintf(stderr, "dim or feature_model must be specified one\n");
    return -1;
  }
  // Other device names are refused here, before the plug-in is loaded or an annotator opened.
  if (db->device != "cpu" && db->device != "dsp") return -1;
  // The plug-in supplies the "comparator" annotator, so it is loaded before the open that asks for
  // it by name. The null test after the open decides whether creation goes on.
  quorvex_plugin_load(plugin.c_str(), nullptr);
  db->annotator = quorvex_annotator_open("comparator", annotator_config(*db).c_str());
  if (!db->annotator) return -4;
  db->store.reset(new vistra::BlockStore(db->dimension, db->block_size));
  if (db->store->block_size() == 0) return -4;
  *handle = db.release();
  return 0;
}

int32_t vistra_mdb_destroy(vistra_mdb_t* handle) {
  if (!handle) return -1;
  delete handle;
  return 0;
}

int32_t vistra_mdb_add(vistra_mdb_t* handle, int32_t id, const vistra_feature_t* feature) {
  if (!handle || id < 0 || !feature_fits(handle, feature)) return -1;
  int32_t count = handle->index.count();
  // The capacity is computed in 64 bits because the product of two int32 settings can overflow:
  // 100000 blocks of 100000 entries make 10000000000. A full database has its own code, -1000.
  if (int64_t(count) >= int64_t(handle->block_size) * handle->max_blocks) return -1000;
  // An id that is already stored is refused; changing its feature goes through vistra_mdb_replace.
  if (handle->index.lookup(id) >= 0) return -1;
  auto slot = handle->store->allocate();
  if (slot.first < 0) return -4;
  // The feature is quantised straight into the new slot. That slot is the last one, so on failure
  // release_last takes back exactly this allocation and the store again matches the index.
  if (int rc = vistra::quantise(feature->data, feature->dimension, slot.second)) {
    handle->store->release_last();
    return rc;
  }
  if (!handle->index.add(id, slot.first)) {
    handle->store->release_last();
    return -4;
  }
  return 0;
}

int32_t vistra_mdb_replace(vistra_mdb_t* handle, int32_t id, const vistra_feature_t* feature) {
  if (!handle || id < 0 || !feature_fits(handle, feature)) return -1;
  int32_t slot = handle->index.lookup(id);
  if (slot < 0) return -1;
  // The element is overwritten in place, so the id keeps its slot and the index needs no change.
  int8_t* e = handle->store->element(slot);
  if (!e) return -4;
  return vistra::quantise(feature->data, feature->dimension, e);
}

int32_t vistra_mdb_remove(vistra_mdb_t* handle, int32_t id) {
  if (!handle || id < 0) return -1;
  int32_t slot = handle->index.lookup(id);
  if (slot < 0) return -1;
  int8_t* e = handle->store->element(slot);
  auto last = handle->store->last();
  if (!e || last.first < 0) return -4;
  // Fills the hole with the last element before the last slot is dropped. With ids 7, 8 and 9 in
  // slots 0, 1 and 2, removing 7 copies slot 2 over slot 0, and the index must then place 9 in
  // slot 0. When the removed element is itself the last, there is nothing to move and the copy
  // onto itself is avoided.
  if (slot != last.first) memcpy(e, last.second, size_t(handle->dimension));
  if (!handle->store->release_last() || !handle->index.remove(id)) return -4;
  return 0;
}

int32_t vistra_mdb_query(vistra_mdb_t* handle, int32_t id, vistra_feature_t** feature) {
  if (!handle || id < 0 || !feature) return -1;
  int32_t slot = handle->index.lookup(id);
  if (slot < 0) return -1;
  const int8_t* e = handle->store->element(slot);
  if (!e) return -4;
  std::vector<float> values(size_t(handle->dimension));
  // Maps the stored bytes to floats in steps of 1/128: 64 becomes 0.5 and -128 becomes -1. The
  // caller gets the stored precision, not the floats that were added.
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(e[i]) * (1.0f / 128.0f);
  vistra_feature_t* out = vistra::feature_record(values.data(), handle->dimension);
  if (!out) return -4;
  *feature = out;
  return 0;
}

int32_t vistra_mdb_size(vistra_mdb_t* handle, int32_t* count) {
  if (!handle || !count) return -1;
  int32_t n = handle->index.count();
  // Checks that index and store agree: three ids need a last slot of 2, and an empty database
  // needs a last slot of -1. Disagreement is reported as -4 instead of a count.
  if (n < 0 || n != handle->store->last().first + 1) return -4;
  *count = n;
  return 0;
}

int32_t vistra_mdb_search(vistra_mdb_t* handle, const vistra_feature_t* queries, int32_t query_count, int32_t k,
                          float** scores, int32_t** ids) {
  size_t entries = 0;
  if (!handle || !queries || !scores || !ids || !vistra::result_entries(query_count, k, &entries)) return -1;
  for (int32_t q = 0; q < query_count; ++q)
    if (!feature_fits(handle, &queries[q])) return -1;
  int32_t stored = handle->index.count();
  // Asking for more neighbours than there are entries is refused, since each query must yield k
  // results: k = 5 with 3 entries returns -1.
  if (stored < k) return -1;
  size_t bytes = 0;
  // One byte per component: 4 queries of dimension 512 need 2048 bytes.
  if (__builtin_mul_overflow(size_t(query_count), size_t(handle->dimension), &bytes)) return -1;
  int type = quorvex_device_get_type();
  // Host memory is used when no device type is reported, that is, when the type is negative.
  quorvex_buffer_t* input = quorvex_buffer_alloc(bytes, type < 0 ? QUORVEX_MEM_HOST : uint32_t(type));
  auto* qdata = static_cast<int8_t*>(quorvex_buffer_raw_pointer(input));
  if (!qdata) {
    quorvex_buffer_free(&input);
    return -4;
  }
  // The queries are packed back to back: at dimension 512, query 2 begins at byte 1024.
  for (int32_t q = 0; q < query_count; ++q)
    vistra::quantise(queries[q].data, handle->dimension, qdata + size_t(q) * size_t(handle->dimension));
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "input_features", qvon_create_ext_object(kBufferExt, input));
  quorvex_buffer_free(&input);  // the request holds its own reference
  qvon_add_item_to_object(request, "input_count", qvon_create_int(query_count));
  qvon_add_item_to_object(request, "k", qvon_create_int(k));
  qvon_add_item_to_object(request, "dim", qvon_create_int(handle->dimension));
  qvon_t* accessors = qvon_create_array();
  qvon_t* counts = qvon_create_array();
  for (int32_t i = 0; i < handle->store->block_count(); ++i) {
    int32_t used = handle->store->block_used(i);
    // An empty block is left out of both arrays, so the count at position i still belongs to the
    // buffer at position i.
    if (used <= 0) continue;
    qvon_add_item_to_array(accessors, qvon_create_ext_object(kBufferExt, handle->store->block_buffer(i)));
    qvon_add_item_to_array(counts, qvon_create_int(used));
  }
  qvon_add_item_to_object(request, "accessors", accessors);
  qvon_add_item_to_object(request, "accessors_count", counts);
  // Without an id the framework treats the request as a notification and drops the answer.
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_t* response = nullptr;
  int32_t rc = quorvex_annotator_process(handle->annotator, request, &response);
  // The request is finished with here, but score and pos below point into the response, which must
  // stay alive until the results have been copied out.
  qvon_deep_delete(&request);
  // Every one of the q x k entries must be there and be a number.
  const qvon_t* score = qvon_get_object_item(response, "score");
  const qvon_t* pos = qvon_get_object_item(response, "pos");
  bool ok = rc == 0 && qvon_is_array(score) && qvon_is_array(pos) && qvon_array_size(score) == query_count &&
            qvon_array_size(pos) == query_count;
  for (int32_t q = 0; q < query_count && ok; ++q) {
    const qvon_t* s = qvon_get_array_item(score, q);
    const qvon_t* p = qvon_get_array_item(pos, q);
    // Rows longer than k are accepted and their surplus is ignored; a shorter row fails the
    // search.
    ok = qvon_is_array(s) && qvon_is_array(p) && qvon_array_size(s) >= k && qvon_array_size(p) >= k;
    for (int32_t j = 0; j < k && ok; ++j)
      ok = qvon_is_number(qvon_get_array_item(s, j)) && qvon_is_number(qvon_get_array_item(p, j));
  }
  // A bad answer leaves both pointers null, so it shares one exit with a failed allocation.
  // Freeing a null pointer there does nothing.
  auto* out_scores = ok ? static_cast<float*>(calloc(entries, sizeof(float))) : nullptr;
  auto* out_ids = ok ? static_cast<int32_t*>(calloc(entries, sizeof(int32_t))) : nullptr;
  if (!out_scores || !out_ids) {
    free(out_scores);
    free(out_ids);
    qvon_deep_delete(&response);
    return -4;
  }
  int32_t status = 0;
  for (int32_t q = 0; q < query_count; ++q) {
    const qvon_t* s = qvon_get_array_item(score, q);
    const qvon_t* p = qvon_get_array_item(pos, q);
    for (int32_t j = 0; j < k; ++j) {
      // Results lie row by row, one row per query: with k = 5, query 1 and rank 2 land at entry 7.
      size_t e = size_t(q) * size_t(k) + size_t(j);
      int64_t slot = qvon_get_int(qvon_get_array_item(p, j));
      // The range is tested on the 64-bit value before it is narrowed, so an out-of-range position
      // becomes id -1 instead of wrapping to some valid slot.
      out_ids[e] = slot < 0 || slot > INT32_MAX ? -1 : handle->index.id_at(int32_t(slot));
      float raw = float(qvon_get_double(qvon_get_array_item(s, j)));
      out_scores[e] = raw;
      if (has_remap(*handle)) {
        float mapped = 0.0f;
        const int32_t rc = vistra::normalize_score(handle->remap, raw, &mapped);
        out_scores[e] = rc == 0 ? mapped : 0.0f;
        // The first remap error is kept and returned after the loop, where both arrays are freed.
        if (status == 0) status = rc;
      }
    }
  }
  qvon_deep_delete(&response);
  // Any score that could not be remapped fails the search, and a failed search hands out nothing.
  if (status != 0) {
    free(out_scores);
    free(out_ids);
    return status;
  }
  *scores = out_scores;
  *ids = out_ids;
  return 0;
}

}  // extern "C"
