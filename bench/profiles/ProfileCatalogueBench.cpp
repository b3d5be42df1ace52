// Start-up cost of the profile catalogue: every shipped profile file is read and parsed before
// the first screen opens.
#include "Markup.h"
#include "ProfileCatalogue.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

const QString kProgramFolder = QStringLiteral(KVC_SOURCE_DIR "/");

void BM_LoadShippedCatalogue(benchmark::State& state) {
    size_t profiles = 0;
    for (auto _ : state) {
        kvc::ProfileCatalogue catalogue;
        catalogue.LoadProfileCatalogue(kProgramFolder);
        profiles = catalogue.Profiles().size();
        benchmark::DoNotOptimize(profiles);
    }
    state.counters["profiles"] = static_cast<double>(profiles);
    if (profiles == 0) {
        state.SkipWithError("the shipped catalogue did not load");
    }
}
BENCHMARK(BM_LoadShippedCatalogue)->Unit(benchmark::kMillisecond);

// Parsing alone, without the file system: one typical profile document.
void BM_ParseProfileDocument(benchmark::State& state) {
    QFile file(kProgramFolder + QStringLiteral("profile/common_video/TV_Out_DVD_Player_and_TV.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("profile file missing");
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (auto _ : state) {
        kvc::CMarkup xml;
        benchmark::DoNotOptimize(xml.ParseDocument(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_ParseProfileDocument);

} // namespace

BENCHMARK_MAIN();
