// Model containers made by the standard zip and tar tools, their entries, meta.json rules, object ids and
// the registry.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex_core.h"
#include "quorvex_model.h"

namespace {

// Loads model containers built on the spot with command-line tools and checks entries, versions,
// ids, reference counts and statuses. ModelTest gives each test a temporary folder, helpers that
// fill and pack it, and a log callback that collects messages in g_log, the text the tests search.
// RegistryTest adds a running environment, which registering needs, and models over memory whose
// release is counted. Some tests change bytes of a finished archive to make its size fields lie.
// The shell tools zip, tar and sha256sum must be installed.
std::string g_log;

// Ignores the level and source of a message and keeps its text only; anything beyond 1023
// characters is cut.
int capture(quorvex_log_meta_t, const char* format, va_list args) {
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  g_log += line;
  return 0;
}

// Returns what the command printed. Its exit status is dropped, so a failed zip or tar shows up
// later as a model that does not load. pclose waits for the command, so its files are complete on
// return.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/qvmodelXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    g_log.clear();
    quorvex_log_set_callback(capture, nullptr);
  }
  void TearDown() override {
    quorvex_log_reset_callback();
    run("rm -rf '" + dir_ + "'");
  }

  void write(const std::string& rel, const std::string& text) {
    run("mkdir -p \"$(dirname '" + dir_ + "/" + rel + "')\"");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before an archive command reads it.
    std::ofstream(dir_ + "/" + rel, std::ios::binary) << text;
  }
  // The default version 4.0.2 is read back as 4 * 10000 + 0 * 100 + 2 = 40002.
  static std::string meta(const std::string& version = "{\"major\": 4, \"minor\": 0, \"patch\": 2}") {
    return "{\"version\": " + version + ", \"model_type\": \"detector\"}";
  }
  // Builds the usual content folder "c": meta.json, a 100-byte entry and a nested TAR and ZIP.
  void content() {
    write("c/meta.json", meta());
    write("c/net.bin", std::string(100, 'n'));
    write("c/Weights.dat", "weights");
    // Written outside c so that x.txt gets into the container only through the nested archives.
    write("inner/x.txt", "inner entry");
    run("cd '" + dir_ + "/inner' && tar --format=ustar -cf ../c/inner.tar x.txt && zip -q ../c/inner.zip x.txt");
  }
  std::string zip() {
    run("cd '" + dir_ + "/c' && zip -q -r ../m.zip .");
    return dir_ + "/m.zip";
  }
  std::string tar() {
    // The names are listed because packing "." would store them as ./meta.json, while the tests
    // ask for plain names.
    run("cd '" + dir_ + "/c' && tar --format=ustar -cf ../m.tar meta.json net.bin Weights.dat inner.tar inner.zip");
    return dir_ + "/m.tar";
  }
  // Asks for the size first and then reads exactly that much. Size 0 is what an absent entry
  // reports, so an empty entry would also come back as <missing>.
  static std::string entry(quorvex_model_t* m, const char* name) {
    const uint64_t size = quorvex_model_file_size(m, name);
    std::string out(size, '\0');
    uint64_t got = size;
    if (size == 0 || quorvex_model_get_file(m, name, &out[0], &got) != 0) return "<missing>";
    return out;
  }

  std::string dir_;
};

