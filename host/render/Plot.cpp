/*
 * Draws the picture of one render: RMS level curves over time, with the gain reduction in a second
 * panel beneath. renderPlot turns the measured window energies into decibel series, and writePlot
 * picks the value ranges, sets up a Panel for each graph and draws into a cairo image that goes
 * out as PNG. Both panels share the left and right edges and the time span, so a moment has the
 * same x in each. traceOf reduces a series to points in pixel columns, with NaN marking gaps, and
 * the curve and fill helpers work from that Trace. Later strokes cover earlier ones, so the order
 * of calls in writePlot decides what lies on top.
 */
#include "Plot.h"

#include "Png.h"
#include "RenderError.h"

#include <cairo.h>
#ifdef TOVRANE_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace tovrane_render {

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 840;
// The plot area runs from x = 96 to 1364. Its width of 1268 pixels is also the number of windows
// from which traceOf starts to merge them into columns.
constexpr double kLeft = 96.0;
constexpr double kRight = kWidth - 36.0;

struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.13, 0.13, 0.15};
constexpr Colour kMuted{0.40, 0.40, 0.44};
constexpr Colour kGrid{0.87, 0.87, 0.89};
constexpr Colour kInput{0.22, 0.42, 0.75};
constexpr Colour kOutput{0.92, 0.47, 0.10};
constexpr Colour kKey{0.20, 0.58, 0.30};
constexpr Colour kReduction{0.80, 0.16, 0.18};

// A horizontal strip of the picture with its value axis. `low` is the value at the bottom edge and
// may be the larger number: the reduction panel has 0 at the top and its range at the bottom. The
// two must differ, because y() divides by their difference.
struct Panel {
    double top, bottom;
    double low, high; // value range, bottom to top
    // Maps a value to a pixel row; cairo's y grows downwards. With edges 120 and 520 and values
    // -60 to 0, -15 gives t = 0.75 and y = 520 - 300 = 220. Values outside the range are held at
    // the edge, so curves stay inside the panel; min and max put the bounds in the order clamp
    // requires, even for a reversed axis.
    double y(double v) const
    {
        const double t =
            (std::clamp(v, std::min(low, high), std::max(low, high)) - low) / (high - low);
        return bottom - t * (bottom - top);
    }
};

void setColour(cairo_t* cr, Colour c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void setColour(cairo_t* cr, Colour c)
{
    setColour(cr, c, 1.0);
}

// alignX is the share of the text's width that lies left of x: 0 starts there, 0.5 centres, 1 ends
// there. alignY moves the baseline down from y by a share of 0.72 times the size, so 0.5 roughly
// centres capitals and digits on y; at size 12 that is 4.32 pixels.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold, Colour c,
          double alignX = 0.0, double alignY = 0.0)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    setColour(cr, c);
    cairo_move_to(cr, x - alignX * e.x_advance, y + alignY * size * 0.72);
    cairo_show_text(cr, s.c_str());
}

// Rotates a quarter turn so the text reads upwards, centred on (x, y). Save and restore keep the
// rotation away from later drawing.
void verticalText(cairo_t* cr, const std::string& s, double x, double y, double size, Colour c)
{
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -M_PI / 2.0);
    text(cr, s, 0.0, 0.0, size, false, c, 0.5, 0.0);
    cairo_restore(cr);
}

// A step of 1, 2 or 5 times a power of ten (or whole minutes) giving at most `most` ticks.
double niceStep(double span, int most)
{
    // In ascending order, as the first step that fits wins. For 10 s and 14 ticks, 0.5 would give
    // 20 intervals, so the result is 1.
    static const double steps[] = {0.05, 0.1, 0.2, 0.5, 1,   2,   5,    10,  15,
                                   30,   60,  120, 300, 600, 900, 1800, 3600};
    for (double s : steps)
        if (span / s <= most)
            return s;
    return 7200.0;
}

std::string timeLabel(double t, bool minutes, double step)
{
    char buf[32];
    if (minutes) {
        // Rounds to whole seconds before splitting, so 119.6 becomes 2:00 and not 1:60. No
        // fraction is lost: minute labels start at a total of 120 s, where the step is at least 10
        // s.
        const long s = std::lround(t);
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    } else if (step < 1.0) {
        // A step of 0.05 needs two decimals; 0.1, 0.2 and 0.5 need one.
        std::snprintf(buf, sizeof buf, "%.*f", step < 0.1 ? 2 : 1, t);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f", t);
    }
    return buf;
}

