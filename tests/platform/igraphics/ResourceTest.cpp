/*
 * Checks how the editor finds and loads images and fonts, and how it works out the bundle and
 * music folders. The shared fixture builds two temporary resource folders and an editor whose
 * locator points at them; a test writes files there, loads through the editor or asks the locator,
 * and compares sizes, chosen resolution or decode count. The image cache is reached through static
 * calls, so it outlives any one editor and is cleared on both sides of a test. The path tests
 * further down need no editor and run from tables of input and expected text.
 */
#include "EditorFixture.h"

#include <cstdlib>
#include <fstream>

namespace edtest {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test works in its own folder with its own file names, and starts with an empty
// cache, so no test sees another's images.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BitmapCache::Clear();
        dir = MakeTempDir("res");
        graphics.reset(MakeGraphics(delegate, 815, 331, 60, 1.2f));
        locator.bundleResources = (dir / "bundle").string();
        locator.sharedResources = (dir / "music").string();
        fs::create_directories(locator.bundleResources);
        fs::create_directories(locator.sharedResources);
        graphics->SetResourceLocator(locator);
    }
    void TearDown() override
    {
        BitmapCache::Clear();
        fs::remove_all(dir);
    }

    // Only joins the path: nothing is created or checked. It reads the locator, so it is usable
    // once SetUp has filled that in.
    fs::path Bundle(const std::string& name) const
    {
        return fs::path(locator.bundleResources) / name;
    }
    fs::path Music(const std::string& name) const
    {
        return fs::path(locator.sharedResources) / name;
    }

    // Members are destroyed in reverse order, so the delegate declared here outlives the editor
    // that was built on it.
    FakeDelegate delegate;
    std::unique_ptr<IGraphics> graphics;
    ResourceLocator locator;
    fs::path dir;
};

struct OrderCase {
    const char* name;
    std::vector<int> present; // resolutions whose file exists
    float screenScale;
    int expected; // resolution used, 0 for none
};

// Takes its parameter through WithParamInterface because ResourceTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ResolutionOrderTest : public ResourceTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ResolutionOrderTest, TakesTheFirstResolutionThatExists)
{
    const OrderCase& c = GetParam();
    for (int r : c.present) {
        const std::string file = r == 1 ? "K.png" : "K@" + std::to_string(r) + "x.png";
        WriteStrip(Bundle(file).string(), 20, 10, 4, r, r);
    }
    // The scale must be set before the load, because it decides which resolution is tried first.
    graphics->SetScreenScale(c.screenScale);
    const IBitmap bitmap = graphics->LoadBitmap("K.png", 4, false, 0);
    EXPECT_EQ(bitmap.GetResolution(), c.expected);
    if (c.expected) {
        // Whatever the resolution, the 1x sizes are the same.
        EXPECT_EQ(bitmap.W(), 20);
        EXPECT_EQ(bitmap.H(), 40);
        EXPECT_EQ(bitmap.FH(), 10);
        EXPECT_EQ(bitmap.N(), 4);
    } else {
        EXPECT_EQ(bitmap.W(), 0);
        EXPECT_EQ(bitmap.H(), 0);
        EXPECT_EQ(bitmap.N(), 0);
    }
}

