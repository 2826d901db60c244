// The scenario runner's page check over a printed job of office size: the check of the whole job
// at its end (every operation of the job copied out of the recording and checked at once, as the
// runner did) beside the check page by page as the pages end (PageWatch, the runner now), on jobs
// of 200 and 2,000 pages of 60 rows of seven cells each (a 100,000-case overview is about 2,000
// pages). The aim: the page-by-page check's cost grows with the page, not with the job; the
// counter held_ops is the most operations the check holds at once.
//
// Measured on the 8-core machine with a load average of 16 (other builds; one run of each, one
// process each, peak memory by /usr/bin/time): the whole job 486 ms at 200 pages and 2,906 ms at
// 2,000, holding 84,202 and 842,002 operations, peak 384 MB; page by page 90 ms and 587 ms, holding
// at most 395 and 416 operations (about one page), peak 73 MB (the recording itself and the
// fonts). Per page the page-by-page check costs 0.3-0.45 ms at either size, the whole-job check
// 1.5-2.4 ms, most of it copying every operation of the job out of the recording at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/app.h"
#include "platform/print/recording.h"
#include "platform/print/space.h"
#include "runner/pages.h"

namespace {

using namespace qvrx;

// A job of `pages` pages of 60 rows, seven cells a row, as a list prints them.
std::shared_ptr<print::Recording> job(int pages) {
    gui::ensureApplication();
    auto rec = std::make_shared<print::Recording>();
    print::PresentationSpace ps(std::make_unique<print::RecordingBackend>(rec));
    ps.setFont("10.Courier New");
    ps.startDocument("Liste");
    for (int p = 1; p <= pages; ++p) {
        if (p > 1) ps.newPage();
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 7; ++c) ps.text({150.0 + 260 * c, 2800.0 - 42 * r}, "Zelle " + std::to_string(r * 7 + c));
    }
    ps.endDocument();
    return rec;
}

void BM_PageCheckWholeJob(benchmark::State& st) {
    const auto rec = job(int(st.range(0)));
    std::size_t held = 0, findings = 0;
    for (auto _ : st) {
        const std::vector<print::RecordedOp> ops = rec->opsFrom(0);
        held = ops.size();
        findings += scenario::pageFindings(ops, {}).size();
    }
    st.counters["held_ops"] = double(held);
    if (findings) st.SkipWithError("the job has faults");
}

void BM_PageCheckPageByPage(benchmark::State& st) {
    const auto rec = job(int(st.range(0)));
    std::size_t held = 0, findings = 0;
    for (auto _ : st) {
        scenario::PageWatch watch({});
        std::vector<print::PageFinding> found;
        for (std::size_t seen = 0;;) {
            std::vector<print::RecordedOp> piece = rec->opsFrom(seen, 4096);
            if (piece.empty()) break;
            seen += piece.size();
            watch.take(std::move(piece), found);
            held = std::max(held, watch.held());
        }
        watch.finishAll(found);
        findings += found.size();
    }
    st.counters["held_ops"] = double(held);
    if (findings) st.SkipWithError("the job has faults");
}

BENCHMARK(BM_PageCheckWholeJob)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PageCheckPageByPage)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
