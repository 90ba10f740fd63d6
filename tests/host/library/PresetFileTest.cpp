// .vstpreset files: the layout the writer produces, files in the shapes other tools write,
// every malformed file refused with its reason, the 'Info' XML, and the atomic writer.
#include "vst3host/Error.h"
#include "vst3host/Preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include <sys/stat.h>

using vst3host::ClassId;
using vst3host::Error;
using vst3host::ErrorKind;
using vst3host::Preset;
using vst3host::PresetInfo;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first eight bytes lie outside the plain letters in part, the last eight are ASCII
// characters. The tests compare this array with what the reader returns, and its hex form below
// with what the writer puts in the header, so the two constants must be changed together.
const ClassId kClass{'\xF2', '\xAE', '\xE7', '\x0D', '\x00', '\xDE', '\x4F', '\x4E',
                     'Q',    'l',    'h',    'v',    'T',    'O',    'V',    '1'};
// Two digits for each byte of kClass, in array order: '\xF2' gives "F2", 'Q' gives "51" and the
// closing '1' gives "31". No bytes are swapped, as some GUID notations would do.
constexpr const char* kClassHex = "F2AEE70D00DE4F4E516C6876544F5631";

// Returns n bytes that count up from `from`, wrapping after 255 through the cast. Since each byte
// differs from its neighbour, data read from a shifted offset does not compare equal. counting(96,
// 7) runs from 7 to 102, so it also differs from counting(96) at every position.
Bytes counting(size_t n, std::uint8_t from = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// A preset with every optional part filled in, so encoding it yields three chunks. Both states are
// 96 bytes long, and the layout test's offsets (48, 144, 240) depend on that.
Preset sample()
{
    Preset p;
    p.classId = kClass;
    p.component = counting(96);
    p.controller = counting(96);
    // The fields are given by position: plug-in name, category, preset name, comment.
    p.info = PresetInfo{"Tovrane", "Fx|Dynamics", "Vocal Leveller", "For a lead vocal."};
    return p;
}

// Copies with memcpy because the 64-bit fields of list entries need not lie on an 8-byte boundary:
// entries are 20 bytes long and begin with a 4-byte id. The value is taken in the machine's own
// byte order. There is no bounds check, so the caller must ensure that `at + 8` does not exceed
// the size.
std::int64_t read64(const Bytes& b, size_t at)
{
    std::int64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
std::int32_t read32(const Bytes& b, size_t at)
{
    std::int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Overwrites eight bytes in place and never grows the vector, so the space must already exist.
void put64(Bytes& b, size_t at, std::int64_t v)
{
    std::memcpy(b.data() + at, &v, 8);
}
void put32(Bytes& b, size_t at, std::int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// A file as another tool may write it: the chunks' data in the order given, then the list
// with the entries in the order given (indices into `chunks`), then `trailing` bytes.
struct Chunk {
    // Exactly four characters are copied into the list entry, without a terminator, so the literal
    // must hold at least four.
    const char* id;
    Bytes data;
};
// Builds the bytes without the library's writer, so reader tests do not depend on it. An empty
// listOrder stands for file order, which means this helper cannot produce a list without entries
// unless `chunks` is empty too. With a single 96-byte chunk, the data starts at 48, the list at
// 144, its count is at 148, its one entry at 152, and the file ends at 172.
Bytes handMade(const std::vector<Chunk>& chunks, std::vector<int> listOrder = {},
               const char* classHex = kClassHex, std::int32_t version = 1, Bytes trailing = {})
{
    // The header takes 48 bytes: the magic at 0, the version at 4, 32 class digits at 8 and the
    // list's offset at 40. That last field stays zero until the chunks are in place.
    Bytes b(48);
    std::memcpy(b.data(), "VST3", 4);
    put32(b, 4, version);
    std::memcpy(b.data() + 8, classHex, 32);
    // Offset and size of each chunk, indexed like `chunks`. The offset is taken before the data is
    // appended. Two 96-byte chunks give {48, 96} and {144, 96}, whatever order the list later
    // names them in.
    std::vector<std::pair<std::int64_t, std::int64_t>> places;
    for (auto& c : chunks) {
        places.emplace_back(static_cast<std::int64_t>(b.size()),
                            static_cast<std::int64_t>(c.data.size()));
        b.insert(b.end(), c.data.begin(), c.data.end());
    }
    // Only now is the list's position known: it starts where the last chunk ended.
    put64(b, 40, static_cast<std::int64_t>(b.size()));
    if (listOrder.empty())
        for (size_t i = 0; i < chunks.size(); ++i)
            listOrder.push_back(static_cast<int>(i));
    // The four zero bytes reserve room for the entry count, which the next statement writes over
    // them.
    b.insert(b.end(), {'L', 'i', 's', 't', 0, 0, 0, 0});
    put32(b, b.size() - 4, static_cast<std::int32_t>(listOrder.size()));
    for (int i : listOrder) {
        const char* id = chunks[static_cast<size_t>(i)].id;
        b.insert(b.end(), id, id + 4);
        // Each entry is 20 bytes: the id, then 16 bytes added here for the offset and the size.
        // Counted back from the new end, the offset sits at -16 and the size at -8.
        b.resize(b.size() + 16);
        put64(b, b.size() - 16, places[static_cast<size_t>(i)].first);
        put64(b, b.size() - 8, places[static_cast<size_t>(i)].second);
    }
    // These bytes come after the last entry, where no offset or count in the file refers to them.
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
}

Bytes asBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace

// Checks the raw bytes rather than reading them back with decodePreset, because a mistake shared
// by writer and reader would cancel out in a round trip.
TEST(PresetFile, WriterLaysOutHeaderChunksAndList)
{
    const Bytes b = vst3host::encodePreset(sample());
    ASSERT_GE(b.size(), 48u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VST3");
    EXPECT_EQ(read32(b, 4), 1);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 40), kClassHex);

    // The expected text comes from presetInfoXml, so this test only shows that the writer stores
    // that text unchanged. What the XML contains is checked in the InfoXml tests further down.
    const std::string xml = vst3host::presetInfoXml(*sample().info);
    const std::int64_t list = read64(b, 40);
    EXPECT_EQ(list, 48 + 96 + 96 + static_cast<std::int64_t>(xml.size()));
    // The list has 8 bytes of tag and count and three 20-byte entries. Equality also shows that
    // nothing follows the list.
    ASSERT_EQ(b.size(), static_cast<size_t>(list) + 8 + 3 * 20);
    EXPECT_EQ(std::string(b.begin() + list, b.begin() + list + 4), "List");
    EXPECT_EQ(read32(b, static_cast<size_t>(list) + 4), 3);
    // Offsets add up without padding: 48 + 96 = 144 for the controller and 144 + 96 = 240 for the
    // info, whose length depends on the XML.
    const struct {
        const char* id;
        std::int64_t offset, size;
    } expected[] = {{"Comp", 48, 96}, {"Cont", 144, 96}, {"Info", 240, (std::int64_t)xml.size()}};
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = static_cast<size_t>(list) + 8 + 20 * i;
        EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), expected[i].id);
        EXPECT_EQ(read64(b, at + 4), expected[i].offset);
        EXPECT_EQ(read64(b, at + 12), expected[i].size);
    }
    EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 144), counting(96));
    EXPECT_EQ(std::string(b.begin() + 240, b.begin() + 240 + xml.size()), xml);
}

