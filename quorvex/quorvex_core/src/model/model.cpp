// The model record: loading from a URI, entries (also through "outer|inner"), meta.json, object id and the
// process-wide registry in the environment's model list.
#include "quorvex_model.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "container.h"
#include "core_internal.h"
#include "qvon.h"

namespace {

using qvc::container::Kind;

// Turns a file, a folder or a block of memory into a reference-counted model record and keeps a
// registry of records by object id. Each new record must yield a valid meta.json through the same
// read_entry that serves later file requests, or it is released again. Two counters decide its
// lifetime: refcount for handles held by callers and registered for entries in the registry; the
// memory goes when both have run out. The environment's mutex guards the registry list, and a
// separate mutex guards the lazily computed id.
constexpr char kFolderScheme[] = "folder://";
constexpr char kMoidScheme[] = "moid://";

// One registration in the environment's model list (the link comes first).
struct ModelEntry {
  quorvex_list_head_t link;
  // Listing takes no refcount; the record's registered counter keeps it alive after the last
  // handle is unloaded.
  quorvex_model_t* model;
};

// Guards the first computation of an oid. It is taken under the environment's mutex when an unload
// logs an error, so code holding it must not lock the environment.
std::mutex g_oid_mutex;

// The argument is the model itself, because the number of bytes to wipe is stored there.
void wipe_and_free(void* argument, void* data) {
  auto* model = static_cast<quorvex_model_t*>(argument);
  if (model && data) OPENSSL_cleanse(data, (size_t)model->size);
  free(data);
}

void free_record(quorvex_model_t* model) {
  // The release function may read the record, as wipe_and_free does, so it runs before the record
  // is freed. Without one, the data stays with whoever supplied it.
  if (model->release) model->release(model->release_arg, model->data);
  free(model);
}

// For a folder model, data holds the path rather than a container. The length is probed first, so
// a buffer that is too small is reported before anything is read.
int read_folder(const quorvex_model_t* model, const char* name, uint8_t** buffer, uint64_t* size) {
  std::string path(static_cast<const char*>(model->data), (size_t)model->size);
  path += "/";
  path += name;
  size_t length = 0;
  int status = load_whole_file(path.c_str(), nullptr, &length);
  if (status != QUORVEX_OK) return status;
  if (!buffer) {
    *size = length;
    return QUORVEX_OK;
  }
  // Without this check load_whole_file would allocate a new block for a small buffer, and a caller
  // such as quorvex_model_get_file would never see it.
  if (*buffer && *size < length) {
    *size = length;
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  // load_whole_file takes this as the capacity on entry; 0 goes with a null target and makes it
  // allocate.
  size_t got = *buffer ? (size_t)*size : 0;
  uint8_t* target = *buffer;
  status = load_whole_file(path.c_str(), &target, &got);
  if (status != QUORVEX_OK) return status;
  *buffer = target;
  *size = got;
  return QUORVEX_OK;
}

int read_plain(const quorvex_model_t* model, const char* name, uint8_t** buffer, uint64_t* size) {
  if (model->is_folder) return read_folder(model, name, buffer, size);
  const auto* data = static_cast<const uint8_t*>(model->data);
  return qvc::container::read_entry(qvc::container::kind_of(data, model->size), data, model->size, name, buffer,
                                    size);
}

// Resolves "outer|inner" by extracting the outer entry to a temporary buffer and reading the inner
// one from there. Plain names go directly to read_plain, and only one level of nesting is
// followed.
int read_entry(const quorvex_model_t* model, const char* name, uint8_t** buffer, uint64_t* size) {
  if (!model->is_folder && qvc::container::kind_of(static_cast<const uint8_t*>(model->data), model->size) ==
                               Kind::none)
    return QUORVEX_E_MALFORMED_FILE;
  if (!name) return QUORVEX_E_INVALID_ARG;
  const char* bar = strchr(name, '|');
  if (!bar) return read_plain(model, name, buffer, size);

  const std::string outer(name, (size_t)(bar - name));
  const char* inner_begin = bar + 1;
  const char* inner_end = strchr(inner_begin, '|');
  // A further bar ends the inner name: "a|b|c" reads b from a and ignores the rest.
  const std::string inner = inner_end ? std::string(inner_begin, (size_t)(inner_end - inner_begin)) : inner_begin;
  uint8_t* nested = nullptr;
  uint64_t nested_size = 0;
  int status = read_plain(model, outer.c_str(), &nested, &nested_size);
  if (status != QUORVEX_OK) return status;
  const Kind kind = qvc::container::kind_of(nested, nested_size);
  // The nested bytes must be a container themselves, even when the outer model is a folder.
  status = kind == Kind::none ? QUORVEX_E_MALFORMED_FILE
                              : qvc::container::read_entry(kind, nested, nested_size, inner.c_str(), buffer, size);
  // The temporary copy is wiped whether or not the inner read succeeded.
  OPENSSL_cleanse(nested, (size_t)nested_size);
  free(nested);
  return status;
}

// The version part must be a number whose integer part lies in 0 to 99.
int version_part(const qvon_t* version, const char* key, uint32_t* out) {
  const qvon_t* part = qvon_get_object_item(version, key);
  if (!qvon_is_number(part)) {
    QVC_LOG(4, "Malformed meta.json!\n");
    return QUORVEX_E_MALFORMED_FILE;
  }
  const double value = qvon_is_int(part) ? (double)qvon_get_int(part) : qvon_get_double(part);
  // The range is checked before the cast, since converting a double that does not fit an int is
  // undefined. The fraction is cut: 2.9 gives 2 and -0.5 gives 0. Written as a negated test, it
  // rejects NaN as well.
  if (!(value > -1.0 && value < 100.0) || (int)value < 0) {
    QVC_LOG(4,
            "Invalid model version!\nVersion should be like major.minor.patch, each part of version should in "
            "range of [0, 99].\n");
    return QUORVEX_E_MALFORMED_FILE;
  }
  *out = (uint32_t)(int)value;
  return QUORVEX_OK;
}

int read_meta_document(quorvex_model_t* model, const qvon_t* doc) {
  // Members are looked up by key, so a document or "version" that is no object has none of them.
  const qvon_t* version = qvon_get_object_item(doc, "version");
  uint32_t parts[3] = {0, 0, 0};
  const char* keys[3] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i)
    if (version_part(version, keys[i], &parts[i]) != QUORVEX_OK) return QUORVEX_E_MALFORMED_FILE;
  // Version 1.4.12 becomes 10412. Parts below 100 cannot run into each other, so versions compare
  // correctly as plain numbers.
  model->version = parts[0] * 10000 + parts[1] * 100 + parts[2];
  const char* type = qvon_get_string(qvon_get_object_item(doc, "model_type"));
  if (!type) {
    QVC_LOG(4, "Malformed meta.json!\n");
    return QUORVEX_E_MALFORMED_FILE;
  }
  // The type is copied, at most 126 characters of it, because read_meta deletes the document right
  // afterwards.
  snprintf(model->model_type, 127, "%s", type);
  return QUORVEX_OK;
}

int read_meta(quorvex_model_t* model) {
  const uint64_t size = quorvex_model_file_size(model, "meta.json");
  // Zero covers a missing entry, an empty one and data that is no container, since
  // quorvex_model_file_size drops the status.
  if (size == 0) {
    QVC_LOG(4, "Can not find a public meta.json!\n");
    return QUORVEX_E_MALFORMED_FILE;
  }
  // The entry is read directly into the string's storage; got tells read_entry the capacity and
  // returns the length.
  std::string text((size_t)size + 1, '\0');
  uint8_t* buffer = reinterpret_cast<uint8_t*>(&text[0]);
  uint64_t got = size;
  if (read_entry(model, "meta.json", &buffer, &got) != QUORVEX_OK) {
    QVC_LOG(4, "Can not find a public meta.json!\n");
    return QUORVEX_E_MALFORMED_FILE;
  }
  text.resize((size_t)got);
  // The document parser of the SDK: a byte-order mark is skipped and text after the object is ignored, as
  // other tools that write containers expect.
  qvon_t* doc = qvon_parse(text.c_str());
  const int status = read_meta_document(model, doc);
  qvon_deep_delete(&doc);
  return status;
}

// The caller must hold the environment's mutex. An id is 64 hex digits, so anything after the 64th
// character of the argument is not compared.
ModelEntry* find_entry(quorvex_env_t* env, const char* oid) {
  for (quorvex_list_head_t* it = env->models.next; it != &env->models; it = it->next) {
    auto* entry = reinterpret_cast<ModelEntry*>(it);
    if (strncmp(entry->model->oid, oid, 64) == 0) return entry;
  }
  return nullptr;
}

// Drops one registration, or with force every one of them, and removes the list entry along with
// the last. With registered at 3, force makes three passes and unlinks on the third.
int unregister(const char* oid, bool force) {
  quorvex_env_t* env = quorvex_env_get();
  if (!env) {
    QVC_LOG(4, "quorvex env not init\n");
    return QUORVEX_E_FAIL;
  }
  if (!oid) return QUORVEX_E_FILE_NOT_FOUND;
  pthread_mutex_lock(&env->mutex);
  ModelEntry* entry = find_entry(env, oid);
  if (!entry) {
    pthread_mutex_unlock(&env->mutex);
    return QUORVEX_E_FILE_NOT_FOUND;
  }
  quorvex_model_t* model = entry->model;
  for (;;) {
    const uint32_t before = quorvex_atomic_get(&model->registered);
    const bool last = before <= 1;
    // Unlinked first: the model may be gone once its last registration is dropped.
    if (last) {
      entry->link.prev->next = entry->link.next;
      entry->link.next->prev = entry->link.prev;
    }
    // The brief reference lets quorvex_model_unload decide whether to free. If callers have
    // dropped all handles, refcount goes 0, 1, 0 and, with registered now 0, the record is freed.
    // If one handle is left it goes 1, 2, 1 and the record stays.
    quorvex_model_t* temporary = quorvex_model_ref(model);
    if (before > 0) quorvex_atomic_dec(&model->registered);
    // This can run the model's release function while the environment's mutex is held, so such a
    // function must not call back into the registry.
    quorvex_model_unload(&temporary);
    if (last) break;
    if (!force) {
      pthread_mutex_unlock(&env->mutex);
      return QUORVEX_OK;
    }
  }
  pthread_mutex_unlock(&env->mutex);
  free(entry);
  return QUORVEX_OK;
}

}  // namespace

