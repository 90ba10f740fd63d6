// Redraw ticks of the headless editor at draw scales 1.2 and 2.4 and screen scales 1 and 2.

#include "EditorHarness.h"
#include "Scales.h"

#include <benchmark/benchmark.h>

namespace {

using namespace edtest;

// Measures editor timer ticks against a simulated clock that moves 16 per tick, however long the
// drawing takes. Each benchmark builds an Editor, whose constructor resizes it and runs one tick
// before timing begins, then times further ticks with or without a change ahead of them. The clock
// lambda reads now through this, so an Editor must stay where it was built.
struct Editor {
    explicit Editor(const benchmark::State& state)
    {
        // Benchmark arguments are integers, so the draw scale arrives in tenths: 12 becomes 1.2.
        const float drawScale = static_cast<float>(state.range(0)) / 10.f;
        const float screenScale = static_cast<float>(state.range(1));
        graphics = OpenEditor(
            delegate, nullptr, [this] { return now; }, screenScale);
        graphics->Resize(815, 331, drawScale, false);
        Tick();
    }
    bool Tick()
    {
        now += 16.0;
        return graphics->OnTimer();
    }

    FakeDelegate delegate;
    std::unique_ptr<IGraphics> graphics;
    double now = 0.0;
};

void Scales(benchmark::internal::Benchmark* b)
{
    EditorScales(b);
}

void BM_IdleTick(benchmark::State& state)
{
    Editor e(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.Tick());
}
BENCHMARK(BM_IdleTick)->Apply(Scales);

void BM_MeterTick(benchmark::State& state)
{
    Editor e(state);
    double gain = 0.3;
    for (auto _ : state) {
        // Alternating 0.7 and 0.3 makes each published value differ from the one before.
        gain = gain == 0.3 ? 0.7 : 0.3;
        e.delegate.Publish(kMeter, gain);
        benchmark::DoNotOptimize(e.Tick());
    }
}
BENCHMARK(BM_MeterTick)->Apply(Scales);

void BM_FullRedraw(benchmark::State& state)
{
    Editor e(state);
    for (auto _ : state) {
        e.graphics->SetAllDirty();
        benchmark::DoNotOptimize(e.Tick());
    }
}
BENCHMARK(BM_FullRedraw)->Apply(Scales);

// A knob held and moved every tick: the knob and its value bubble are drawn.
void BM_DragTick(benchmark::State& state)
{
    Editor e(state);
    IGraphics& g = *e.graphics;
    const IRECT r = g.GetControl(6)->GetRECT(); // the Mix knob
    IMouseMod left;
    left.L = true;
    g.OnMouseDown(r.MW(), r.MH(), left);
    float dY = -3.f;
    for (int i = 0; i < 30; ++i) { // past the fade-in
        g.OnMouseDrag(r.MW(), r.MH(), 0.f, dY, left);
        e.Tick();
    }
    for (auto _ : state) {
        // Flipping the sign gives +3, -3, +3, so the offsets cancel in pairs instead of adding up
        // over a long run.
        dY = -dY;
        g.OnMouseDrag(r.MW(), r.MH(), 0.f, dY, left);
        benchmark::DoNotOptimize(e.Tick());
    }
    g.OnMouseUp(r.MW(), r.MH(), left);
}
BENCHMARK(BM_DragTick)->Apply(Scales);

} // namespace
