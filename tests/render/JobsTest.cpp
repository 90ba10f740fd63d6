// --jobs: files rendered at once, each in its own plug-in instances, give the same outputs,
// pictures, summaries and state as one at a time; a file that fails stops the batch after
// the files under way.
#include "RenderHarness.h"

#include <regex>
#include <sstream>

using namespace render_test;

namespace {

// The summaries without their time lines, which differ from run to run.
std::string withoutTimes(const std::string& out)
{
    return std::regex_replace(out, std::regex("  time  [^\n]*\n"), "");
}

std::multiset<std::string> lines(const std::string& text)
{
    std::multiset<std::string> r;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        r.insert(line);
    return r;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    if (a.extension() != ".wav")
        return slurp(a) == slurp(b);
    const Audio x = readAudio(a);
    const Audio y = readAudio(b);
    return x.format == y.format && x.rate == y.rate && x.frames == y.frames &&
           firstDifference(x.channels, y.channels) == -1;
}

class Jobs : public RenderTest {
protected:
    // Five files of different lengths, stereo and mono, and a key for all of them.
    void SetUp() override
    {
        RenderTest::SetUp();
        const size_t lengths[] = {30000, 12000, 45000, 700, 20000};
        for (unsigned i = 0; i < 5; ++i) {
            const std::string name = "in" + std::to_string(i) + ".wav";
            inputs.push_back((work / name).string());
            writeAudio(work / name, material(i == 2 ? 1 : 2, lengths[i], 40 + i));
        }
        writeAudio(work / "key.wav", keyMaterial(1, 32000));
    }

    Outcome batch(const std::string& folder, std::vector<std::string> extra)
    {
        std::vector<std::string> args = inputs;
        args.insert(args.end(),
                    {"--out-dir", (work / folder).string(), "--plot-dir", (work / folder).string(),
                     "--sidechain", (work / "key.wav").string(), "--set", "Threshold=6", "--set",
                     "Time Constant=0.4ms - Auto", "--state-out",
                     (work / (folder + ".bin")).string()});
        args.insert(args.end(), extra.begin(), extra.end());
        return runRender(args, logs);
    }

    std::vector<std::string> inputs;
};

TEST_F(Jobs, RenderLikeOneAtATime)
{
    const Outcome serial = batch("serial", {"--jobs", "1"});
    ASSERT_EQ(serial.status, 0) << serial.err;
    for (const auto& [folder, extra] :
         {std::pair<std::string, std::vector<std::string>>{"three", {"--jobs", "3"}},
          {"five", {"--jobs=5"}},
          {"many", {"--jobs", "64"}},
          {"default", {}}}) {
        SCOPED_TRACE(folder);
        const Outcome parallel = batch(folder, extra);
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        // Every output sample for sample (the WAV header's PEAK chunk holds the time it was
        // written) and every plot byte for byte.
        ASSERT_EQ(listing(work / folder), listing(work / "serial"));
        for (auto& name : listing(work / "serial"))
            EXPECT_TRUE(sameFile(work / folder / name, work / "serial" / name)) << name;
        EXPECT_EQ(bytesOf(work / (folder + ".bin")), bytesOf(work / "serial.bin"));
        // The summaries in the inputs' order, naming the same files and figures.
        std::string expected = withoutTimes(serial.out);
        std::string got = withoutTimes(parallel.out);
        for (auto* s : {&expected, &got})
            *s = std::regex_replace(*s, std::regex("/(serial|three|five|many|default)/"), "/X/");
        EXPECT_EQ(got, expected);
        // The same notes, in the order the files finished.
        EXPECT_EQ(lines(parallel.err), lines(serial.err));
    }
    // And what one file alone gives.
    const Outcome single = runRender({inputs[2], "-o", (work / "single.wav").string(),
                                      "--sidechain", (work / "key.wav").string(), "--set",
                                      "Threshold=6", "--set", "Time Constant=0.4ms - Auto"},
                                     logs);
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(sameFile(work / "single.wav", work / "serial" / "in2.wav"));
}

TEST_F(Jobs, AFailedFileEndsTheBatchAfterTheFilesUnderWay)
{
    // in1's output is a FIFO that the test stops reading, which holds its render while the
    // others finish; then in1 shrinks, and its render fails.
    writeAudio(work / "in1.wav", material(2, 96000, 41));
    fs::create_directories(work / "out");
    FifoReader held(work / "out" / "in1.au", 4096);
    const Running running = startRender({inputs[0], inputs[1], inputs[2], "--out-dir",
                                         (work / "out").string(), "--out-ext", "au", "--jobs", "3"},
                                        logs);
    ASSERT_TRUE(held.paused()) << "the render never wrote in1's output";
    // The two other files complete while in1 is held.
    for (int i = 0;
         i < 2000 && !(fs::exists(work / "out" / "in0.au") && fs::exists(work / "out" / "in2.au"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::resize_file(work / "in1.wav", fs::file_size(work / "in1.wav") / 20);
    held.resume();
    const Outcome run = finish(running);
    held.take();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("/in1.wav ended after "), std::string::npos) << run.err;
    EXPECT_EQ(listing(work / "out"), (std::set<std::string>{"in0.au", "in1.au", "in2.au"}));
    EXPECT_TRUE(isFifo(work / "out" / "in1.au"));
    // The finished files are reported, in order; the failed one is not.
    const size_t first = run.out.find("in0.wav -> ");
    const size_t third = run.out.find("in2.wav -> ");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(third, std::string::npos) << run.out;
    EXPECT_LT(first, third);
    EXPECT_EQ(run.out.find("in1.wav -> "), std::string::npos) << run.out;
}

TEST_F(Jobs, ArePositive)
{
    for (const char* n : {"0", "-2", "65", "two", ""}) {
        const Outcome run =
            runRender({inputs[0], "--out-dir", (work / "o").string(), "--jobs", n}, logs);
        EXPECT_EQ(run.status, 2) << n;
        EXPECT_NE(run.err.find("--jobs takes a whole number from 1 to 64"), std::string::npos)
            << run.err;
    }
}

} // namespace
