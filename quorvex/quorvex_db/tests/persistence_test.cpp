// The database file: round trips, and damaged or inconsistent files that Init must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "db_fixture.h"

using namespace dbtest;
using Quorvex::DB::FeatureDB;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An encoder of the file layout written from its description, independent of the library's writer.
struct FileImage {
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void F32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    U32(b);
  }
  void Header(uint32_t dimension, uint32_t count, uint32_t version = 1, uint32_t flags = 0) {
    const char magic[] = "QVFEATDB";
    bytes.insert(bytes.end(), magic, magic + 8);
    U32(version);
    U32(dimension);
    U32(count);
    U32(flags);
  }
  void Record(const std::string& id, const std::vector<float>& v, uint32_t version = 0) {
    U32(version);
    U32(uint32_t(id.size()));
    bytes.insert(bytes.end(), id.begin(), id.end());
    for (float f : v) F32(f);
  }
  std::vector<uint8_t> Sealed() const {
    std::vector<uint8_t> out = bytes;
    const uint32_t crc = uint32_t(crc32(0, out.data(), uInt(out.size())));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    return out;
  }
};

class Persistence : public ::testing::TestWithParam<std::string> {
 protected:
  std::string Config(const std::string& file) const {
    return GetParam() == "hnsw" ? HnswConfig(file, 1000) : BruteConfig(file);
  }
  TempDir dir_;
};

TEST_P(Persistence, RoundTripThroughTheFile) {
  const std::string file = dir_.File("faces.db");
  const auto base = RandomUnits(300, 24, 4);
  {
    FeatureDB db;
    ASSERT_EQ(db.Init(Config(file).c_str()), 0);
    EXPECT_EQ(db.GetCount(), 0u) << "a missing file is an empty database";
    for (size_t i = 0; i < base.size(); ++i)
      ASSERT_EQ(db.Add(MakeFeature(base[i], uint32_t(i % 3)), std::to_string(i)), 0);
    ASSERT_EQ(db.Delete("5"), 0);
    ASSERT_EQ(db.Replace(MakeFeature(base[0]), "6"), 0);
    ASSERT_EQ(db.Add(MakeFeature({0.5f, 0.25f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f,
                                  0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 3.f}),
                     ""),
              0);  // not unit length, empty id: kept as given
    ASSERT_EQ(db.Save(), 0);
  }
  // Only the file itself is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);

  FeatureDB db;
  ASSERT_EQ(db.Init(Config(file).c_str()), 0);
  EXPECT_EQ(db.GetCount(), 300u);
  Quorvex::Feature got;
  EXPECT_EQ(db.Get("5", &got), Quorvex::DB::kFeatureDBNotFound);
  ASSERT_EQ(db.Get("6", &got), 0);
  EXPECT_EQ(Values(got), base[0]);
  ASSERT_EQ(db.Get("", &got), 0);
  EXPECT_EQ(got.get()->data[23], 3.f);
  for (size_t i : {0, 1, 2, 100, 299}) {
    ASSERT_EQ(db.Get(std::to_string(i), &got), 0);
    EXPECT_EQ(Values(got), base[i]) << "bit for bit";
    EXPECT_EQ(got.get()->version, uint32_t(i % 3));
  }
  Quorvex::DB::vector<std::string> ids;
  float score;
  ASSERT_EQ(db.Search(MakeFeature(base[200]), 1, &ids, &score), 0);
  EXPECT_EQ(ids[0], "200");

  // Saving again replaces the file whole; a clear database saves and loads as empty.
  ASSERT_EQ(db.Clear(), 0);
  ASSERT_EQ(db.Save(), 0);
  FeatureDB empty;
  ASSERT_EQ(empty.Init(Config(file).c_str()), 0);
  EXPECT_EQ(empty.GetCount(), 0u);
  EXPECT_EQ(empty.Add(MakeFeature({1.f, 2.f}), "x"), 0);
}

