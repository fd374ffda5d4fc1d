// The plug-in loader: "<name>.qvp" libraries registered in the environment's plug-in list, kept loaded
// until the environment ends.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "core_internal.h"

using qvc::g_env;
using qvc::PluginEntry;

namespace {

// Keeps the plug-ins in a circular list inside g_env, guarded by g_env->mutex, where an entry ties
// a descriptor to its library handle and the instance its install function made. Loading opens the
// library, asks it for its name, calls the register function named after it and passes the
// descriptor to register_plugin; built-ins take the same path with a null library. Lookups walk
// the list by name, and unloading unlinks the entry before tearing it down. The environment must
// exist before anything can be registered.
std::string last_dl_error() {
  const char* e = dlerror();
  std::string text = e ? e : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A bare file name is looked for beside the program first, then through the system's library search
// (which never looks in the working directory unless the library path says so).
void* open_library(const char* path) {
  if (!strchr(path, '/')) {
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      char* slash = strrchr(exe, '/');
      if (slash) {
        // The length includes the slash: for /opt/app/bin/run the slash is at index 12, so 13
        // characters are copied and path is added after /opt/app/bin/.
        std::string beside = std::string(exe, slash - exe + 1) + path;
        if (access(beside.c_str(), F_OK) == 0) {
          // RTLD_LOCAL keeps the __plugin_name symbols of different plug-ins apart. A failure here
          // falls through to the system search, whose error is then the one reported.
          void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
          if (h) return h;
        }
      }
    }
  }
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// Call with the mutex held. Reaching the list head again means not found, and the cast needs link
// to be the first member of PluginEntry.
PluginEntry* find_locked(const char* name) {
  for (quorvex_list_head_t* it = g_env->plugins.next; it != &g_env->plugins; it = it->next) {
    auto* e = reinterpret_cast<PluginEntry*>(it);
    if (strcmp(e->plugin->name, name) == 0) return e;
  }
  return nullptr;
}

int register_plugin(const quorvex_plugin_t* plugin, void* library) {
  if (!g_env) {
    QVC_LOG(4, "quorvex env not init\n");
    return QUORVEX_E_FAIL;
  }
  // Held from the duplicate check to the insertion so that two threads cannot both add one name;
  // install runs under it too.
  pthread_mutex_lock(&g_env->mutex);
  if (find_locked(plugin->name)) {
    QVC_LOG(3, "Load [%s] ingored, since it already exist!\n", plugin->name);
    pthread_mutex_unlock(&g_env->mutex);
    return QUORVEX_E_PLUGIN_EXISTS;
  }
  void* instance = nullptr;
  if (plugin->install) {
    instance = plugin->install(g_env);
    // Null from install means failure, so a plug-in without state must still return something
    // non-null. One without an install function is kept with a null instance.
    if (!instance) {
      QVC_LOG(4, "Load [%s] failed! [Install error]!\n", plugin->name);
      pthread_mutex_unlock(&g_env->mutex);
      return QUORVEX_E_FAIL;
    }
  }
  auto* e = static_cast<PluginEntry*>(calloc(1, sizeof(PluginEntry)));
  if (!e) {
    if (plugin->uninstall) plugin->uninstall(instance);
    pthread_mutex_unlock(&g_env->mutex);
    return QUORVEX_E_OUT_OF_MEMORY;
  }
  e->library = library;
  e->instance = instance;
  e->plugin = plugin;
  // Append at the tail. The old tail is reached through plugins.prev, so that pointer is changed
  // last.
  e->link.prev = g_env->plugins.prev;
  e->link.next = &g_env->plugins;
  g_env->plugins.prev->next = &e->link;
  g_env->plugins.prev = &e->link;
  QVC_LOG(2, "Load plug-in [%s] OK!\n", plugin->name);
  pthread_mutex_unlock(&g_env->mutex);
  return QUORVEX_OK;
}

}  // namespace

extern "C" {

const quorvex_plugin_t* quorvex_plugin_load(const char* path, const char* /*arg*/) {
  if (!path) return nullptr;
  dlerror();
  void* library = open_library(path);
  if (!library) {
    QVC_LOG(3, "[%s]: %s\n", path, last_dl_error().c_str());
    return nullptr;
  }
  const quorvex_plugin_t* plugin = nullptr;
  auto name_fn = reinterpret_cast<const char* (*)()>(dlsym(library, "__plugin_name"));
  const char* name = name_fn ? name_fn() : nullptr;
  if (name) {
    char symbol[160];
    // The prefix takes 16 of the 160 bytes and the terminator one, so names of up to 143
    // characters fit uncut.
    snprintf(symbol, sizeof symbol, "register_plugin_%s", name);
    auto reg = reinterpret_cast<const quorvex_plugin_t* (*)()>(dlsym(library, symbol));
    if (reg) plugin = reg();
  }
  if (!plugin) {
    QVC_LOG(3, "[%s]: %s\n", path, last_dl_error().c_str());
    dlclose(library);
    return nullptr;
  }
  const int status = register_plugin(plugin, library);
  if (status == QUORVEX_OK) return plugin;
  if (status == QUORVEX_E_PLUGIN_EXISTS) {
    // The registered descriptor must be looked up before the new library (and its copy of the name) goes.
    const quorvex_plugin_t* existing = quorvex_plugin_find(plugin->name, nullptr);
    dlclose(library);
    return existing;
  }
  dlclose(library);
  return nullptr;
}

int quorvex_plugin_setup_builtin(const quorvex_plugin_t* plugin, const char* /*arg*/) {
  if (!plugin) return QUORVEX_E_INVALID_ARG;
  return register_plugin(plugin, nullptr);
}

const quorvex_plugin_t* quorvex_plugin_find(const char* name, void** instance) {
  if (!g_env) {
    QVC_LOG(4, "quorvex env not init\n");
    return nullptr;
  }
  if (!name) return nullptr;
  pthread_mutex_lock(&g_env->mutex);
  PluginEntry* e = find_locked(name);
  if (e && instance) *instance = e->instance;
  pthread_mutex_unlock(&g_env->mutex);
  return e ? e->plugin : nullptr;
}

int quorvex_plugin_exist(const char* name) { return quorvex_plugin_find(name, nullptr) ? 1 : 0; }

const quorvex_plugin_t* quorvex_plugin_find_if_not_exist_try_load(const char* name, void** instance) {
  if (!name) return nullptr;
  const quorvex_plugin_t* p = quorvex_plugin_find(name, instance);
  if (p || !g_env) return p;
  char file[131];
  // A name may have 126 characters: with .qvp that makes 130, plus the terminator. A negative
  // result turns huge in the cast and is refused too.
  if ((size_t)snprintf(file, sizeof file, "%s.qvp", name) >= sizeof file) return nullptr;
  quorvex_plugin_load(file, nullptr);
  // Searched again by name because the file may have registered a plug-in called something else,
  // and to fill instance.
  return quorvex_plugin_find(name, instance);
}

const quorvex_plugin_t* quorvex_plugin_get_next(const char* name, void** instance) {
  if (!g_env) {
    QVC_LOG(4, "quorvex env not init\n");
    return nullptr;
  }
  pthread_mutex_lock(&g_env->mutex);
  quorvex_list_head_t* it = nullptr;
  if (!name) {
    it = g_env->plugins.next;
  } else {
    PluginEntry* e = find_locked(name);
    // An unknown name ends the walk just as the last entry does. With A and B loaded, null gives
    // A, A gives B and B gives null.
    it = e ? e->link.next : &g_env->plugins;
  }
  const quorvex_plugin_t* result = nullptr;
  if (it != &g_env->plugins) {
    auto* e = reinterpret_cast<PluginEntry*>(it);
    result = e->plugin;
    if (instance) *instance = e->instance;
  }
  pthread_mutex_unlock(&g_env->mutex);
  return result;
}

uint32_t quorvex_plugin_get_type(const char* name) {
  const quorvex_plugin_t* p = quorvex_plugin_find(name, nullptr);
  return p ? p->type : 0xFFFFFFFFu;
}

const char* quorvex_plugin_version(const char* name) {
  const quorvex_plugin_t* p = quorvex_plugin_find(name, nullptr);
  return (p && p->version) ? p->version() : nullptr;
}

const char* quorvex_plugin_revision(const char* name) {
  const quorvex_plugin_t* p = quorvex_plugin_find(name, nullptr);
  return (p && p->revision) ? p->revision() : nullptr;
}

void quorvex_plugin_unload(const char* name) {
  if (!g_env) {
    QVC_LOG(4, "quorvex env not init\n");
    return;
  }
  if (!name) return;
  pthread_mutex_lock(&g_env->mutex);
  PluginEntry* e = find_locked(name);
  if (e) {
    e->link.prev->next = e->link.next;
    e->link.next->prev = e->link.prev;
    const quorvex_plugin_t* plugin = e->plugin;
    // uninstall and the log lines use code and text that may lie inside the library, so they come
    // before dlclose.
    if (plugin->uninstall) plugin->uninstall(e->instance);
    if (e->library) {
      QVC_LOG(2, "Unload extension plugin [%s] OK!\n", plugin->name);
      dlclose(e->library);
    } else {
      QVC_LOG(2, "Teardown built-in plugin [%s] OK!\n", plugin->name);
    }
    free(e);
  }
  pthread_mutex_unlock(&g_env->mutex);
}

}  // extern "C"
