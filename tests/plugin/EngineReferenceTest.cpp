// The plug-in's processing loop against a one-sample-at-a-time engine built directly from
// the units, with the scalar convolver as the colour stage: outputs and meter must agree
// bit for bit while settings change between blocks.
#include "PluginFixture.h"

#include "Biquad.h"
#include "DCBlocker.h"
#include "F660HARM.h"
#include "LevelDetector.h"
#include "ScalarConvolver.h"
#include "VUClass.h"
#include "maxiDelayline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kDb = 0.1151292546497;

struct ReferenceEngine {
    // otherRateFactor: the compensation at a rate outside the fixed table, where the
    // colour stage's behaviour is the implementation's choice.
    ReferenceEngine(double sampleRate, double otherRateFactor) : otherFactor(otherRateFactor)
    {
        reset(sampleRate);
    }

    // What a reset does, field by field; the sidechain filters, the meter, the gains and the
    // wet samples are left as they are.
    void reset(double sampleRate)
    {
        sr = sampleRate;
        factor = compensationFor(sr);
        for (auto& d : detector) {
            d.sampleRate = sr;
            d.envelope = 0.0f;
            d.autoEnvelope = 0.0f;
            d.preState = 0.0f;
            d.autoMode = false;
        }
        for (auto& c : convolver)
            c.prepare(static_cast<float>(sr), 64);
        for (auto& line : delay) {
            line.phase = 0;
            line.output = 0.0;
        }
        for (auto& b : blocker) {
            const double h = static_cast<double>(b.cutoffHz) * 3.141592653589793 /
                             static_cast<double>(static_cast<float>(sr));
            b.coef = static_cast<float>((1.0 - h) * (1.0 / (h + 1.0)));
            b.lastIn = 0.0f;
            b.lastOut = 0.0f;
        }
    }

    double compensationFor(double rate) const
    {
        const struct {
            double rate, factor;
        } table[] = {
            {44100.0, 0.7498942093324601},   {48000.0, 0.6998419960022785},
            {88200.0, 0.4623810213992674},   {96000.0, 0.42657951880159983},
            {192000.0, 0.23988329190195584}, {384000.0, 0.1273503081016714},
        };
        for (const auto& row : table)
            if (rate == row.rate)
                return row.factor;
        return otherFactor;
    }

    // Plain parameter values in slot order.
    void set(const double* v)
    {
        inputGain = std::exp((12.0 + v[kInputGain]) * kDb);
        thresholdControl = v[kThreshold] + v[kThreshold];
        outputGain = std::exp(v[kOutput] * kDb);
        filterHz = v[kSidechainFilter];
        dcThreshold = v[kDCThreshold] / 20.0;
        mix = v[kMix] / 100.0;
        timeConstant = static_cast<int>(v[kTimeConstant]);
        bypass = static_cast<int>(v[kBypass]);
        externalSidechain = static_cast<int>(v[kExternalSidechain]);
    }

    void block(const double* const* in, double* const* out, int frames)
    {
        for (auto& d : detector)
            d.setup(thresholdControl, dcThreshold, filterHz, timeConstant);
        for (auto& f : filter)
            f.setBiquad(Biquad::kHighpass, filterHz / sr, 0.707, 0.0);
        for (int i = 0; i < frames; ++i) {
            double d[2] = {in[0][i] * inputGain, inputGain * in[1][i]};
            for (int s = 0; s < 2; ++s)
                harmonics.process(&d[s], 1, 0.095);
            for (int s = 0; s < 2; ++s)
                wet[s] = static_cast<double>(convolver[s].processSample(static_cast<float>(d[s]))) *
                         factor;
            for (int s = 0; s < 2; ++s) {
                float x = static_cast<float>(externalSidechain == 0 ? wet[s] : in[2 + s][i]);
                if (filterHz != 0.0)
                    x = filter[s].process(x);
                gain[s] = detector[s].process(x);
            }
            double mixed[2];
            for (int s = 0; s < 2; ++s) {
                const double w = ((wet[s] / inputGain) * gain[s]) * outputGain * 3.2734069487883053;
                const double dry = delay[s].dl(in[s][i], 64);
                mixed[s] = s == 0 ? (1.0 - mix) * dry + w * mix : (1.0 - mix) * dry + mix * w;
            }
            for (int s = 0; s < 2; ++s)
                out[s][i] =
                    bypass != 0 ? blocker[s].process(static_cast<float>(mixed[s])) : in[s][i];
            double m;
            if (gain[1] == 1.0)
                m = gain[0];
            else if (std::isnan(gain[0]))
                m = gain[1];
            else
                m = std::fmax(gain[0], gain[1]);
            meter = vu.Process(m, sr);
            if (gain[1] == 1.0 && gain[0] < 1.0)
                ++leftOnlyReduces;
            if (gain[0] == 1.0 && gain[1] < 1.0)
                ++rightOnlyReduces;
        }
    }