extern "C" {

// The data is kept by pointer, not copied, so it must stay valid until release runs. When
// meta.json is rejected, release has already been called on it; a null out or a failed record
// allocation leaves the data with the caller.
int quorvex_model_map_from_memory(void* data, uint64_t size, quorvex_model_release_fn release, void* argument,
                                  quorvex_model_t** out) {
  if (!out) return QUORVEX_E_INVALID_ARG;
  auto* model = static_cast<quorvex_model_t*>(calloc(1, sizeof(quorvex_model_t)));
  if (!model) return QUORVEX_E_OUT_OF_MEMORY;
  model->refcount = 1;
  model->data = data;
  model->size = size;
  model->release = release;
  model->release_arg = argument;
  if (read_meta(model) != QUORVEX_OK) {
    free_record(model);
    return QUORVEX_E_MALFORMED_FILE;
  }
  *out = model;
  return QUORVEX_OK;
}

int quorvex_model_load(const char* uri, quorvex_model_t** out) {
  if (!uri || !out) return QUORVEX_E_INVALID_ARG;
  // The array's size includes its terminator, hence the minus one to compare just the prefix.
  if (strncmp(uri, kFolderScheme, sizeof kFolderScheme - 1) == 0) {
    QVC_LOG(3, "load model folder, only avaliable for debug & testing.\n");
    auto* model = static_cast<quorvex_model_t*>(calloc(1, sizeof(quorvex_model_t)));
    if (!model) return QUORVEX_E_OUT_OF_MEMORY;
    const char* path = uri + sizeof kFolderScheme - 1;
    model->data = strdup(path);
    if (!model->data) {
      free(model);
      return QUORVEX_E_OUT_OF_MEMORY;
    }
    // Size is the length of the path, so the object id of a folder model is a hash of the path and
    // not of the folder's contents.
    model->size = strlen(path);
    model->refcount = 1;
    model->is_folder = 1;
    model->release = wipe_and_free;
    // Set before read_meta, so that a failure there can already wipe the path.
    model->release_arg = model;
    if (read_meta(model) != QUORVEX_OK) {
      free_record(model);
      return QUORVEX_E_MALFORMED_FILE;
    }
    *out = model;
    return QUORVEX_OK;
  }
  if (strncmp(uri, kMoidScheme, sizeof kMoidScheme - 1) == 0) {
    *out = nullptr;
    quorvex_env_t* env = quorvex_env_get();
    if (!env) return QUORVEX_E_FILE_NOT_FOUND;
    pthread_mutex_lock(&env->mutex);
    ModelEntry* entry = find_entry(env, uri + sizeof kMoidScheme - 1);
    // The reference is taken under the mutex; otherwise unregister could free the record between
    // the lookup and the increment.
    if (entry) *out = quorvex_model_ref(entry->model);
    pthread_mutex_unlock(&env->mutex);
    return entry ? QUORVEX_OK : QUORVEX_E_FILE_NOT_FOUND;
  }
  uint8_t* bytes = nullptr;
  size_t size = 0;
  int status = load_whole_file(uri, &bytes, &size);
  if (status != QUORVEX_OK) return status;
  quorvex_model_t* model = nullptr;
  status = quorvex_model_map_from_memory(bytes, size, wipe_and_free, nullptr, &model);
  if (status != QUORVEX_OK) return status;
  // The record's address is known only after the call above, so the argument that wipe_and_free
  // needs is filled in here.
  model->release_arg = model;
  *out = model;
  return QUORVEX_OK;
}

quorvex_model_t* quorvex_model_ref(quorvex_model_t* model) {
  if (model) quorvex_atomic_inc(&model->refcount);
  return model;
}

// Drops one handle and clears the caller's pointer, so the same variable cannot drop it twice. A
// count that is already 0 is an error and leaves the pointer untouched.
int quorvex_model_unload(quorvex_model_t** address) {
  if (!address || !*address) return QUORVEX_E_HANDLE;
  quorvex_model_t* model = *address;
  // A compare-exchange loop so that two threads dropping the last references cannot both see one.
  uint32_t count = quorvex_atomic_get(&model->refcount);
  // A failed exchange reloads count, and the loop tries again. Afterwards count is the value
  // before the decrement, so 1 means this call dropped the last reference.
  while (count > 0 &&
         !__atomic_compare_exchange_n(&model->refcount, &count, count - 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
  if (count == 0) {
    QVC_LOG(3, "Ingore unloading model [%s]: disordered reference count!\n", quorvex_model_oid(model));
    return QUORVEX_E_FAIL;
  }
  *address = nullptr;
  // A registered record outlives its last handle; unregister frees it later.
  if (count == 1 && quorvex_atomic_get(&model->registered) < 1) free_record(model);
  return QUORVEX_OK;
}

uint64_t quorvex_model_file_size(quorvex_model_t* model, const char* name) {
  if (!model) return 0;
  uint64_t size = 0;
  // The status is ignored on purpose: a size query on an archive returns an error status even
  // though size has been set. Real failures leave size at 0.
  read_entry(model, name, nullptr, &size);
  return size;
}

int quorvex_model_get_file(quorvex_model_t* model, const char* name, void* buffer, uint64_t* size) {
  if (!model || !name || !buffer || !size) return QUORVEX_E_INVALID_ARG;
  uint8_t* target = static_cast<uint8_t*>(buffer);
  // The target is non-null, so the bytes go into the caller's memory and the local pointer needs
  // no handing back. If the buffer is too small, *size receives the length needed.
  return read_entry(model, name, &target, size);
}

int quorvex_model_run_cb_with_file(quorvex_model_t* model, const char* name, void* /*unused*/,
                                   quorvex_model_file_cb cb, void* user) {
  if (!model || !name || !cb) return QUORVEX_E_INVALID_ARG;
  uint8_t* buffer = nullptr;
  uint64_t size = 0;
  const int status = read_entry(model, name, &buffer, &size);
  if (status != QUORVEX_OK) return status;
  // The bytes are valid only during the callback, since they are wiped and freed right after it.
  // Its result is returned unchanged.
  const int result = cb(user, buffer, size);
  OPENSSL_cleanse(buffer, (size_t)size);
  free(buffer);
  return result;
}

// The value for a null model lies far above 999999, the highest version that meta.json can
// produce.
uint32_t quorvex_model_version(const quorvex_model_t* model) { return model ? model->version : 0xFFFFFFFFu; }

const char* quorvex_model_type(const quorvex_model_t* model) { return model ? model->model_type : nullptr; }

const char* quorvex_model_oid(quorvex_model_t* model) {
  if (!model) return nullptr;
  std::lock_guard<std::mutex> lock(g_oid_mutex);
  // An empty string means not yet computed. If hashing fails the id stays empty, so a later call
  // tries again.
  if (model->oid[0] == 0) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(model->data, (size_t)model->size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
      return model->oid;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < 32; ++i) {
      // Each digest byte becomes two digits, high half first: 0xAB is written as "ab".
      model->oid[2 * i] = kHex[digest[i] >> 4];
      model->oid[2 * i + 1] = kHex[digest[i] & 15];
    }
    model->oid[64] = 0;
  }
  return model->oid;
}

const char* quorvex_model_register(quorvex_model_t* model) {
  quorvex_env_t* env = quorvex_env_get();
  if (!env) {
    QVC_LOG(4, "quorvex env not init\n");
    return nullptr;
  }
  if (!model) return nullptr;
  // Computed before the record is listed, because find_entry compares stored ids and never
  // calculates them.
  const char* oid = quorvex_model_oid(model);
  pthread_mutex_lock(&env->mutex);
  if (ModelEntry* entry = find_entry(env, oid)) {
    // The registration belongs to the listed record, so that unregistering by this id releases it again.
    quorvex_atomic_inc(&entry->model->registered);
    pthread_mutex_unlock(&env->mutex);
    // This id is stored in the record passed in, not in the listed one, so the pointer lasts as
    // long as the caller's record.
    return oid;
  }
  auto* entry = static_cast<ModelEntry*>(calloc(1, sizeof(ModelEntry)));
  if (!entry) {
    pthread_mutex_unlock(&env->mutex);
    return nullptr;
  }
  quorvex_atomic_inc(&model->registered);
  entry->model = model;
  // Appended at the tail, which makes models.prev the newest entry.
  entry->link.next = &env->models;
  entry->link.prev = env->models.prev;
  env->models.prev->next = &entry->link;
  env->models.prev = &entry->link;
  pthread_mutex_unlock(&env->mutex);
  return oid;
}

int quorvex_model_unregister(const char* oid) { return unregister(oid, false); }

int quorvex_model_force_unregister(const char* oid) { return unregister(oid, true); }

void quorvex_model_unregister_all(void) {
  quorvex_env_t* env = quorvex_env_get();
  if (!env) return;
  for (;;) {
    char oid[65];
    pthread_mutex_lock(&env->mutex);
    const bool empty = env->models.prev == &env->models;
    // The id is copied out because the forced unregister may free the record that holds it.
    if (!empty) memcpy(oid, reinterpret_cast<ModelEntry*>(env->models.prev)->model->oid, sizeof oid);
    // Released first, since unregister locks the same mutex itself.
    pthread_mutex_unlock(&env->mutex);
    if (empty) return;
    unregister(oid, true);
  }
}

}  // extern "C"
