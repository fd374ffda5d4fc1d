// Aspect handlers named by QUORVEX_ASPECT / QUORVEX_ASPECT_CFG, and the pointcut notifications they receive.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#define JSMN_STATIC
#include <jsmn.h>

#include "core_internal.h"

namespace {

// A slot is in use exactly when handler is set. The library handle is kept because the handler
// record and its functions live in that library, which must stay open as long as the slot is
// filled.
struct Slot {
  const quorvex_aspect_handler_t* handler;
  void* context;
  void* library;
};

// Filled from index 0 upwards and emptied together, so an empty slot 0 means that no handler is
// installed; teardown and quorvex_pointcut both rely on this.
Slot g_slots[QUORVEX_ASPECT_MAX_HANDLERS];
uint32_t g_process_id = 0;
uint32_t g_install_thread = 0;

// An element with just "aspect" and "config" takes five tokens, so 102 of them and the array fit
// (511). A file needing more makes jsmn_parse return a negative count, and nothing is installed
// from it.
constexpr int kMaxTokens = 512;

// dlerror clears the message as it returns it, so this gives a text once per failure. Line ends
// are cut because the log formats add their own.
std::string last_dl_error() {
  const char* e = dlerror();
  std::string text = e ? e : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Returns the slot index, or -1; each failure after dlopen closes the library again.
int install_one(const char* path, const char* config) {
  if (!path) {
    QVC_LOG(4, "Aspect handler path is NULL!\n");
    return -1;
  }
  dlerror();
  // RTLD_LOCAL keeps the symbols out of later lookups by other libraries, which matters as each
  // handler library exports the same __plugin_name.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    QVC_LOG(3, "[%s]: %s\n", path, last_dl_error().c_str());
    return -1;
  }
  const quorvex_aspect_handler_t* handler = nullptr;
  auto name_fn = reinterpret_cast<const char* (*)()>(dlsym(library, "__plugin_name"));
  const char* name = name_fn ? name_fn() : nullptr;
  if (name) {
    char symbol[160];
    // The library's own name selects its registration function: "trace" leads to
    // register_aspect_handler_trace. The prefix takes 24 characters, so a name of 127 still fits.
    snprintf(symbol, sizeof symbol, "register_aspect_handler_%s", name);
    auto reg = reinterpret_cast<const quorvex_aspect_handler_t* (*)()>(dlsym(library, symbol));
    if (reg) handler = reg();
  }
  if (!handler) {
    QVC_LOG(3, "[%s]: %s\n", path, last_dl_error().c_str());
    dlclose(library);
    return -1;
  }
  int slot = -1;
  for (int i = 0; i < QUORVEX_ASPECT_MAX_HANDLERS; ++i) {
    if (!g_slots[i].handler) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    QVC_LOG(3, "Skip aspact [%s], Too many aspect handler added, %d handler at most!\n", handler->name,
            QUORVEX_ASPECT_MAX_HANDLERS);
    dlclose(library);
    return -1;
  }
  g_slots[slot].handler = handler;
  // A null context is not a failure: it is stored and passed to on_pointcut and teardown like any
  // other.
  g_slots[slot].context = handler->startup ? handler->startup(config) : nullptr;
  g_slots[slot].library = library;
  QVC_LOG(2, "Aspect handler [%s] startup!\n", handler->name);
  return slot;
}

int install_from_list(const char* list) {
  int installed = 0;
  std::string all = list;
  size_t start = 0;
  // The bound includes all.size(), so an empty list or a trailing ';' yields one last empty piece,
  // which is passed over. "a.so;;b.so" gives two installs.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string piece = all.substr(start, end - start);
    if (!piece.empty() && install_one(piece.c_str(), nullptr) >= 0) ++installed;
    start = end + 1;
  }
  return installed;
}

// Copies the raw span; jsmn leaves the quotes out of it but doesn't decode escapes.
std::string token_text(const char* text, const jsmntok_t& t) { return std::string(text + t.start, t.end - t.start); }

// Index of the token after token i and everything it contains.
int skip(const jsmntok_t* tokens, int count, int i) {
  // Counts the tokens still to pass. An object adds two per member: for
  // {"aspect":"a","config":"b"} pending goes from 1 to 4, the four strings bring it to 0, and the
  // result is i + 5.
  int pending = 1;
  while (pending > 0 && i < count) {
    pending += (tokens[i].type == JSMN_OBJECT ? 2 * tokens[i].size : tokens[i].type == JSMN_ARRAY ? tokens[i].size : 0);
    --pending;
    ++i;
  }
  return i;
}