    double sr = 0.0, factor = 0.0, otherFactor;
    long leftOnlyReduces = 0, rightOnlyReduces = 0;
    double inputGain = 1.0, thresholdControl = 0.0, outputGain = 1.0, filterHz = 0.0;
    double dcThreshold = 0.25, mix = 1.0;
    int timeConstant = 0, bypass = 1, externalSidechain = 0;
    LevelDetector detector[2];
    Biquad filter[2];
    ScalarConvolver convolver[2];
    F660HARM harmonics;
    maxiDelayline delay[2];
    DCBlocker blocker[2];
    VUClass vu;
    double wet[2] = {0.0, 0.0}, gain[2] = {0.0, 0.0}, meter = 1.0;
};

enum class Reset { kNone, kStopStart, kNewRate };

// Settings in plain values, one row per stretch of blocks, with the input channels held
// silent (bit n: input channel n) and the reset that comes before the stretch.
struct Stretch {
    double values[kNumParams];
    unsigned silent;
    Reset reset;
};

const Stretch kStretches[] = {
    // input, threshold, output, filter, dc, mix, meter, tc, bypass, sidechain
    {{-18.0, 0.0, 0.0, 0.0, 5.0, 100.0, 0.0, 0.0, 1.0, 0.0}, 0, Reset::kNone},
    {{-6.0, 6.3, 2.5, 0.0, 2.0, 100.0, 0.0, 1.0, 1.0, 0.0}, 0, Reset::kNone},
    {{0.0, 9.0, -4.0, 150.0, 5.0, 70.0, 0.0, 4.0, 1.0, 0.0}, 0, Reset::kNone},
    {{-30.0, 4.0, 0.0, 0.0, 10.0, 35.0, 0.0, 5.0, 1.0, 1.0}, 0, Reset::kNone},
    {{-12.0, 7.5, 1.0, 1000.0, 0.0, 100.0, 0.0, 2.0, 1.0, 1.0}, 0, Reset::kNone},
    {{-12.0, 7.5, 1.0, 20.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0}, 0, Reset::kNone},
    {{-96.0, 10.0, 20.0, 0.0, 5.0, 100.0, 0.0, 5.0, 1.0, 0.0}, 0, Reset::kNone},
    // After a reset the envelopes start from 0, so a silent side's gain is exactly 1.0 (its
    // wet signal stays below the offset d T) while the other side compresses: the meter
    // follows the left gain, then, with the sides swapped, shows 1.0.
    {{-6.0, 6.0, 0.0, 0.0, 5.0, 100.0, 0.0, 0.0, 1.0, 0.0}, 0b0010, Reset::kStopStart},
    {{-6.0, 6.0, 0.0, 0.0, 5.0, 100.0, 0.0, 1.0, 1.0, 0.0}, 0b0001, Reset::kNewRate},
    // The same through the external sidechain, where the silent side reads zeros.
    {{-12.0, 5.0, -2.0, 0.0, 0.0, 80.0, 0.0, 4.0, 1.0, 1.0}, 0b1000, Reset::kStopStart},
    {{-12.0, 5.0, -2.0, 0.0, 0.0, 80.0, 0.0, 2.0, 1.0, 1.0}, 0b0100, Reset::kStopStart},
    // The sidechain filters come back with the state they kept since the 20 Hz stretch.
    {{-10.0, 8.0, 0.0, 400.0, 3.0, 60.0, 0.0, 5.0, 1.0, 0.0}, 0, Reset::kStopStart},
};

double signal(int channel, long n, double sr)
{
    const double t = n / sr;
    const double beat = std::fmod(t, 0.25);
    const double kick = std::exp(-beat * 25.0) * std::sin(2.0 * M_PI * 55.0 * beat);
    const double tone = 0.4 * std::sin(2.0 * M_PI * (220.0 + 110.0 * channel) * t);
    const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * t + channel);
    return swell * (kick + tone) * (channel < 2 ? 1.0 : 0.6);
}

} // namespace