TEST(PresetFile, ReadsBackWhatItWrites)
{
    const Preset p = sample();
    const Preset back = vst3host::decodePreset(vst3host::encodePreset(p));
    EXPECT_EQ(back.classId, p.classId);
    EXPECT_EQ(back.component, p.component);
    EXPECT_EQ(back.controller, p.controller);
    // Fatal on purpose, since the lines below dereference the optional.
    ASSERT_TRUE(back.info);
    EXPECT_EQ(back.info->pluginName, "Tovrane");
    EXPECT_EQ(back.info->category, "Fx|Dynamics");
    EXPECT_EQ(back.info->name, "Vocal Leveller");
    EXPECT_EQ(back.info->comment, "For a lead vocal.");

    // Parts that were never set must come back as absent, not as empty values. The five-byte
    // component also shows that the state's length is not tied to 96.
    Preset bare;
    bare.classId = kClass;
    bare.component = counting(5);
    const Preset bareBack = vst3host::decodePreset(vst3host::encodePreset(bare));
    EXPECT_EQ(bareBack.component, counting(5));
    EXPECT_FALSE(bareBack.controller);
    EXPECT_FALSE(bareBack.info);
}

// One accepted file shape and what the reader must find in it. The class and the component are not
// listed because they are the same in every case.
struct OtherToolCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    // Called in the test body, so the bytes are built only when the case runs.
    std::function<Bytes()> make;
    bool controller;
    const char* presetName; // nullptr: no 'Info'
};