TEST_P(Persistence, RefusesDamagedFilesAndLeavesThemAlone) {
  const std::string file = dir_.File("faces.db");
  {
    FeatureDB db;
    ASSERT_EQ(db.Init(Config(file).c_str()), 0);
    const auto base = RandomUnits(20, 8, 6);
    for (size_t i = 0; i < base.size(); ++i) ASSERT_EQ(db.Add(MakeFeature(base[i]), "p" + std::to_string(i)), 0);
    ASSERT_EQ(db.Save(), 0);
  }
  const std::vector<uint8_t> good = ReadAll(file);
  ASSERT_GT(good.size(), 100u);

  std::vector<std::vector<uint8_t>> bad;
  for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(23), size_t(24), size_t(60), good.size() - 5,
                     good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + cut);  // truncated
  for (size_t at : {size_t(0), size_t(9), size_t(14), size_t(17), size_t(30), good.size() / 2, good.size() - 1}) {
    bad.push_back(good);
    bad.back()[at] ^= 0x10;  // one flipped bit anywhere, checksum included
  }
  bad.push_back(good);
  bad.back().push_back(0);  // trailing byte

  // Consistent checksums over inconsistent content.
  const std::vector<float> v = Unit({1, 2, 3, 4});
  auto sealed = [](FileImage f) { return f.Sealed(); };
  FileImage f;
  f.Header(4, 2);
  f.Record("a", v);
  bad.push_back(sealed(f));  // fewer records than counted
  f.Record("a", v);
  bad.push_back(sealed(f));  // duplicate id
  FileImage g;
  g.Header(4, 1);
  g.Record("a", {1.f, std::nanf(""), 0.f, 0.f});
  bad.push_back(sealed(g));  // NaN
  FileImage h;
  h.Header(4, 1);
  h.Record("a", {0.f, 0.f, 0.f, 0.f});
  bad.push_back(sealed(h));  // zero vector
  FileImage huge;
  huge.Header(1u << 30, 0xffffffffu);
  bad.push_back(sealed(huge));  // counts that must not size memory
  FileImage long_id;
  long_id.Header(4, 1);
  long_id.U32(0);
  long_id.U32(0xfffffff0u);
  bad.push_back(sealed(long_id));
  FileImage other;
  other.Header(4, 0, 2);
  bad.push_back(sealed(other));  // another format version
  FileImage flags;
  flags.Header(4, 0, 1, 1);
  bad.push_back(sealed(flags));
  FileImage nodim;
  nodim.Header(0, 1);
  nodim.Record("a", {});
  bad.push_back(sealed(nodim));

  for (size_t i = 0; i < bad.size(); ++i) {
    WriteAll(file, bad[i]);
    FeatureDB db;
    EXPECT_EQ(db.Init(Config(file).c_str()), Quorvex::DB::kFeatureDBCorruptFile) << "case " << i;
    EXPECT_EQ(ReadAll(file), bad[i]) << "case " << i << ": the file is left as it was";
  }

  // A valid file written by the encoder above is read.
  FileImage ok;
  ok.Header(4, 2);
  ok.Record("a", v, 3);
  ok.Record("b", Unit({4, 3, 2, 1}));
  WriteAll(file, ok.Sealed());
  FeatureDB db;
  ASSERT_EQ(db.Init(Config(file).c_str()), 0);
  EXPECT_EQ(db.GetCount(), 2u);
  Quorvex::Feature got;
  ASSERT_EQ(db.Get("a", &got), 0);
  EXPECT_EQ(Values(got), v);
  EXPECT_EQ(got.get()->version, 3u);

  // A failing Init keeps the database that was there.
  WriteAll(file, bad[3]);
  EXPECT_EQ(db.Init(Config(file).c_str()), Quorvex::DB::kFeatureDBCorruptFile);
  EXPECT_EQ(db.GetCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(FeatureDB, Persistence, ::testing::Values("brute_force", "hnsw"),
                         [](const auto& info) { return info.param; });

TEST(PersistenceFailures, ReportsWhatCannotBeReadOrWritten) {
  TempDir dir;
  FeatureDB db;
  ASSERT_EQ(db.Init(BruteConfig().c_str()), 0);
  EXPECT_EQ(db.Save(), Quorvex::DB::kFeatureDBInvalidArgument) << "no file configured";

  // A folder in place of the file.
  std::filesystem::create_directory(dir.File("folder.db"));
  EXPECT_EQ(db.Init(BruteConfig(dir.File("folder.db")).c_str()), Quorvex::DB::kFeatureDBIoError);

  // A file whose folder does not exist cannot be saved; the database stays usable.
  ASSERT_EQ(db.Init(BruteConfig(dir.File("missing/faces.db")).c_str()), 0);
  ASSERT_EQ(db.Add(MakeFeature({1.f, 0.f}), "1"), 0);
  EXPECT_EQ(db.Save(), Quorvex::DB::kFeatureDBIoError);
  EXPECT_EQ(db.GetCount(), 1u);

  // An empty database whose header names a huge dimension sizes nothing by it.
  FileImage empty;
  empty.Header(0x79000010u, 0);
  WriteAll(dir.File("empty.db"), empty.Sealed());
  for (const std::string& config : {BruteConfig(dir.File("empty.db")), HnswConfig(dir.File("empty.db"), 10)}) {
    ASSERT_EQ(db.Init(config.c_str()), 0);
    EXPECT_EQ(db.GetCount(), 0u);
    EXPECT_EQ(db.Add(MakeFeature({1.f, 0.f}), "1"), 0);
  }

  // More features in the file than the graph may hold.
  const std::string file = dir.File("many.db");
  FeatureDB writer;
  ASSERT_EQ(writer.Init(BruteConfig(file).c_str()), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.Add(MakeFeature({1.f, float(i)}), std::to_string(i)), 0);
  ASSERT_EQ(writer.Save(), 0);
  FeatureDB small;
  EXPECT_EQ(small.Init(HnswConfig(file, 4).c_str()), Quorvex::DB::kFeatureDBFull);
  EXPECT_EQ(small.Init(HnswConfig(file, 5).c_str()), 0);
  EXPECT_EQ(small.GetCount(), 5u);
}

}  // namespace