TEST(EngineReference, BitIdenticalToTheOneSampleLoop)
{
    struct Case {
        double sampleRate, otherRate; // otherRate: taken at the stretch with a new rate
        int maxBlock;
        std::vector<int> blockSizes;
    };
    // Empty blocks in every cycle: they process nothing and send the meter value again.
    const Case cases[] = {
        {44100.0, 48000.0, 512, {512, 100, 0, 1, 64, 333, 7}},
        {48000.0, 96000.0, 256, {256, 37, 0, 200}},
        {96000.0, 44100.0, 1024, {1000, 0, 24}},
        {32000.0, 44100.0, 300, {300, 1, 299, 0}},
    };
    for (const auto& c : cases) {
        PluginFixture f(c.sampleRate, c.maxBlock);
        f.plug->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, true);
        // Only a rate outside the table takes the plug-in's own choice of factor.
        ASSERT_EQ(f.plug->GetSampleRate(), c.sampleRate);
        ReferenceEngine ref(c.sampleRate, f.plug->ColourCompensation());
        double discarded;
        f.plug->TakePublishedValue(kMeter, discarded);

        std::vector<double> in[4], out[2];
        for (auto& v : in)
            v.resize(c.maxBlock);
        for (auto& v : out)
            v.resize(c.maxBlock);
        long position = 0;
        int block = 0;
        int unclampedMeters = 0, meters = 0;
        const int blocksPerSetting = 60;
        for (const auto& stretch : kStretches) {
            const double* setting = stretch.values;
            if (stretch.reset == Reset::kStopStart) {
                // Stopping processing resets the engine.
                f.plug->setProcessing(false);
                f.plug->setProcessing(true);
                ref.reset(ref.sr);
            } else if (stretch.reset == Reset::kNewRate) {
                // Stopping resets at the old rate, the new set-up at the new one.
                f.plug->setProcessing(false);
                f.plug->setActive(false);
                Steinberg::Vst::ProcessSetup setup{};
                setup.processMode = Steinberg::Vst::kRealtime;
                setup.symbolicSampleSize = Steinberg::Vst::kSample64;
                setup.maxSamplesPerBlock = c.maxBlock;
                setup.sampleRate = c.otherRate;
                ASSERT_EQ(f.plug->setupProcessing(setup), Steinberg::kResultOk);
                f.plug->setActive(true);
                f.plug->setProcessing(true);
                ref.reset(ref.sr);
                ref.reset(c.otherRate);
            }
            const double rate = ref.sr;
            // Factors a few ulps off hide behind the single-precision roundings of the outputs.
            if (ref.factor != ref.otherFactor) {
                ASSERT_EQ(f.plug->ColourCompensation(), ref.factor) << rate << " Hz";
            }
            auto changes = vst3host::ParameterChanges::create();
            for (int p = 0; p < kNumParams; ++p)
                if (p != kMeter)
                    changes->add(static_cast<Steinberg::Vst::ParamID>(p),
                                 f.plug->GetParam(p)->ToNormalized(setting[p]));
            bool first = true;
            for (int b = 0; b < blocksPerSetting; ++b, ++block) {
                const int frames = c.blockSizes[block % c.blockSizes.size()];
                for (int ch = 0; ch < 4; ++ch) {
                    for (int n = 0; n < frames; ++n)
                        in[ch][n] =
                            (stretch.silent >> ch) & 1u ? 0.0 : signal(ch, position + n, rate);
                    f.buffers.setInput(
                        ch / 2, ch % 2,
                        std::vector<double>(in[ch].begin(), in[ch].begin() + frames));
                }
                ASSERT_EQ(f.process(frames, first ? changes.get() : nullptr), Steinberg::kResultOk);
                if (first) {
                    double plain[kNumParams];
                    for (int p = 0; p < kNumParams; ++p)
                        plain[p] = f.plug->GetParam(p)->Value();
                    ref.set(plain);
                    first = false;
                }
                const double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
                double* outs[2] = {out[0].data(), out[1].data()};
                ref.block(ins, outs, frames);

                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < frames; ++n) {
                        const double got = f.buffers.output(0, ch, n);
                        ASSERT_EQ(std::memcmp(&got, &out[ch][n], sizeof got), 0)
                            << c.sampleRate << " Hz, block " << block << ", channel " << ch
                            << ", frame " << n << ": " << got << " vs " << out[ch][n];
                    }
                // The framework keeps only the normalised value, clamped to the slot's 0..1, and
                // exposes nothing else of it; within 0..1 that value is the meter value itself.
                double sent = -1.0;
                ASSERT_TRUE(f.plug->TakePublishedValue(kMeter, sent))
                    << c.sampleRate << " Hz, block " << block << ": no meter value sent";
                ASSERT_EQ(sent, f.plug->GetParam(kMeter)->ToNormalized(ref.meter))
                    << c.sampleRate << " Hz, block " << block;
                ASSERT_EQ(f.plug->GetLastPublishedValue(kMeter), sent);
                ++meters;
                if (ref.meter >= 0.0 && ref.meter < 1.0) {
                    ASSERT_EQ(sent, ref.meter) << c.sampleRate << " Hz, block " << block;
                    ++unclampedMeters;
                }
                position += frames;
            }
        }
        // Most comparisons see the meter value unclamped, and each meter rule had its turn.
        EXPECT_GT(unclampedMeters, meters * 3 / 4) << c.sampleRate;
        EXPECT_GT(ref.leftOnlyReduces, 2000) << c.sampleRate;
        EXPECT_GT(ref.rightOnlyReduces, 2000) << c.sampleRate;
    }
}