TEST_F(ModelTest, ArchivesGiveTheirEntriesVersionTypeAndSha256Id) {
  content();
  for (const std::string& path : {zip(), tar()}) {
    SCOPED_TRACE(path);
    quorvex_model_t* m = nullptr;
    ASSERT_EQ(quorvex_model_load(path.c_str(), &m), 0) << g_log;
    EXPECT_EQ(quorvex_model_version(m), 40002u);
    EXPECT_STREQ(quorvex_model_type(m), "detector");
    EXPECT_EQ(entry(m, "Weights.dat"), "weights");
    // The bar separates a nested archive from the entry inside it; what follows a second bar has
    // no effect.
    EXPECT_EQ(entry(m, "inner.tar|x.txt"), "inner entry");
    EXPECT_EQ(entry(m, "inner.zip|x.txt|ignored"), "inner entry");
    EXPECT_EQ(quorvex_model_file_size(m, "absent"), 0u);
    EXPECT_EQ(quorvex_model_file_size(m, "inner.tar|absent"), 0u);
    // The ZIP lookup ignores letter case, the TAR scan does not.
    const bool is_zip = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    EXPECT_EQ(entry(m, "weights.DAT") == "weights", is_zip);

    char small[10];
    uint64_t size = sizeof small;
    // A buffer that is too small gives -3 and sets size to the 100 bytes needed, so a caller can
    // retry.
    EXPECT_EQ(quorvex_model_get_file(m, "net.bin", small, &size), -3);
    EXPECT_EQ(size, 100u);

    std::string seen;
    auto cb = [](void* user, const void* data, uint64_t n) {
      static_cast<std::string*>(user)->assign(static_cast<const char*>(data), n);
      return 42;
    };
    // The callback's own return value is passed on as the result; 42 is chosen to be told apart
    // from a status.
    EXPECT_EQ(quorvex_model_run_cb_with_file(m, "Weights.dat", nullptr, cb, &seen), 42);
    EXPECT_EQ(seen, "weights");

    // sha256sum prints the digest before the file name, and its 64 hex digits are the model's id.
    const std::string sum = run("sha256sum '" + path + "'").substr(0, 64);
    EXPECT_EQ(quorvex_model_oid(m), sum);
    quorvex_model_t* again = nullptr;
    ASSERT_EQ(quorvex_model_load(path.c_str(), &again), 0);
    // The second load is a separate handle, but the id depends on the bytes of the container, so
    // both agree.
    EXPECT_STREQ(quorvex_model_oid(again), quorvex_model_oid(m));
    EXPECT_EQ(quorvex_model_unload(&again), 0);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(quorvex_model_unload(&m), 0);
  }
}

