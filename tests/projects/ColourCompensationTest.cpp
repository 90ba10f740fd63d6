/*
 * Pins down the compensation gain across sample rates. Six listed rates must return F660CONV's
 * fixed factor exactly; other positive rates must cancel, to the nearest 0.1 dB, the stretched
 * response's gain at the reference frequency. Zero, negative, NaN and infinite rates must return
 * 0.
 */
#include "ColourCompensation.h"
#include "F660CONV.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ColourCompensation, SupportedRatesKeepTheirFixedFactors)
{
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
    for (double sr : rates)
        EXPECT_EQ(colourCompensationGain(sr), F660CONV::compensationGain(sr)) << sr;
}

TEST(ColourCompensation, OtherRatesComeToUnityAtTheReference)
{
    const double rates[] = {8000.0, 22050.0, 32000.0, 44100.5, 176400.0, 352800.0, 768000.0};
    for (double sr : rates) {
        const double factor = colourCompensationGain(sr);
        ASSERT_GT(factor, 0.0) << sr;
        const double gainDb = stretchedResponseGainDb(sr, colourReferenceFrequency(sr));
        // Undoes exp(dB * 0.1151292546497), so a factor of 0.749894 reads back as -2.5 dB. The
        // assertion above keeps the logarithm finite.
        const double compensationDb = std::log(factor) / 0.1151292546497;
        // Rounded to 0.1 dB, so within half a step of unity.
        EXPECT_LE(std::fabs(gainDb + compensationDb), 0.05 + 1e-9) << sr;
        EXPECT_NEAR(compensationDb * 10.0, std::round(compensationDb * 10.0), 1e-9) << sr;
    }
}

TEST(ColourCompensation, LowRatesUseAQuarterOfTheRate)
{
    EXPECT_EQ(colourReferenceFrequency(44100.0), 1000.0);
    // At 4000 a quarter of the rate is exactly 1000, the same value as at 44100.
    EXPECT_EQ(colourReferenceFrequency(4000.0), 1000.0 * 4000.0 / 4000.0);
    EXPECT_EQ(colourReferenceFrequency(1234.5678), 1234.5678 * 0.25);
    EXPECT_GT(colourCompensationGain(1234.5678), 0.0);
}

TEST(ColourCompensation, NonsenseRatesGiveSilence)
{
    const double rates[] = {0.0, -44100.0, std::nan(""), INFINITY};
    for (double sr : rates)
        EXPECT_EQ(colourCompensationGain(sr), 0.0) << sr;
}