// Draws a line and a label at each multiple of dbStep in the panel, whichever way up its axis is.
void drawGrid(cairo_t* cr, const Panel& p, double dbStep, const std::string& unit)
{
    cairo_set_line_width(cr, 1.0);
    const double lo = std::min(p.low, p.high);
    const double hi = std::max(p.low, p.high);
    // Starts at the first multiple inside the range: from -90 in steps of 12, ceil(-7.5) is -7 and
    // the first line is at -84. The small margin keeps the last line when repeated addition lands
    // a hair above hi.
    for (double v = std::ceil(lo / dbStep) * dbStep; v <= hi + 1e-9; v += dbStep) {
        // A one-pixel line centred on a half coordinate fills one row; on a whole coordinate it
        // would be smeared over two.
        const double y = std::round(p.y(v)) + 0.5;
        setColour(cr, kGrid);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kRight, y);
        cairo_stroke(cr);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f%s", v, unit.c_str());
        text(cr, buf, kLeft - 8.0, y, 12.0, false, kMuted, 1.0, 0.5);
    }
}

// `total` must be above zero, as it divides below; writePlot sees to that. Leaving `labels` false
// draws the lines alone, for the upper panel.
void drawTimeGrid(cairo_t* cr, const Panel& p, double total, bool labels)
{
    const double step = niceStep(total, 14);
    const bool minutes = total >= 120.0;
    cairo_set_line_width(cr, 1.0);
    for (double t = 0.0; t <= total + 1e-9; t += step) {
        const double x = std::round(kLeft + (kRight - kLeft) * t / total) + 0.5;
        setColour(cr, kGrid);
        cairo_move_to(cr, x, p.top);
        cairo_line_to(cr, x, p.bottom);
        cairo_stroke(cr);
        if (labels)
            text(cr, timeLabel(t, minutes, step), x, p.bottom + 18.0, 12.0, false, kMuted, 0.5,
                 0.0);
    }
}

// A series as drawn: one point per window, or, when windows outnumber the pixels, one per
// pixel column with the lowest, highest and mean value of the windows in it.
struct Trace {
    // Parallel arrays, one entry per point. x is in pixels, the rest are still values for Panel::y
    // to map.
    std::vector<double> x, low, high, mid; // NaN in mid: no value
    bool banded = false;
};

// Places a series on the time axis in one of two ways, by its length. Values below `floor` are
// raised to it, and NaN stays a gap either way.
Trace traceOf(const std::vector<double>& v, double window, double total, double floor)
{
    Trace t;
    const double width = kRight - kLeft;
    // Silence can be minus infinity in decibels; raised to the floor it is drawn along the bottom
    // edge.
    auto value = [&](double x) { return std::isinf(x) && x < 0 ? floor : std::max(x, floor); };
    // Bands need a window in every pixel column: with fewer windows than columns, some
    // columns would stay empty and break the shading into strips.
    if (static_cast<double>(v.size()) < width) {
        for (size_t i = 0; i < v.size(); ++i) {
            // A window is drawn at its middle: number 3, of 0.05 s, sits at 0.175 s.
            const double time = std::min((static_cast<double>(i) + 0.5) * window, total);
            const double y = std::isnan(v[i]) ? v[i] : value(v[i]);
            t.x.push_back(kLeft + width * time / total);
            t.low.push_back(y);
            t.high.push_back(y);
            t.mid.push_back(y);
        }
        return t;
    }
    t.banded = true;
    const int columns = static_cast<int>(width);
    t.x.resize(static_cast<size_t>(columns));
    // Opposite infinities let the first value in a column replace both. A column without values
    // keeps them, but its NaN in mid makes runs() pass over it.
    t.low.assign(static_cast<size_t>(columns), std::numeric_limits<double>::infinity());
    t.high.assign(static_cast<size_t>(columns), -std::numeric_limits<double>::infinity());
    std::vector<double> sum(static_cast<size_t>(columns), 0.0);
    std::vector<int> count(static_cast<size_t>(columns), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i]))
            continue;
        const double time = (static_cast<double>(i) + 0.5) * window;
        // With 0.05 s windows and a total of 126.8 s, window 100 has its middle at 5.025 s, which
        // gives 50.25 and so column 50; window 101 joins it at 50.75. The clamp keeps a time equal
        // to the total in the last column.
        const auto c = static_cast<size_t>(
            std::clamp(static_cast<int>(time / total * columns), 0, columns - 1));
        const double y = value(v[i]);
        t.low[c] = std::min(t.low[c], y);
        t.high[c] = std::max(t.high[c], y);
        sum[c] += y;
        ++count[c];
    }
    t.mid.resize(static_cast<size_t>(columns));
    for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
        t.x[c] = kLeft + static_cast<double>(c) + 0.5;
        // The mean is taken over decibel values, not energies. An empty column becomes a gap
        // instead of a division by zero.
        t.mid[c] = count[c] ? sum[c] / count[c] : std::numeric_limits<double>::quiet_NaN();
    }
    return t;
}

