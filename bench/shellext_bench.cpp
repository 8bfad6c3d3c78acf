// bench_shellext: ReadTag* reads one fixture recording (target: well under 1 ms);
// FolderColumns asks a fresh column handler for all ten columns of 10,000 recordings whose pages
// were dropped from the page cache first (target: under 10 s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "shellext/column_handler.h"
#include "shellext/prop_shl_ext.h"
#include "support/temp_dir.h"

using namespace talvo::shellext;

namespace {

std::string fixture(const char* name) {
    return std::string(TALVO_FIXTURES) + "/shellext/" + name;
}

// The info object is built anew in each pass, so its construction is part of the measured time.
// Nothing here drops the file from the page cache, unlike BM_FolderColumns.
void BM_ReadTagForColumns(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    for (auto _ : state) {
        TagInfo info;
        benchmark::DoNotOptimize(ReadTagForColumns(path, info));
    }
}
BENCHMARK_CAPTURE(BM_ReadTagForColumns, wav, "crypto_alaw.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadTagForColumns, flac, "tagged.flac")->Unit(benchmark::kMicrosecond);

void BM_PropertyRows(benchmark::State& state) {
    const std::string path = fixture("cut_gsm.wav");
    for (auto _ : state) benchmark::DoNotOptimize(RecordPageRows(path));
}
BENCHMARK(BM_PropertyRows)->Unit(benchmark::kMicrosecond);

// Offset 0 with length 0 covers the whole file. The kernel drops only pages already written back,
// so the caller has to sync new files first. A file that cannot be opened is skipped and stays
// cached.
void dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_FolderColumns(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TempDir dir;
    const char* seeds[] = {"tagged_pcm.wav", "crypto_alaw.wav", "tagged.flac", "untagged.fla"};
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string seed = seeds[i % 4];
        // The index keeps names unique while the seed's extension is kept: 0 gives 0.wav, 2 gives
        // 2.flac, 3 gives 3.fla.
        paths.push_back(dir.file(std::to_string(i) + seed.substr(seed.find('.'))));
        writeFile(paths.back(), readFile(fixture(seeds[i % 4])));
    }
    ::sync();
    for (auto _ : state) {
        // Emptying the cache and creating the handler stay off the clock. A new handler per pass
        // cannot answer from what an earlier one held.
        state.PauseTiming();
        for (const auto& p : paths) dropFromCache(p);
        talvo::com::ComPtr<IColumnProvider> provider;
        talvo::com::createObject<CTALVTagViewer>(IColumnProvider::kIid, provider.put());
        state.ResumeTiming();
        for (const auto& p : paths) {
            const SHCOLUMNDATA item{0, p.substr(p.find_last_of('.')), p};
            for (uint32_t column = 0; column < kColumnCount; ++column) {
                VARIANT value;
                provider->GetItemData({CLSID_TALVTagViewer, column}, item, &value);
                benchmark::DoNotOptimize(value);
            }
        }
    }
}
// A fixed count spares the library's trial runs, each of which would write all 10,000 files again.
BENCHMARK(BM_FolderColumns)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
