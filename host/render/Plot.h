// The --plot picture: input and output level over time in dBFS above, the gain reduction
// over time below, drawn with cairo into a PNG.
#pragma once

#include "Levels.h"
#include "PendingFile.h"

#include <string>
#include <vector>

namespace tovrane_render {

struct PlotData {
    std::string title;    // the file name
    std::string subtitle; // the settings
    std::string footnote; // how the gain reduction was measured
    double windowSeconds = 0.05;
    // One value per window; -inf for silence, NaN for no value. Empty vectors are not drawn.
    std::vector<double> inputDb;
    std::vector<double> outputDb;
    std::vector<double> sidechainDb;
    std::vector<double> reductionDb;
    // The reduction axis runs from 0 down to this many dB; 0 takes a range that fits the data.
    double reductionRange = 0.0;
};

// The reduction axis that fits the data: 3 dB, or the largest reduction rounded up to 3 dB
// (up to 12 dB) or to 6 dB.
double fittingReductionRange(const PlotData& data);

// The traces of a render: the levels of its meters per window, the gain reduction, and a
// footnote on how it was measured. The caller adds the title and the subtitle.
PlotData renderPlot(const RenderLevels& levels, const std::vector<double>& reductionDb,
                    const ReductionSummary& reduction);

// Draws the picture and writes it as PNG into the pending file. Throws RenderError.
void writePlot(PendingFile& file, const PlotData& data);

// Frees the font and drawing caches that cairo (and fontconfig) keep for the whole process,
// so leak checkers see a clean exit. Call once, when nothing is drawn any more.
void releaseDrawingCaches();

} // namespace tovrane_render