// Runs of points with a value: [first, last) index pairs.
std::vector<std::pair<size_t, size_t>> runs(const Trace& t)
{
    // Values NaN, 1, 2, NaN, 3 give [1, 3) and [4, 5).
    std::vector<std::pair<size_t, size_t>> r;
    size_t i = 0;
    while (i < t.mid.size()) {
        while (i < t.mid.size() && std::isnan(t.mid[i]))
            ++i;
        const size_t first = i;
        while (i < t.mid.size() && !std::isnan(t.mid[i]))
            ++i;
        // After trailing NaNs `first` is already at the end, so no empty run is added; callers can
        // read the point at `first` without a check.
        if (i > first)
            r.emplace_back(first, i);
    }
    return r;
}

// Fills between two edges of a trace, run by run.
void fillBetween(cairo_t* cr, const Panel& p, const Trace& t, const std::vector<double>& upper,
                 const std::vector<double>& lower, Colour c, double alpha)
{
    // Each run goes out along the upper edge and back along the lower one, which makes a closed
    // shape of its own. One fill below paints them all.
    for (auto [first, last] : runs(t)) {
        cairo_move_to(cr, t.x[first], p.y(upper[first]));
        for (size_t i = first + 1; i < last; ++i)
            cairo_line_to(cr, t.x[i], p.y(upper[i]));
        // Counts down from last - 1 to first. The test comes before the decrement, so the unsigned
        // index works when `first` is 0.
        for (size_t i = last; i-- > first;)
            cairo_line_to(cr, t.x[i], p.y(lower[i]));
        cairo_close_path(cr);
    }
    setColour(cr, c, alpha);
    cairo_fill(cr);
}

// The mean as a line, and the spread within each pixel column as a pale band behind it.
void drawCurve(cairo_t* cr, const Panel& p, const Trace& t, Colour c, double width, bool dashed,
               double alpha = 1.0)
{
    if (t.banded)
        fillBetween(cr, p, t, t.high, t.low, c, 0.22 * alpha);
    // Starting each run with a move lifts the pen, so a gap is not bridged by a straight line.
    for (auto [first, last] : runs(t)) {
        cairo_move_to(cr, t.x[first], p.y(t.mid[first]));
        for (size_t i = first + 1; i < last; ++i)
            cairo_line_to(cr, t.x[i], p.y(t.mid[i]));
    }
    setColour(cr, c, alpha);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (dashed) {
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0.0);
    }
    cairo_stroke(cr);
    // The dash pattern stays in the cairo context after a stroke; without this reset the grid
    // lines and frames drawn next would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

// The gain reduction as a filled area hanging from the 0 dB line.
void drawReduction(cairo_t* cr, const Panel& p, const std::vector<double>& v, double window,
                   double total)
{
    // A floor of 0 draws a negative reduction, where the output is the louder one, as none.
    const Trace t = traceOf(v, window, total, 0.0);
    const std::vector<double> zero(t.mid.size(), 0.0);
    fillBetween(cr, p, t, zero, t.mid, kReduction, 0.18);
    drawCurve(cr, p, t, kReduction, 1.6, false);
}

// Whole decibels between the reduction axis's grid lines: at most seven lines.
double reductionGridStep(double range)
{
    // Ranges of 6, 36 and 72 give seven lines, counting the one at 0; 100 gives five, from 0 to
    // 96.
    return range <= 6.0    ? 1.0
           : range <= 12.0 ? 3.0
           : range <= 36.0 ? 6.0
           : range <= 72.0 ? 12.0
                           : 24.0;
}