// Several threads read one model and take and drop references at once; the last unload frees it once.
TEST_F(ModelTest, ThreadsShareOneModel) {
  content();
  quorvex_model_t* m = nullptr;
  ASSERT_EQ(quorvex_model_load(zip().c_str(), &m), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Each round takes its own reference and unload clears only the local pointer, so m stays
        // usable for the other threads.
        quorvex_model_t* mine = quorvex_model_ref(m);
        if (entry(mine, "inner.tar|x.txt") != "inner entry") ++wrong;
        if (quorvex_model_oid(mine) == nullptr || strlen(quorvex_model_oid(mine)) != 64) ++wrong;
        if (quorvex_model_unload(&mine) != 0) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // The 200 references taken, 4 threads times 50 rounds, have been given back, leaving the one
  // from the load.
  EXPECT_EQ(m->refcount, 1u);
  EXPECT_EQ(quorvex_model_unload(&m), 0);
}

TEST_F(ModelTest, FolderModelReadsFilesBelowTheFolder) {
  content();
  const std::string uri = "folder://" + dir_ + "/c";
  quorvex_model_t* m = nullptr;
  ASSERT_EQ(quorvex_model_load(uri.c_str(), &m), 0) << g_log;
  EXPECT_NE(g_log.find("load model folder, only avaliable for debug & testing.\n"), std::string::npos);
  EXPECT_EQ(m->is_folder, 1u);
  EXPECT_EQ(quorvex_model_version(m), 40002u);
  EXPECT_EQ(entry(m, "net.bin"), std::string(100, 'n'));
  EXPECT_EQ(entry(m, "inner.tar|x.txt"), "inner entry");
  const std::string path = dir_ + "/c";
  const std::string sum = run("printf '%s' '" + path + "' | sha256sum").substr(0, 64);
  EXPECT_EQ(quorvex_model_oid(m), sum);
  EXPECT_EQ(quorvex_model_unload(&m), 0);
}

TEST_F(ModelTest, MetaJsonRulesRefuseTheContainer) {
  // A case pairs the text of meta.json, or null for no such file, with the message its refusal
  // must log.
  struct Case {
    const char* meta;
    const char* line;
  } cases[] = {
      {"{\"version\": {\"major\": 100, \"minor\": 0, \"patch\": 0}, \"model_type\": \"t\"}", "Invalid model version!"},
      {"{\"version\": {\"major\": 1, \"minor\": -1, \"patch\": 0}, \"model_type\": \"t\"}", "Invalid model version!"},
      {"{\"version\": {\"major\": 1, \"minor\": 0, \"patch\": \"2\"}, \"model_type\": \"t\"}", "Malformed meta.json!\n"},
      {"{\"version\": {\"major\": 1, \"minor\": 0, \"patch\": 2}, \"model_type\": 5}", "Malformed meta.json!\n"},
      {"{\"version\": {\"major\": 1, \"minor\": 0}, \"model_type\": \"t\"}", "Malformed meta.json!\n"},
      {"not json", "Malformed meta.json!\n"},
      {nullptr, "Can not find a public meta.json!\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets its own folder and archive, because zip adds to an archive that already
    // exists.
    const std::string folder = "f" + std::to_string(n++);
    // Gives zip something to pack in the case without meta.json.
    write(folder + "/other", "x");
    if (c.meta) write(folder + "/meta.json", c.meta);
    run("cd '" + dir_ + "/" + folder + "' && zip -q -r ../" + folder + ".zip .");
    // Cleared so that a message from an earlier case cannot satisfy the search below.
    g_log.clear();
    quorvex_model_t* m = nullptr;
    EXPECT_EQ(quorvex_model_load((dir_ + "/" + folder + ".zip").c_str(), &m), -8);
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(g_log.find(c.line), std::string::npos) << g_log;
  }
  // A fraction is dropped.
  write("g/meta.json", meta("{\"major\": 1.9, \"minor\": 2, \"patch\": 3.5}"));
  run("cd '" + dir_ + "/g' && tar --format=ustar -cf ../g.tar meta.json");
  quorvex_model_t* m = nullptr;
  ASSERT_EQ(quorvex_model_load((dir_ + "/g.tar").c_str(), &m), 0);
  // 1.9 counts as 1 and 3.5 as 3, so the version is 1 * 10000 + 2 * 100 + 3 = 10203.
  EXPECT_EQ(quorvex_model_version(m), 10203u);
  quorvex_model_unload(&m);
}

TEST_F(ModelTest, MetaJsonWrittenByOtherToolsLoads) {
  // A byte-order mark before the object and text after it, as editors and other container writers leave them.
  struct Case {
    const char* label;
    std::string meta;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + meta("{\"major\": 2, \"minor\": 1, \"patch\": 7}")},
      {"text after the object", meta("{\"major\": 2, \"minor\": 1, \"patch\": 7}") + "\n% written by packer 3\n"},
      {"both", "\xEF\xBB\xBF" + meta("{\"major\": 2, \"minor\": 1, \"patch\": 7}") + "}}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = "t" + std::to_string(n++);
    write(folder + "/meta.json", c.meta);
    run("cd '" + dir_ + "/" + folder + "' && tar --format=ustar -cf ../" + folder + ".tar meta.json");
    g_log.clear();
    quorvex_model_t* m = nullptr;
    ASSERT_EQ(quorvex_model_load((dir_ + "/" + folder + ".tar").c_str(), &m), 0) << g_log;
    // 2 * 10000 + 1 * 100 + 7, the same for each case: neither the mark nor the trailing text
    // changes what is read.
    EXPECT_EQ(quorvex_model_version(m), 20107u);
    EXPECT_STREQ(quorvex_model_type(m), "detector");
    quorvex_model_unload(&m);
  }
}

TEST_F(ModelTest, BadInputsGiveTheirStatuses) {
  quorvex_model_t* m = nullptr;
  EXPECT_EQ(quorvex_model_load(nullptr, &m), -1);
  EXPECT_EQ(quorvex_model_load("x", nullptr), -1);
  EXPECT_EQ(quorvex_model_load((dir_ + "/none.zip").c_str(), &m), -7);
  // 600 bytes are more than one 512-byte TAR header block, so the file is refused for its content
  // and not for being too short.
  write("junk.bin", std::string(600, 'j'));
  EXPECT_EQ(quorvex_model_load((dir_ + "/junk.bin").c_str(), &m), -8);
  EXPECT_EQ(quorvex_model_unload(nullptr), -2);
  // The failed loads left m null, and a pointer to null is refused like a null pointer.
  EXPECT_EQ(quorvex_model_unload(&m), -2);
  EXPECT_EQ(quorvex_model_version(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(quorvex_model_type(nullptr), nullptr);
  EXPECT_EQ(quorvex_model_oid(nullptr), nullptr);
  // This fixture starts no environment; looking up an id then gives the same -7 as a missing file.
  EXPECT_EQ(quorvex_model_load("moid://0000", &m), -7);
}

// A TAR whose entry claims more bytes than the container holds is refused, never allocated.
TEST_F(ModelTest, TarEntryLargerThanTheContainerIsMalformed) {
  write("t/meta.json", meta());
  write("t/big", std::string(10, 'b'));
  run("cd '" + dir_ + "/t' && tar --format=ustar -cf ../t.tar meta.json big");
  std::ifstream in(dir_ + "/t.tar", std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second header holds "big"; give it a size of 8 GiB - 1.
  const size_t header = 512 + 512;
  ASSERT_EQ(bytes.compare(header, 3, "big"), 0);
  // The size field of a TAR header starts at byte 124 and holds octal digits; eleven sevens are
  // 8^11 - 1 = 8589934591.
  memcpy(&bytes[header + 124], "77777777777", 11);
  void* data = malloc(bytes.size());
  memcpy(data, bytes.data(), bytes.size());
  quorvex_model_t* m = nullptr;
  // The model uses the malloc block and hands it to the release callback at the end, so the test
  // does not free it. Mapping succeeds because meta.json is intact; the false size matters only
  // when big is requested.
  ASSERT_EQ(quorvex_model_map_from_memory(data, bytes.size(), [](void*, void* d) { free(d); }, nullptr, &m), 0);
  char buffer[16];
  uint64_t size = sizeof buffer;
  EXPECT_EQ(quorvex_model_get_file(m, "big", buffer, &size), -8);
  EXPECT_EQ(quorvex_model_run_cb_with_file(m, "big", nullptr, [](void*, const void*, uint64_t) { return 0; }, nullptr),
            -8);
  quorvex_model_unload(&m);
}

// A ZIP whose directory claims an entry far larger than any inflation of its bytes is refused, and one that
// claims a little more than it inflates to fails its extraction.
TEST_F(ModelTest, ZipEntrySizesAreBoundedByTheBytesPresent) {
  write("z/meta.json", meta());
  write("z/big", std::string(64, 'b'));
  // With -0 the entries are stored uncompressed, so big takes exactly 64 bytes in the archive.
  run("cd '" + dir_ + "/z' && zip -q -0 ../z.zip meta.json big");
  std::ifstream in(dir_ + "/z.zip", std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto patched = [&](uint32_t claimed) {
    std::string bytes = original;
    // The size fields of "big" in its local header (offset 22) and its directory entry (offset 24).
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
      const std::string signature(sig, 4);
      const size_t field = signature[2] == 3 ? 22 : 24;
      for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
        // The file name follows the fixed part of the record, 30 bytes in a local header and 46 in
        // a directory entry. Comparing it leaves meta.json unpatched, so the model still maps.
        const size_t name_at = at + (signature[2] == 3 ? 30 : 46);
        if (bytes.compare(name_at, 3, "big") == 0) memcpy(&bytes[at + field], &claimed, 4);
      }
    }
    return bytes;
  };
  // 0xF0000000 is 3.75 GiB for 64 stored bytes and is refused outright with -8. 65 is only one
  // byte too many, so it passes that check and fails during extraction with -25.
  for (const auto& c : {std::make_pair(0xF0000000u, -8), std::make_pair(65u, -25)}) {
    const std::string bytes = patched(c.first);
    void* data = malloc(bytes.size());
    memcpy(data, bytes.data(), bytes.size());
    quorvex_model_t* m = nullptr;
    ASSERT_EQ(quorvex_model_map_from_memory(data, bytes.size(), [](void*, void* d) { free(d); }, nullptr, &m), 0);
    EXPECT_EQ(quorvex_model_run_cb_with_file(m, "big", nullptr, [](void*, const void*, uint64_t) { return 0; }, nullptr),
              c.second);
    quorvex_model_unload(&m);
  }
}

class RegistryTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Started after the base setup so that its messages are captured too; TearDown goes in the
    // opposite order.
    ASSERT_EQ(quorvex_env_init("model-test"), 0);
  }
  void TearDown() override {
    quorvex_env_deinit();
    ModelTest::TearDown();
  }
  // A model over memory whose release is counted.
  quorvex_model_t* mapped(int* released) {
    content();
    std::ifstream in(tar(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    void* data = malloc(bytes.size());
    memcpy(data, bytes.data(), bytes.size());
    quorvex_model_t* m = nullptr;
    auto release = [](void* counter, void* d) {
      ++*static_cast<int*>(counter);
      free(d);
    };
    EXPECT_EQ(quorvex_model_map_from_memory(data, bytes.size(), release, released, &m), 0);
    return m;
  }
};

TEST_F(RegistryTest, RegistrationsKeepTheModelAndMoidFindsIt) {
  int released = 0;
  quorvex_model_t* m = mapped(&released);
  const char* oid = quorvex_model_register(m);
  ASSERT_NE(oid, nullptr);
  // A copy, because the id is still needed after the model that owns the text has been released.
  const std::string id = oid;
  // Registering again returns the same pointer but counts as a second registration, which is why
  // two unregister calls are needed below.
  EXPECT_EQ(quorvex_model_register(m), oid);

  quorvex_model_t* found = nullptr;
  ASSERT_EQ(quorvex_model_load(("moid://" + id).c_str(), &found), 0);
  EXPECT_EQ(found, m);
  // One reference from mapped and one from this load; the two registrations are not part of
  // refcount.
  EXPECT_EQ(m->refcount, 2u);
  quorvex_model_unload(&found);

  // Unloading the last reference of a registered model keeps it.
  quorvex_model_t* caller = m;
  EXPECT_EQ(quorvex_model_unload(&caller), 0);
  EXPECT_EQ(released, 0);
  // The first call takes back one of the two registrations, so the id can still be loaded. The
  // second takes back the last one and, with no references left, releases the memory.
  EXPECT_EQ(quorvex_model_unregister(id.c_str()), 0);
  EXPECT_EQ(released, 0);
  ASSERT_EQ(quorvex_model_load(("moid://" + id).c_str(), &found), 0);
  quorvex_model_unload(&found);
  EXPECT_EQ(quorvex_model_unregister(id.c_str()), 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(quorvex_model_load(("moid://" + id).c_str(), &found), -7);
  EXPECT_EQ(quorvex_model_unregister(id.c_str()), -7);
}

TEST_F(RegistryTest, ForceUnregisterAndDeinitReleaseEverything) {
  int released = 0;
  quorvex_model_t* m = mapped(&released);
  const std::string id = quorvex_model_register(m);
  // A second registration, so that the forced removal has to drop both in one call.
  quorvex_model_register(m);
  quorvex_model_unload(&m);
  EXPECT_EQ(quorvex_model_force_unregister(id.c_str()), 0);
  EXPECT_EQ(released, 1);

  int second = 0;
  quorvex_model_t* other = mapped(&second);
  quorvex_model_register(other);
  quorvex_model_unload(&other);
  // Removes what is still registered while the environment is running; the caller's reference is
  // already gone, so the model is released at once.
  quorvex_model_unregister_all();
  EXPECT_EQ(second, 1);
}

// Uses no fixture, so there is no environment, and the log callback has to be set and reset here.
TEST(ModelRegistryWithoutEnv, IsRefused) {
  g_log.clear();
  quorvex_log_set_callback(capture, nullptr);
  EXPECT_EQ(quorvex_model_unregister("x"), -4);
  EXPECT_NE(g_log.find("quorvex env not init\n"), std::string::npos);
  quorvex_log_reset_callback();
}

}  // namespace
