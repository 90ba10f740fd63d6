#include "F660HARM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kDrive = 0.095;

double shape(double x)
{
    F660HARM stage;
    stage.process(&x, 1, kDrive);
    return x;
}

struct ShapeCase {
    double input;
    double output;
};

// Printed to six significant digits; the tolerance is half a unit in the last printed digit.
const ShapeCase kShapeCases[] = {
    {0.0, 3.62371e-05}, {0.1, 0.0308444},  {1.0, 0.288765},     {-1.0, -0.288408},
    {2.0, 0.475411},    {3.0, 0.523237},   {5.0, 0.415399},     {-5.0, -0.420195},
    {10.0, 0.695610},   {100.0, 0.842501}, {-100.0, -0.853429},
};

} // namespace

TEST(F660HARM, ShapeAtTheLoopDrive)
{
    for (const auto& c : kShapeCases) {
        const double tolerance =
            0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(c.output))) - 5);
        EXPECT_NEAR(shape(c.input), c.output, tolerance) << "input " << c.input;
    }
}

TEST(F660HARM, EvenTermsMakeTheCurveAsymmetric)
{
    EXPECT_NE(shape(1.0), -shape(-1.0));
    EXPECT_GT(shape(1.0), -shape(-1.0));
    // Saturated tanh: the output is the polynomial at +-1.
    EXPECT_EQ(shape(95.0 * 1.5), shape(1.0e6));
    EXPECT_EQ(shape(-95.0 * 1.5), shape(-1.0e6));
}

TEST(F660HARM, FoldsBackAboveTheFirstMaximum)
{
    double previous = shape(0.0);
    for (double x = 0.05; x <= 2.85; x += 0.05) {
        const double y = shape(x);
        EXPECT_GT(y, previous) << "not rising at " << x;
        previous = y;
    }
    EXPECT_LT(shape(5.65), shape(2.88));
    EXPECT_GT(shape(10.6), shape(5.65));
    EXPECT_LT(shape(17.6), shape(10.6));
}

TEST(F660HARM, NotANumberStaysNotANumber)
{
    EXPECT_TRUE(std::isnan(shape(std::numeric_limits<double>::quiet_NaN())));
}

TEST(F660HARM, ProcessesOnlyCountSamplesInPlace)
{
    double buffer[3] = {1.0, 2.0, 3.0};
    F660HARM stage;
    stage.process(buffer, 0, kDrive);
    stage.process(buffer, -4, kDrive);
    EXPECT_EQ(buffer[0], 1.0);
    EXPECT_EQ(buffer[1], 2.0);
    EXPECT_EQ(buffer[2], 3.0);

    stage.process(buffer, 2, kDrive);
    EXPECT_EQ(buffer[0], shape(1.0));
    EXPECT_EQ(buffer[1], shape(2.0));
    EXPECT_EQ(buffer[2], 3.0);
}

TEST(F660HARM, HasNoHiddenState)
{
    F660HARM left, right;
    for (double x = -120.0; x <= 120.0; x += 0.37) {
        double a = x, b = x, c = x;
        left.process(&a, 1, kDrive);
        left.process(&b, 1, kDrive);
        right.process(&c, 1, kDrive);
        ASSERT_EQ(a, b);
        ASSERT_EQ(a, c);
    }
}

TEST(F660HARM, ARunOfSamplesMatchesOneAtATime)
{
    // Runs longer than the internal chunk, odd lengths, and the special values.
    std::vector<double> input;
    for (int i = 0; i < 300; ++i)
        input.push_back((i - 150) * 0.731);
    input.push_back(0.0);
    input.push_back(-0.0);
    input.push_back(std::numeric_limits<double>::infinity());
    input.push_back(-std::numeric_limits<double>::infinity());
    input.push_back(1e-300);

    for (int count : {1, 7, 64, 65, 129, static_cast<int>(input.size())}) {
        std::vector<double> run(input.begin(), input.begin() + count);
        F660HARM().process(run.data(), count, kDrive);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(run[i], shape(input[i])) << "count " << count << " index " << i;
    }
}

namespace {

// The coefficients K10 .. K0 as printed, each selecting its single-precision value.
const float kPolynomial[11] = {0.42844397f,  41.619328f, -1.2633328f,  -94.16663f,
                               1.150326f,    72.873314f, -0.33976302f, -22.722977f,
                               0.018826164f, 3.2449338f, 3.62371e-05f};

float shaped(double x, double drive)
{
    const float a = static_cast<float>(x * drive);
    return a > 0.0f ? std::tanh(a) : -std::tanh(-a);
}

// Horner's rule with each product and sum in double, rounded to single after every addition.
double stepwise(double x, double drive)
{
    const double c = shaped(x, drive);
    float acc = static_cast<float>(c * static_cast<double>(kPolynomial[0]) +
                                   static_cast<double>(kPolynomial[1]));
    for (int n = 2; n < 11; ++n)
        acc =
            static_cast<float>(static_cast<double>(acc) * c + static_cast<double>(kPolynomial[n]));
    return acc;
}

// The same rule with the product and the sum each rounded to single precision.
double singleOnly(double x, double drive)
{
    const float c = shaped(x, drive);
    float acc = c * kPolynomial[0] + kPolynomial[1];
    for (int n = 2; n < 11; ++n)
        acc = acc * c + kPolynomial[n];
    return acc;
}

} // namespace

TEST(F660HARM, BitExactAgainstTheStepwiseDefinition)
{
    // Dense over the rising part, the folds and tanh's saturation, for the loop's drive and
    // two others; one call over the whole sweep and one call per sample.
    std::vector<double> input;
    for (int i = -240000; i <= 240000; ++i)
        input.push_back(i * 0.0005);
    for (double x : {1e-300, -1e-300, 1e-40, -1e-40, 1e6, -1e6})
        input.push_back(x);

    for (double drive : {kDrive, 0.5, 1.0 / 3.0}) {
        std::vector<double> run = input;
        F660HARM().process(run.data(), static_cast<int>(run.size()), drive);
        size_t floatHornerDiffers = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            const double expected = stepwise(input[i], drive);
            ASSERT_EQ(run[i], expected) << "drive " << drive << " input " << input[i];
            if (i % 5 == 0) {
                double one = input[i];
                F660HARM().process(&one, 1, drive);
                ASSERT_EQ(one, expected) << "drive " << drive << " input " << input[i];
            }
            if (singleOnly(input[i], drive) != expected)
                ++floatHornerDiffers;
        }
        // The sweep tells the rounding points apart: a single-precision Horner misses a large
        // share (most at the loop's drive, fewer where tanh saturates for much of the sweep).
        EXPECT_GT(floatHornerDiffers, input.size() / (drive == kDrive ? 2 : 10))
            << "drive " << drive;
    }
}