int install_from_file(const char* path) {
  uint8_t* buffer = nullptr;
  size_t size = 0;
  if (load_whole_file(path, &buffer, &size) != 0) return 0;
  const char* text = reinterpret_cast<const char*>(buffer);
  jsmn_parser parser;
  jsmn_init(&parser);
  jsmntok_t tokens[kMaxTokens];
  int count = jsmn_parse(&parser, text, size, tokens, kMaxTokens);
  int installed = 0;
  if (count > 0 && tokens[0].type == JSMN_ARRAY) {
    int i = 1;
    for (int element = 0; element < tokens[0].size && i < count; ++element) {
      const int next = skip(tokens, count, i);
      if (tokens[i].type == JSMN_OBJECT) {
        std::string aspect, config;
        bool has_aspect = false, has_config = false;
        int m = i + 1;
        for (int member = 0; member < tokens[i].size && m + 1 < count; ++member) {
          const jsmntok_t& key = tokens[m];
          const jsmntok_t& value = tokens[m + 1];
          if (key.type == JSMN_STRING && value.type == JSMN_STRING) {
            std::string k = token_text(text, key);
            if (k == "aspect") {
              aspect = token_text(text, value);
              has_aspect = true;
            } else if (k == "config") {
              config = token_text(text, value);
              has_config = true;
            }
          }
          // Steps over the key and then its whole value, so a nested object or array can't be
          // taken for the next key.
          m = skip(tokens, count, m + 1);
        }
        // Both strings must be present, though config may be empty; an element lacking either is
        // passed over without a message.
        if (has_aspect && has_config) {
          if (install_one(aspect.c_str(), config.c_str()) >= 0)
            ++installed;
          else
            QVC_LOG(3, "Setup aspact handler [%s] failed!\n", aspect.c_str());
        }
      }
      i = next;
    }
  }
  free(buffer);
  return installed;
}

}  // namespace

namespace qvc {

// Returns 0 when neither variable is set, as handlers are optional, but QUORVEX_E_FAIL when one is
// set and no handler could be installed.
int aspect_install_from_environment() {
  const char* list = getenv("QUORVEX_ASPECT");
  const char* cfg = getenv("QUORVEX_ASPECT_CFG");
  if (!list && !cfg) return 0;
  QVC_LOG(2, "###################################################\n");
  QVC_LOG(2, "###     Installing Quorvex Aspect Handlers     ###\n");
  QVC_LOG(2, "###################################################\n");
  const int installed = cfg ? install_from_file(cfg) : install_from_list(list);
  if (installed > 0) {
    if (list && cfg)
      QVC_LOG(3, "Both QUORVEX_ASPECT and QUORVEX_ASPECT_CFG environment set, use QUORVEX_ASPECT_CFG [%s]!\n", cfg);
    g_process_id = (uint32_t)getpid();
    g_install_thread = thread_id();
    return 0;
  }
  QVC_LOG(3, "###################################################\n");
  QVC_LOG(3, "###      No Usable Handler, Aspect Disable      ###\n");
  QVC_LOG(3, "###################################################\n");
  return QUORVEX_E_FAIL;
}

void aspect_teardown() {
  if (!g_slots[0].handler) return;
  // Goes backwards so that handlers end in the reverse order of their startup. Each teardown runs
  // before dlclose, which may unmap its code.
  for (int i = QUORVEX_ASPECT_MAX_HANDLERS - 1; i >= 0; --i) {
    Slot& s = g_slots[i];
    if (s.handler && s.handler->teardown) s.handler->teardown(s.context);
    if (s.library) dlclose(s.library);
    s = Slot{};
  }
}

}  // namespace qvc

extern "C" void quorvex_pointcut(uint8_t phase, uint8_t kind, const char* plugin, void* handle, const char* op) {
  if (!g_slots[0].handler) return;
  quorvex_pointcut_event_t event;
  // Zeroing first also ends the strings: strncpy fills at most size - 1 bytes and adds no
  // terminator to a longer text.
  memset(&event, 0, sizeof event);
  if (plugin) strncpy(event.plugin, plugin, sizeof event.plugin - 1);
  if (op) strncpy(event.op, op, sizeof event.op - 1);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  event.time.seconds = now.tv_sec;
  // Rounds down to 100 ns steps: 123456789 becomes 123456700.
  event.time.nanoseconds = (int32_t)(now.tv_nsec / 100 * 100);
  event.handle = handle;
  event.process_id = g_process_id;
  event.install_thread_id = g_install_thread;
  // Read for each event, unlike the process and install thread ids, which were stored once at
  // installation.
  event.thread_id = qvc::thread_id();
  event.phase = phase;
  event.kind = kind;
  // Handlers run in slot order on the calling thread and share one record on this stack, so a
  // handler must copy whatever it wants to keep.
  for (const Slot& s : g_slots) {
    if (s.handler && s.handler->on_pointcut) s.handler->on_pointcut(s.context, &event);
  }
}
