// The housekeeping's start-up scan (every file's size and creation time, sorted by age) over a tree of
// 100,000 files, next to a plain walk of the same tree that only sums the sizes (std::filesystem).
// Run by hand: storage_bench [--benchmark_...]; the tree is made once in a temporary folder.
#include "Storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int kDevices = 20, kMonths = 10, kFilesPerMonth = 500;  // 100,000 files

const QString& tree()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        root = dir->path() + QStringLiteral("/Data");
        for (int d = 0; d < kDevices; ++d)
            for (int m = 0; m < kMonths; ++m) {
                const QString folder = QStringLiteral("%1/cam%2(%3)/2026.%4")
                                           .arg(root).arg(d).arg(1000 + d).arg(m + 1, 2, 10, QLatin1Char('0'));
                QDir().mkpath(folder);
                for (int f = 0; f < kFilesPerMonth; ++f) {
                    QFile file(QStringLiteral("%1/%2.jpg").arg(folder).arg(f));
                    file.open(QIODevice::WriteOnly);
                    file.write("x", 1 + f % 7);
                }
            }
    }
    return root;
}

void BM_HousekeepingScan(benchmark::State& state)
{
    const QString root = tree();
    for (auto _ : state) {
        Storage s(root);
        benchmark::DoNotOptimize(s.total());
        if (s.fileCount() != size_t(kDevices) * kMonths * kFilesPerMonth)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDevices) * kMonths * kFilesPerMonth);
}

void BM_PlainDirectoryWalk(benchmark::State& state)
{
    const std::filesystem::path root = tree().toStdString();
    for (auto _ : state) {
        uintmax_t total = 0, n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) {
                total += e.file_size();
                ++n;
            }
        benchmark::DoNotOptimize(total);
        if (n != uintmax_t(kDevices) * kMonths * kFilesPerMonth)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDevices) * kMonths * kFilesPerMonth);
}

BENCHMARK(BM_PlainDirectoryWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HousekeepingScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