// Called after the curves so the border stays visible over them. The half-pixel inset keeps it
// sharp and inside the panel.
void frame(cairo_t* cr, const Panel& p)
{
    setColour(cr, kMuted);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, kLeft + 0.5, p.top + 0.5, kRight - kLeft - 1.0, p.bottom - p.top - 1.0);
    cairo_stroke(cr);
}

// The legend as one row of entries between the subtitle and the level panel.
void legend(cairo_t* cr, double x, double y,
            const std::vector<std::pair<std::string, std::pair<Colour, bool>>>& entries)
{
    // The bool in each entry asks for a dashed sample, to match how the curve is drawn.
    for (auto& [label, style] : entries) {
        setColour(cr, style.first);
        cairo_set_line_width(cr, 2.5);
        if (style.second) {
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0.0);
        }
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 32.0, y);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        text(cr, label, x + 40.0, y, 13.0, false, kInk, 0.0, 0.5);
        cairo_text_extents_t e;
        // Measures with the font that text() has just selected on the context, so this must stay
        // after that call. The width then moves x past this entry.
        cairo_text_extents(cr, label.c_str(), &e);
        x += 40.0 + e.x_advance + 36.0;
    }
}

} // namespace

// Fills the series, the window length and the footnote. The title, subtitle and reductionRange are
// not set here.
PlotData renderPlot(const RenderLevels& levels, const std::vector<double>& reductionDb,
                    const ReductionSummary& reduction)
{
    const double windowSeconds = levels.windowSeconds();
    PlotData plot;
    plot.windowSeconds = windowSeconds;
    // Pairs each meter with the series it fills. A sidechain without windows leaves its series
    // empty, which writePlot takes to mean there is no key to show.
    for (auto [meter, trace] :
         {std::pair{&levels.input, &plot.inputDb}, std::pair{&levels.output, &plot.outputDb},
          std::pair{&levels.sidechain, &plot.sidechainDb}})
        for (double e : meter->windows())
            trace->push_back(energyDb(e));
    plot.reductionDb = reductionDb;
    char buf[256];
    if (reduction.measured)
        std::snprintf(buf, sizeof buf,
                      "RMS in %.0f ms windows. Gain reduction: output against the same chain with "
                      "its gain held at unity. Largest %.1f dB at %.2f s.",
                      windowSeconds * 1000.0, reduction.largestDb, reduction.largestAt);
    else
        std::snprintf(buf, sizeof buf, "RMS in %.0f ms windows.", windowSeconds * 1000.0);
    plot.footnote = buf;
    return plot;
}

// Rounds the largest finite reduction up to a tidy range of at least 3 dB: 7.2 gives 9 and 13
// gives 18. Up to 36 dB the results are multiples of reductionGridStep's step, so the panel's
// bottom edge falls on a grid line.
double fittingReductionRange(const PlotData& data)
{
    double largest = 0.0;
    for (double x : data.reductionDb)
        if (std::isfinite(x))
            largest = std::max(largest, x);
    return largest <= 3.0    ? 3.0
           : largest <= 12.0 ? std::ceil(largest / 3.0) * 3.0
                             : std::ceil(largest / 6.0) * 6.0;
}

