// Frame composition at 640 x 480 x 16 in full-screen page-flip mode: a frame
// of CLS, 1000 boxes and 200 lines, and a frame of 500 region copies, each run
// through the draw queue and presented (frames per second = items/s). The
// surface copy is compared with SDL2's own software blit of the same
// rectangles in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/platform/surface.h"

using namespace vantor;

namespace {

// Measures 2D drawing at two levels, with rectangles from a seeded generator so that runs repeat
// the same work. The frame benchmarks reset the display, queue their records, run the queue and
// present, in that order. The copy benchmarks skip the display and move rectangles directly
// between two surfaces, once with this program's copy and once with SDL's, both using the same
// seed.
struct Box {
    int l, t, r, b;
};

// Left is 0 to 599, top 0 to 439, and each side adds 0 to 39, so the largest corner is 638, 478
// and everything stays inside 640 x 480.
std::vector<Box> boxes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Box> out;
    for (size_t i = 0; i < n; ++i) {
        const int l = int(rng() % 600), t = int(rng() % 440);
        out.push_back({l, t, l + int(rng() % 40), t + int(rng() % 40)});
    }
    return out;
}

void startDisplay() {
    display::configure(true, false);
    display::resetDisplay();
}

void BM_BoxesAndLinesFrame(benchmark::State& state) {
    startDisplay();
    const std::vector<Box> b = boxes(1000, 1), l = boxes(200, 2);
    for (auto _ : state) {
        display::queueRecord(display::record::Clear{}).repeat = 2;
        for (const Box& x : b) display::queueRecord(display::record::Box{{x.l, x.t, x.r, x.b}}).repeat = 2;
        // The corners serve as end points, so each line runs right and down by at most 39 pixels.
        for (const Box& x : l) display::queueRecord(display::record::Line{x.l, x.t, x.r, x.b}).repeat = 2;
        display::runQueue();
        display::present();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxesAndLinesFrame)->Unit(benchmark::kMillisecond);

void BM_CopyRegionsFrame(benchmark::State& state) {
    startDisplay();
    // Made before the loop, since the queued copies name bitmap 1.
    display::createBitmap(1, 640, 480);
    const std::vector<Box> regions = boxes(500, 3);
    for (auto _ : state) {
        for (const Box& x : regions) {
            const display::record::Corners from{x.l, x.t, x.r, x.b};
            // Swaps the axes to move each region elsewhere at the same size. The remainder keeps
            // it on screen: 599, 439, 638, 478 goes to 439, 159, 478, 198.
            const display::record::Corners to{x.t, x.l % 440, x.t + (x.r - x.l), x.l % 440 + (x.b - x.t)};
            display::queueRecord(display::record::CopyBitmap{1, 0, true, from, to}).repeat = 2;
        }
        display::runQueue();
        display::present();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyRegionsFrame)->Unit(benchmark::kMillisecond);

// The same 500 rectangles copied between two 640 x 480 5-6-5 pictures.
void BM_SurfaceCopy(benchmark::State& state) {
    const bool keyed = state.range(0) != 0;
    auto from = platform::Surface::create(640, 480, platform::PixelFormat::forDepth(16));
    auto to = platform::Surface::create(640, 480, platform::PixelFormat::forDepth(16));
    from->setColorKey(0);
    const std::vector<Box> regions = boxes(500, 4);
    for (auto _ : state) {
        // Right and bottom are inclusive in Box, hence the added 1: left 10 and right 10 still
        // copy one column.
        for (const Box& x : regions) platform::copy(*from, {x.l, x.t, x.r + 1, x.b + 1}, *to, x.t, x.l % 440, keyed);
        benchmark::DoNotOptimize(to->lockPixels());
    }
    // An item is one rectangle here, 500 per iteration, not a frame.
    state.SetItemsProcessed(state.iterations() * int64_t(regions.size()));
}
BENCHMARK(BM_SurfaceCopy)->Arg(0)->Arg(1);

void BM_SdlBlit(benchmark::State& state) {
    const bool keyed = state.range(0) != 0;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 16, SDL_PIXELFORMAT_RGB565);
    // SDL applies a key whenever the source has one, so it is set only for the keyed run.
    if (keyed) SDL_SetColorKey(from, SDL_TRUE, 0);
    const std::vector<Box> regions = boxes(500, 4);
    for (auto _ : state) {
        for (const Box& x : regions) {
            SDL_Rect s{x.l, x.t, x.r + 1 - x.l, x.b + 1 - x.t};
            // Built anew for each blit, because SDL_BlitSurface writes the clipped rectangle back
            // into it.
            SDL_Rect d{x.t, x.l % 440, s.w, s.h};
            SDL_BlitSurface(from, &s, to, &d);
        }
        benchmark::DoNotOptimize(to->pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(regions.size()));
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
}
BENCHMARK(BM_SdlBlit)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