// The rows pin down an order for each scale. On a 1x screen 1 wins over 2 and 3, but without it 3
// wins over 2. On a 2x screen 2 comes first, and 3 still beats 1. A scale of 1.25 counts as 2, so
// with 1 and 2 present it takes 2. With no file at all the resolution is 0.
INSTANTIATE_TEST_SUITE_P(Cases, ResolutionOrderTest,
                         ::testing::Values(OrderCase{"OneOnStandardScreen", {1, 2, 3}, 1.f, 1},
                                           OrderCase{
                                               "ThreeBeforeTwoOnStandardScreen", {2, 3}, 1.f, 3},
                                           OrderCase{"TwoWhenOnlyTwo", {2}, 1.f, 2},
                                           OrderCase{"TwoOnDenseScreen", {1, 2, 3}, 2.f, 2},
                                           OrderCase{"ThreeBeforeOneOnDenseScreen", {1, 3}, 2.f, 3},
                                           OrderCase{"OneServesDenseScreen", {1}, 2.f, 1},
                                           OrderCase{"FractionalScaleRoundsUp", {1, 2}, 1.25f, 2},
                                           OrderCase{"TwoBeforeOneOnTripleScreen", {1, 2}, 3.f, 2},
                                           OrderCase{"Missing", {}, 1.f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceTest, FolderOrderIsBundleThenMusicThenPath)
{
    WriteStrip(Music("A.png").string(), 8, 8, 1, 2);
    WriteStrip(Bundle("A.png").string(), 8, 8, 1, 1);
    EXPECT_EQ(locator.Locate("A.png", "png"), Bundle("A.png").string());
    // With the bundle copy gone the same call gives the music copy, so the first answer must not
    // be remembered between calls.
    fs::remove(Bundle("A.png"));
    EXPECT_EQ(locator.Locate("A.png", "png"), Music("A.png").string());
    const fs::path elsewhere = dir / "B.png";
    WriteStrip(elsewhere.string(), 8, 8, 1, 3);
    // A full path outside both folders comes back as it was given, provided the file exists.
    EXPECT_EQ(locator.Locate(elsewhere.string(), "png"), elsewhere.string());
    EXPECT_EQ(locator.Locate((dir / "none.png").string(), "png"), "");
    // The extension must be the type asked for, ignoring case; folders are not files.
    WriteStrip(Bundle("C.PNG").string(), 8, 8, 1, 3);
    EXPECT_EQ(locator.Locate("C.PNG", "png"), Bundle("C.PNG").string());
    EXPECT_EQ(locator.Locate("C.PNG", "ttf"), "");
    fs::create_directories(Bundle("D.png"));
    EXPECT_EQ(locator.Locate("D.png", "png"), "");
}

TEST_F(ResourceTest, CacheAnswersRepeatedLoadsAndScaleChanges)
{
    WriteStrip(Bundle("S.png").string(), 10, 10, 3, 1);
    // The counter is compared as a difference, so decodes made by earlier tests do not matter.
    const int before = BitmapCache::DecodeCount();
    const IBitmap a = graphics->LoadBitmap("S.png", 3);
    const IBitmap b = graphics->LoadBitmap("S.png", 3);
    EXPECT_EQ(BitmapCache::DecodeCount(), before + 1);
    // The two bitmaps must share one object; equal pixels in separate copies would not pass.
    EXPECT_EQ(a.GetAPIBitmap(), b.GetAPIBitmap());
    // A second editor shares it; a draw scale change decodes nothing again.
    FakeDelegate other;
    // Declared after its delegate, so it is destroyed before it.
    std::unique_ptr<IGraphics> g2(MakeGraphics(other, 815, 331, 60, 1.2f));
    g2->SetResourceLocator(locator);
    EXPECT_EQ(g2->LoadBitmap("S.png", 3).GetAPIBitmap(), a.GetAPIBitmap());
    g2->Resize(815, 331, 2.f, false);
    EXPECT_EQ(g2->LoadBitmap("S.png", 3).GetAPIBitmap(), a.GetAPIBitmap());
    // On a 2x screen the 1x file is found again: the entry under resolution 1 answers.
    g2->SetScreenScale(2.f);
    EXPECT_EQ(g2->LoadBitmap("S.png", 3).GetAPIBitmap(), a.GetAPIBitmap());
    // Five loads through two editors, at two draw scales and two screen scales, have cost one
    // decode.
    EXPECT_EQ(BitmapCache::DecodeCount(), before + 1);
}

struct BadCase {
    const char* name;
    // A std::string rather than a char pointer, because some of the contents hold zero bytes.
    std::string bytes;
};

// Builds the start of a PNG file, the signature and the header chunk, with no image data after it.
// The sizes can therefore be as large as a case needs without a large file.
std::string PngHeader(uint32_t w, uint32_t h)
{
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed: without it the string would end at the first zero byte.
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {w, h}) {
        // PNG stores numbers with the highest byte first, so 100000 (0x000186A0) is written as 00
        // 01 86 A0.
        for (int shift = 24; shift >= 0; shift -= 8)
            s += static_cast<char>((v >> shift) & 0xFF);
    }
    s += std::string("\x08\x06\0\0\0", 5);
    s += std::string("\0\0\0\0", 4); // wrong CRC
    return s;
}

class BadImageTest : public ResourceTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadImageTest, GivesAnEmptyBitmapAndAZeroSizeControlThatDrawsNothing)
{
    WriteBytes(Bundle("X.png"), GetParam().bytes);
    const IBitmap bitmap = graphics->LoadBitmap("X.png", 81);
    EXPECT_FALSE(bitmap.IsValid());
    EXPECT_EQ(bitmap.W(), 0);
    EXPECT_EQ(bitmap.H(), 0);
    EXPECT_EQ(bitmap.N(), 0);
    IControl* knob = graphics->AttachControl(new IBKnobControl(10, 10, bitmap, kMix));
    EXPECT_TRUE(knob->GetRECT().Empty());
    // An empty rectangle catches no pointer, which is why the mouse calls below go straight to the
    // knob.
    EXPECT_EQ(graphics->GetMouseControl(10.f, 10.f), nullptr);
    // Dragging and drawing it are harmless.
    knob->OnMouseDown(10, 10, IMouseMod{});
    knob->OnMouseDrag(10, 10, 0, -50, IMouseMod{});
    knob->SetValueFromDelegate(0.7);
    // Marks everything for redrawing, so that the pass has a reason to reach the empty control.
    graphics->SetAllDirty();
    EXPECT_TRUE(graphics->Draw());
}