void writePlot(PendingFile& file, const PlotData& data)
{
    // The smart pointers release the surface and the context on an exception as well, for instance
    // when writing fails.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                               cairo_destroy);
    cairo_t* cr = context.get();

    // A new image surface starts out black, so the white background has to be painted first.
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);

    // Counting at least one window, and at least a millisecond below, keeps `total` above zero
    // even for empty data; the time axis divides by it.
    const size_t windows =
        std::max({data.inputDb.size(), data.outputDb.size(), data.reductionDb.size(), size_t{1}});
    const double total = std::max(static_cast<double>(windows) * data.windowSeconds, 1e-3);

    // Level range: from a little above the loudest window down to a floor that keeps the
    // quiet parts in view without letting silence squash the picture.
    double loudest = -120.0;
    // Leaves the sidechain out: a loud key can raise the top of the axis, but a quiet one does not
    // pull the floor down.
    std::vector<double> finite;
    for (const auto* v : {&data.inputDb, &data.outputDb, &data.sidechainDb})
        for (double x : *v)
            if (std::isfinite(x))
                loudest = std::max(loudest, x);
    for (const auto* v : {&data.inputDb, &data.outputDb})
        for (double x : *v)
            if (std::isfinite(x))
                finite.push_back(x);
    // Rounds up to a multiple of 6 and stays at 0 or above: -3.2 gives 0, +2 gives 6.
    double top = std::max(0.0, std::ceil(loudest / 6.0) * 6.0);
    double floor = top - 60.0;
    if (!finite.empty()) {
        std::sort(finite.begin(), finite.end());
        // The level that about two percent of the windows lie below, so a few near-silent ones do
        // not decide the floor. size / 50 is a valid index for any list that isn't empty.
        const double quiet = finite[finite.size() / 50];
        // With top = 0, a quiet level of -47 gives floor(-53 / 12) = -5 and a floor of -60. The
        // clamp keeps the axis between 36 and 96 dB tall.
        floor = std::clamp(std::floor((quiet - 6.0) / 12.0) * 12.0, top - 96.0, top - 36.0);
    }
    const double reductionRange =
        data.reductionRange > 0.0 ? data.reductionRange : fittingReductionRange(data);

    // The arguments are top, bottom, low, high. The second panel passes its range as low and 0 as
    // high, which turns its axis over so that reduction hangs down.
    const Panel levels{120.0, 520.0, floor, top};
    const Panel reduction{576.0, 764.0, reductionRange, 0.0};

    text(cr, "Tovrane \xe2\x80\x94 " + data.title, kLeft, 40.0, 24.0, true, kInk);
    text(cr, data.subtitle, kLeft, 66.0, 15.0, false, kMuted);

    // Level panel.
    drawTimeGrid(cr, levels, total, false);
    drawGrid(cr, levels, (top - floor) > 60.0 ? 12.0 : 6.0, "");
    // The key goes first, pale and dashed, and the output last, so the output stays visible where
    // the curves overlap.
    drawCurve(cr, levels, traceOf(data.sidechainDb, data.windowSeconds, total, floor), kKey, 1.2,
              true, 0.6);
    drawCurve(cr, levels, traceOf(data.inputDb, data.windowSeconds, total, floor), kInput, 1.6,
              false);
    drawCurve(cr, levels, traceOf(data.outputDb, data.windowSeconds, total, floor), kOutput, 1.8,
              false);
    frame(cr, levels);
    verticalText(cr, "level (dBFS, RMS)", 30.0, (levels.top + levels.bottom) / 2.0, 14.0, kInk);
    std::vector<std::pair<std::string, std::pair<Colour, bool>>> entries{
        {"input", {kInput, false}}, {"output", {kOutput, false}}};
    // The legend names the key and the reduction only if there is data for them.
    if (!data.sidechainDb.empty())
        entries.push_back({"sidechain (key)", {kKey, true}});
    if (!data.reductionDb.empty())
        entries.push_back({"gain reduction (below)", {kReduction, false}});
    legend(cr, kLeft, 100.0, entries);

    // Gain reduction panel.
    drawTimeGrid(cr, reduction, total, true);
    drawGrid(cr, reduction, reductionGridStep(reductionRange), "");
    // An empty series means no measurement, so the panel says so; an empty graph could be read as
    // zero reduction.
    if (!data.reductionDb.empty())
        drawReduction(cr, reduction, data.reductionDb, data.windowSeconds, total);
    else
        text(cr, "gain reduction not measured", (kLeft + kRight) / 2.0,
             (reduction.top + reduction.bottom) / 2.0, 14.0, false, kMuted, 0.5, 0.5);
    frame(cr, reduction);
    verticalText(cr, "gain reduction (dB)", 30.0, (reduction.top + reduction.bottom) / 2.0, 14.0,
                 kInk);
    text(cr, total >= 120.0 ? "time (min:s)" : "time (s)", (kLeft + kRight) / 2.0,
         reduction.bottom + 42.0, 14.0, false, kInk, 0.5, 0.0);

    text(cr, data.footnote, kLeft, kHeight - 14.0, 12.0, false, kMuted);

    writePng(file, surface.get());
}

// Call this only once no cairo object is left in use, as cairo requires for its reset. Cairo goes
// first because its font caches can hold fontconfig objects, which must be let go before FcFini
// frees that library's data.
void releaseDrawingCaches()
{
    cairo_debug_reset_static_data();
#ifdef TOVRANE_HAVE_FONTCONFIG
    FcFini();
#endif
}

} // namespace tovrane_render