class OtherTools : public ::testing::TestWithParam<OtherToolCase> {};

TEST_P(OtherTools, AreRead)
{
    const OtherToolCase& c = GetParam();
    const Preset p = vst3host::decodePreset(c.make());
    EXPECT_EQ(p.classId, kClass);
    EXPECT_EQ(p.component, counting(96));
    EXPECT_EQ(p.controller.has_value(), c.controller);
    if (c.controller) {
        // The controller data starts at 7 and the component data at 0, so a reader that mixed up
        // the two would fail here.
        EXPECT_EQ(*p.controller, counting(96, 7));
    }
    // Fatal, so the name below is read only when an info is present. An expected "" still means
    // present, and only nullptr means absent.
    ASSERT_EQ(p.info.has_value(), c.presetName != nullptr);
    if (c.presetName) {
        EXPECT_EQ(p.info->name, c.presetName);
    }
}

const std::string kInfoXml = vst3host::presetInfoXml({"Tovrane", "Fx|Dynamics", "Glue", ""});

INSTANTIATE_TEST_SUITE_P(
    Shapes, OtherTools,
    ::testing::Values(
        OtherToolCase{"ComponentOnly",
                      [] {
                          return handMade({{"Comp", counting(96)}});
                      },
                      false, nullptr},
        OtherToolCase{"ChunksInReverse",
                      [] {
                          // The component comes last both in the data and in the list, so the
                          // reader may not expect it first.
                          return handMade({{"Info", asBytes(kInfoXml)},
                                           {"Cont", counting(96, 7)},
                                           {"Comp", counting(96)}});
                      },
                      true, "Glue"},
        OtherToolCase{
            "ListInAnotherOrder",
            [] {
                // The data stays in the order Comp, Cont while the list names Cont first. Each
                // entry keeps its own offset, 144 and then 48, so offsets in the list may go down.
                return handMade({{"Comp", counting(96)}, {"Cont", counting(96, 7)}}, {1, 0});
            },
            true, nullptr},
        OtherToolCase{"UnknownChunksSkipped",
                      [] {
                          // Unknown ids stand before and between the known ones, one of them made
                          // of control characters. The reader has to go by the offsets: Comp
                          // starts at 58 and Info at 157.
                          return handMade({{"Prog", counting(10)},
                                           {"Comp", counting(96)},
                                           {"\x01\x02\x03\x04", counting(3)},
                                           {"Info", asBytes(kInfoXml)}});
                      },
                      false, "Glue"},
        OtherToolCase{"EmptyUnknownChunk",
                      [] {
                          // The empty chunk lies at 144, which is also where Comp ends and the
                          // list begins. A chunk of no bytes there must not count as overlapping
                          // either neighbour.
                          return handMade({{"Comp", counting(96)}, {"Xtra", {}}});
                      },
                      false, nullptr},
        OtherToolCase{
            "LowerCaseClassId",
            [] {
                // The same digits in lower case must give the same class ID bytes.
                return handMade({{"Comp", counting(96)}}, {}, "f2aee70d00de4f4e516c6876544f5631");
            },
            false, nullptr},
        OtherToolCase{"LaterVersionTrailingBytes",
                      [] {
                          // Version 2 and two bytes after the list are both accepted, whereas
                          // version 0 is refused in the malformed cases.
                          return handMade({{"Comp", counting(96)}}, {}, kClassHex, 2, {1, 2});
                      },
                      false, nullptr},
        OtherToolCase{"InfoNotXml",
                      [] {
                          // An unreadable info does not make the file malformed: the preset still
                          // loads, with an info whose name is empty.
                          return handMade({{"Comp", counting(96)}, {"Info", {0xff, 0x00, '<'}}});
                      },
                      false, "" /* an Info with no readable field */}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    std::function<Bytes()> make;
    // Searched for as a substring, so the message may say more around it.
    const char* reason; // part of the message
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

// An exception of another type is not caught here and fails the test, so the reader must turn
// every one of these faults into an Error of kind PresetMalformed.
TEST_P(Malformed, IsRefusedWithItsReason)
{
    const MalformedCase& c = GetParam();
    try {
        vst3host::decodePreset(c.make());
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::PresetMalformed);
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
}

// The reference file, with one field changed.
Bytes good()
{
    // Comp fills 48 to 144, Cont 144 to 240, the list starts at 240 and the file ends at 288.
    return handMade({{"Comp", counting(96)}, {"Cont", counting(96, 7)}});
}
// Repeats the chunk sizes used in good(), so it has to follow any change there. After the list's
// 8-byte head, 40 bytes remain, which is why a claimed count of 3 is answered with "room for 2".
constexpr size_t kList = 48 + 96 + 96; // offset of the list in good()
// Start of the list entry i: 248 for Comp and 268 for Cont. Within an entry the offset is at +4
// and the size at +12.
size_t entry(int i)
{
    return kList + 8 + 20 * static_cast<size_t>(i);
}
// Works on a fresh file each time, so one case's damage cannot reach another.
Bytes changed(const std::function<void(Bytes&)>& change)
{
    Bytes b = good();
    change(b);
    return b;
}

// The two overlap cases are placed so that no other check applies. Cont moved to 190 (kList - 50)
// ends at 286, inside the 288-byte file and clear of Comp, but runs into the list at 240. Cont
// moved to 100 ends at 196, before the list, but begins inside Comp, which ends at 144.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    ::testing::Values(
        MalformedCase{"Empty", [] { return Bytes{}; }, "too short for a .vstpreset header: 0"},
        MalformedCase{"ShortHeader",
                      [] {
                          // One byte short of the 48-byte header, the largest size that must still
                          // be refused as too short.
                          const Bytes b = good();
                          return Bytes(b.begin(), b.begin() + 47);
                      },
                      "too short for a .vstpreset header: 47"},
        MalformedCase{"WrongMagic", [] { return changed([](Bytes& b) { b[3] = '2'; }); },
                      "does not begin with \"VST3\""},
        MalformedCase{"VersionZero", [] { return changed([](Bytes& b) { put32(b, 4, 0); }); },
                      "format version 0"},
        MalformedCase{"ClassIdNotHex", [] { return changed([](Bytes& b) { b[20] = 'G'; }); },
                      "not 32 hexadecimal digits"},
        MalformedCase{"ListOffsetNegative",
                      [] { return changed([](Bytes& b) { put64(b, 40, -8); }); },
                      "offset -8 lies outside"},
        MalformedCase{"ListOffsetInHeader",
                      [] { return changed([](Bytes& b) { put64(b, 40, 40); }); },
                      "offset 40 lies outside"},
        MalformedCase{"ListOffsetPastEnd",
                      [] {
                          // At the largest 64-bit value, adding even the list's 8-byte head to the
                          // offset would overflow, so a bounds check written as offset + 8 > size
                          // could not be relied on.
                          return changed([](Bytes& b) {
                              put64(b, 40, std::numeric_limits<std::int64_t>::max());
                          });
                      },
                      "lies outside the file's"},
        MalformedCase{"NoListThere", [] { return changed([](Bytes& b) { put64(b, 40, 100); }); },
                      "no chunk list ('List') at offset 100"},
        MalformedCase{"CountNegative",
                      [] { return changed([](Bytes& b) { put32(b, kList + 4, -1); }); },
                      "claims -1 entries"},
        MalformedCase{"CountTooLarge",
                      [] { return changed([](Bytes& b) { put32(b, kList + 4, 3); }); },
                      "claims 3 entries, but the file has room for 2"},
        MalformedCase{"ChunkOffsetNegative",
                      [] { return changed([](Bytes& b) { put64(b, entry(0) + 4, -1); }); },
                      "'Comp' chunk (offset -1, 96 bytes) reaches past the end"},
        MalformedCase{"ChunkSizePastEnd",
                      [] { return changed([](Bytes& b) { put64(b, entry(1) + 12, 1000); }); },
                      "'Cont' chunk (offset 144, 1000 bytes) reaches past the end"},
        MalformedCase{"ChunkSizeOverflows",
                      [] {
                          // The offset is 144, so offset + size would overflow a signed 64-bit
                          // sum. The refusal must come from a comparison that does not form that
                          // sum.
                          return changed([](Bytes& b) {
                              put64(b, entry(1) + 12, std::numeric_limits<std::int64_t>::max());
                          });
                      },
                      "reaches past the end"},
        MalformedCase{"ChunkSizeNegative",
                      [] { return changed([](Bytes& b) { put64(b, entry(1) + 12, -5); }); },
                      "reaches past the end"},
        MalformedCase{"ChunkInHeader",
                      [] { return changed([](Bytes& b) { put64(b, entry(0) + 4, 0); }); },
                      "overlaps the header"},
        MalformedCase{"ChunkOverList",
                      [] { return changed([](Bytes& b) { put64(b, entry(1) + 4, kList - 50); }); },
                      "overlaps the chunk list"},
        MalformedCase{"ChunksOverlap",
                      [] { return changed([](Bytes& b) { put64(b, entry(1) + 4, 100); }); },
                      "the 'Comp' and 'Cont' chunks overlap"},
        MalformedCase{
            "ComponentTwice",
            [] { return changed([](Bytes& b) { std::memcpy(&b[entry(1)], "Comp", 4); }); },
            "two 'Comp' chunks"},
        MalformedCase{
            "NoComponent",
            [] { return changed([](Bytes& b) { std::memcpy(&b[entry(0)], "Prog", 4); }); },
            "no 'Comp' chunk"},
        MalformedCase{"OddIdShownEscaped",
                      [] {
                          // An unknown id alone would be skipped, so the size is also set to 5000,
                          // past the end of the file, to make the reader name this chunk in its
                          // message.
                          return changed([](Bytes& b) {
                              // The id begins with the escape character. The message must spell it
                              // as the four characters \x1b, so that printing it cannot send a
                              // control sequence to a terminal.
                              std::memcpy(&b[entry(1)], "\x1b[2J", 4);
                              put64(b, entry(1) + 12, 5000);
                          });
                      },
                      "'\\x1b[2J' chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

// In the control-character check the literal is split before "b" because \x1b would otherwise take
// the b as another hex digit. In the last check "slow" and the space stay, the raw \x1d, &#29; and
// &#x7f; are dropped, and &#9; becomes the tab, which gives "slow \t".
TEST(PresetFile, InfoXmlKeepsEveryCharacterOfNameAndComment)
{
    const PresetInfo info{"Tovrane", "Fx|Dynamics", "Smash & <Grab> \"Loud\" 'n' Süß",
                          "line one\nline two\twith a tab"};
    const std::string xml = vst3host::presetInfoXml(info);
    EXPECT_NE(xml.find("id=\"MediaType\" value=\"VstPreset\""), std::string::npos);
    // All five characters with predefined XML entities are escaped, including both kinds of quote.
    EXPECT_NE(xml.find("Smash &amp; &lt;Grab&gt; &quot;Loud&quot; &apos;n&apos;"),
              std::string::npos);
    const PresetInfo back = vst3host::parsePresetInfo(xml);
    EXPECT_EQ(back.pluginName, info.pluginName);
    EXPECT_EQ(back.category, info.category);
    EXPECT_EQ(back.name, info.name);
    // The line break and the tab must survive. A standard XML parser turns raw ones inside an
    // attribute value into spaces.
    EXPECT_EQ(back.comment, info.comment);

    // Control characters other than tab and line breaks have no place in XML 1.0.
    EXPECT_EQ(vst3host::parsePresetInfo(vst3host::presetInfoXml({"", "",
                                                                 "a\x01\x1b"
                                                                 "b",
                                                                 ""}))
                  .name,
              "ab");
    // Nor does the reader keep them, raw or as references: what it reads is written again
    // the same.
    EXPECT_EQ(
        vst3host::parsePresetInfo("<Attr id=\"Name\" value=\"slow\x1d &#29;&#x7f;&#9;\"/>").name,
        "slow \t");
}

// The input mixes quote styles, attribute orders, spaces around the equals sign and an explicit
// closing tag, and it breaks off inside its last value. Nothing here may throw.
TEST(PresetFile, InfoFromOtherToolsIsReadLeniently)
{
    const PresetInfo info = vst3host::parsePresetInfo(
        "<?xml version='1.0'?><MetaInfo>"
        "<Attr value='&#x41;&#66;c&#xe9;&#x1F3B8;' id='Name' type='string'></Attr>"
        "<Attr id=\"PlugInName\"   value = \"Other &amp; Co\" flags=\"writeProtected\"/>"
        "<Attr xid=\"Comment\" value=\"not id='Comment'\"/>"
        "<Attr id=\"Comment\"/>"
        "<Attr id=\"PlugInCategory\" value=\"&bogus; &#xFFFFFFFFF; &#0;ok\"/>"
        "<Attr id=\"Unknown\" value=\"skipped\"/><Attr id=\"Name\" value=\"unterminated");
    // Decimal and hexadecimal references are decoded, up to a character beyond 16 bits. The second
    // Name has no closing quote, so it does not replace the first.
    EXPECT_EQ(info.name, "ABc\u00e9\U0001F3B8");
    EXPECT_EQ(info.pluginName, "Other & Co");
    // Neither the attribute called xid nor the text id='Comment' inside a value counts as an id.
    // The real Comment element has no value and gives an empty string.
    EXPECT_EQ(info.comment, "");
    // An unknown entity stays as written, while references to a number beyond Unicode and to zero
    // vanish. The spaces around the dropped reference remain, hence two in a row.
    EXPECT_EQ(info.category, "&bogus;  ok");
}

TEST(PresetFile, ClassIsCheckedAgainstThePlugin)
{
    vst3host::ClassInfo tovrane;
    tovrane.cid = kClass;
    tovrane.name = "Tovrane";
    EXPECT_NO_THROW(vst3host::checkPresetClass(sample(), tovrane));

    Preset foreign = sample();
    // Changing the last byte from '1' to '2' is enough to make the preset foreign, and the hex
    // form then ends in 32 instead of 31.
    foreign.classId[15] = '2';
    foreign.info->pluginName = "ReaComp";
    try {
        vst3host::checkPresetClass(foreign, tovrane);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::PresetForeign);
        // The whole message is compared: the first name comes from the preset's info, the second
        // from the plug-in's class.
        EXPECT_STREQ(e.what(), "it is a preset for \"ReaComp\" (class "
                               "F2AEE70D00DE4F4E516C6876544F5632), not for Tovrane (class "
                               "F2AEE70D00DE4F4E516C6876544F5631)");
    }
    // Without an info there is no name to quote, so the message falls back to general wording.
    foreign.info.reset();
    try {
        vst3host::checkPresetClass(foreign, tovrane);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("a preset for another plug-in"), std::string::npos);
    }
}

class PresetFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in this very buffer, which therefore has to be a
        // writable string. `dir` is set only after it succeeds.
        std::string pattern = (fs::temp_directory_path() / "preset-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Lists everything in the folder, so a temporary file left behind by the writer shows up.
    // Sorted because directory iteration has no defined order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> r;
        for (auto& e : fs::directory_iterator(dir))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
    fs::path dir;
};

TEST_F(PresetFileOnDisk, WritesAtomicallyWithTheUsualPermissions)
{
    const fs::path file = dir / "Mix Bus.vstpreset";
    // An existing file makes the write a replacement. The temporary stream closes at the end of
    // this statement, before the preset is written.
    std::ofstream(file) << "an older preset";
    // The permissions checked below depend on the process's umask, so it is fixed for the write:
    // 0666 without 022 gives 0644. It is put back straight afterwards because it applies to the
    // whole process.
    const mode_t previous = ::umask(022);
    vst3host::writePreset(file, sample());
    ::umask(previous);
    EXPECT_EQ(names(), std::vector<std::string>{"Mix Bus.vstpreset"});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(vst3host::readPreset(file).component, counting(96));
}

TEST_F(PresetFileOnDisk, AFailedWriteLeavesWhatWasThere)
{
    // The target is a folder: the rename fails, the folder stays, no temporary is left.
    fs::create_directory(dir / "taken.vstpreset");
    EXPECT_THROW(vst3host::writePreset(dir / "taken.vstpreset", sample()), Error);
    EXPECT_EQ(names(), std::vector<std::string>{"taken.vstpreset"});
    EXPECT_TRUE(fs::is_directory(dir / "taken.vstpreset"));
    try {
        // The writer does not create missing parent folders. It reports the system's own reason
        // instead.
        vst3host::writePreset(dir / "missing" / "a.vstpreset", sample());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::PresetIo);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST_F(PresetFileOnDisk, ReadingNamesTheFileAndTheFault)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        ErrorKind kind;
        const char* reason;
    } cases[] = {
        {"missing.vstpreset", [](const fs::path&) {}, ErrorKind::PresetIo, "No such file"},
        {"folder.vstpreset", [](const fs::path& p) { fs::create_directory(p); },
         ErrorKind::PresetIo, "is a folder"},
        {"large.vstpreset",
         [](const fs::path& p) {
             std::ofstream(p).flush();
             // Grows the empty file to 2 << 20 = 2097152 bytes without writing them, the number
             // the message must quote.
             fs::resize_file(p, 2 << 20);
         },
         ErrorKind::PresetIo, "too large for a preset (2097152 bytes)"},
        {"short.vstpreset", [](const fs::path& p) { std::ofstream(p) << "VST3"; },
         ErrorKind::PresetMalformed, "short.vstpreset: too short"},
    };
    for (auto& c : cases) {
        const fs::path p = dir / c.name;
        c.make(p);
        try {
            vst3host::readPreset(p);
            // Not fatal, so the remaining cases still run. The case's name is added because all of
            // them share one test.
            ADD_FAILURE() << c.name << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            // The last case also shows that the path is put in front of the decoder's own reason.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}