// The cases fail at different points: no bytes, no known format, a header without data, sizes
// beyond reason, and a JPEG cut off after its first bytes. At four bytes a pixel, 100000 by 100000
// would need 40 billion bytes, more than 32 bits can count; 0x7FFFFFFF is the largest signed
// 32-bit height.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadImageTest,
    ::testing::Values(BadCase{"Empty", ""}, BadCase{"Text", "not an image at all"},
                      BadCase{"TruncatedPng", PngHeader(16, 16)},
                      BadCase{"AbsurdPng", PngHeader(100000, 100000)},
                      BadCase{"TallerThanAllowedPng", PngHeader(1, 0x7FFFFFFF)},
                      BadCase{"TruncatedJpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceTest, MissingFileGivesAnEmptyBitmap)
{
    const IBitmap bitmap = graphics->LoadBitmap("Nowhere.png", 81);
    EXPECT_EQ(bitmap.N(), 0);
    // The number of frames asked for is kept although nothing was loaded, so 81 here stands beside
    // an N() of 0.
    EXPECT_EQ(bitmap.GetRequestedFrames(), 81);
    EXPECT_EQ(graphics->LoadBitmap("Picture.gif", 1).N(), 0);
}

TEST_F(ResourceTest, CorruptVariantFallsBackToTheNextResolution)
{
    WriteStrip(Bundle("V.png").string(), 10, 10, 2, 1);
    // This name comes first on a 2x screen and the file exists, so only the failed decode can send
    // the search on to the 1x file.
    WriteBytes(Bundle("V@2x.png"), "garbage");
    graphics->SetScreenScale(2.f);
    const IBitmap bitmap = graphics->LoadBitmap("V.png", 2);
    EXPECT_EQ(bitmap.GetResolution(), 1);
    EXPECT_EQ(bitmap.FH(), 10);
}

TEST_F(ResourceTest, DecodesJpeg)
{
    ASSERT_TRUE(WriteGreyJpeg(Bundle("J.jpg").c_str(), 32, 64, 128));
    const IBitmap bitmap = graphics->LoadBitmap("J.jpg", 2);
    // An assertion that stops the test, because the pixels are read through the bitmap below. The
    // 64 rows split into two frames of 32.
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.W(), 32);
    EXPECT_EQ(bitmap.FH(), 32);
    // Opaque, roughly the grey it was written with.
    const uint32_t p = bitmap.GetAPIBitmap()->Pixels()[0];
    EXPECT_EQ(p >> 24, 0xFFu);
    // JPEG is lossy, so the grey may be off by up to 3.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 3);
}

TEST_F(ResourceTest, FontIsFoundAndRegistered)
{
    fs::copy_file(kRobotoPath, Bundle("Roboto-Regular.ttf"));
    EXPECT_TRUE(graphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    EXPECT_GT(graphics->MeasureText(DEFAULT_TEXT, "-18 dB").W(), 10.f);
    WriteBytes(Bundle("Broken.ttf"), "not a font");
    EXPECT_FALSE(graphics->LoadFont("Broken", "Broken.ttf"));
    EXPECT_FALSE(graphics->LoadFont("Missing", "Missing.ttf"));
    IText broken = DEFAULT_TEXT;
    broken.mFont = "Broken";
    // A font that failed to load measures as zero width; no other font takes its place.
    EXPECT_EQ(graphics->MeasureText(broken, "text").W(), 0.f);
}

struct ModuleCase {
    const char* name;
    const char* module;
    const char* resources;
};

class BundlePathTest : public ::testing::TestWithParam<ModuleCase> {};

// The file name and the architecture folder are dropped and Resources is added. The same steps on
// /usr/lib/foo/bar.so would give /usr/lib/Resources, but a module outside a bundle must give an
// empty string.
TEST_P(BundlePathTest, ResourcesLieBesideTheModulesFolder)
{
    EXPECT_EQ(BundleResourcesFromModulePath(GetParam().module), GetParam().resources);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BundlePathTest,
    ::testing::Values(ModuleCase{"Bundle", "/a/Tovrane.vst3/Contents/x86_64-linux/Tovrane.so",
                                 "/a/Tovrane.vst3/Contents/Resources"},
                      ModuleCase{"NotInBundle", "/usr/lib/foo/bar.so", ""},
                      ModuleCase{"BareName", "Tovrane.so", ""}, ModuleCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct UserDirsCase {
    const char* name;
    const char* text;
    const char* expected;
};

class MusicDirTest : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(MusicDirTest, ParsesUserDirs)
{
    EXPECT_EQ(ParseMusicDir(GetParam().text, "/home/u"), GetParam().expected);
}

// A value counts when it is quoted, closed, and either absolute or starting with $HOME as a whole
// name, so $HOMEX is refused. An empty result means no usable entry; of two good entries the later
// one counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicDirTest,
    ::testing::Values(
        UserDirsCase{"HomeRelative", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/u/Musik"},
        UserDirsCase{"Absolute", "# c\nXDG_MUSIC_DIR=\"/data/music\"\n", "/data/music"},
        UserDirsCase{"OtherKeysOnly", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", ""},
        UserDirsCase{"Commented", "#XDG_MUSIC_DIR=\"/x\"\n", ""},
        UserDirsCase{"Relative", "XDG_MUSIC_DIR=\"Music\"\n", ""},
        UserDirsCase{"OtherVariable", "XDG_MUSIC_DIR=\"$HOMEX/m\"\n", ""},
        UserDirsCase{"LastWins", "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\n", "/b"},
        UserDirsCase{"Unterminated", "XDG_MUSIC_DIR=\"/a\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets environment variables for one test and puts them back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : mName(name)
    {
        // The old value is copied before setenv runs, since the pointer from getenv may not stay
        // valid after the change.
        if (const char* old = std::getenv(name))
            mOld = old;
        // Tells a variable that was unset from one set to an empty string; mOld is empty in both
        // cases, but the destructor must treat them differently.
        mHad = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (mHad)
            setenv(mName, mOld.c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. String literals do.
    const char* mName;
    std::string mOld;
    bool mHad = false;
};

TEST_F(ResourceTest, MusicFolderComesFromUserDirsElseHomeMusic)
{
    const fs::path home = dir / "home";
    fs::create_directories(home / "cfg");
    ScopedEnv h("HOME", home.string());
    ScopedEnv x("XDG_CONFIG_HOME", (home / "cfg").string());
    // There is no user-dirs.dirs yet, so the fallback under HOME answers. The folder itself was
    // not created: the result is a path, not a promise that it exists.
    EXPECT_EQ(UserMusicFolder(), (home / "Music").string());
    WriteBytes(home / "cfg" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Klang\"\n");
    // The new file counts at once, so the folder is worked out anew on this call.
    EXPECT_EQ(UserMusicFolder(), (home / "Klang").string());
    const ResourceLocator fromModule = ResourceLocator::ForThisModule("Tovrane");
    EXPECT_EQ(fromModule.sharedResources, (home / "Klang" / "Tovrane" / "Resources").string());
    // The test program does not lie in a bundle.
    EXPECT_EQ(fromModule.bundleResources, "");
}

} // namespace
} // namespace edtest
