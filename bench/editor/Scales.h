// The scales the editor benchmarks run at: draw scale 1.2 and 2.4 (in tenths) by screen
// scale 1 and 2.
#pragma once

#include <benchmark/benchmark.h>

inline void EditorScales(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"draw10", "screen"});
    for (int screen : {1, 2}) {
        for (int draw : {12, 24})
            b->Args({draw, screen});
    }
    b->Unit(benchmark::kMicrosecond);
}
