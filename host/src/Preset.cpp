/*
 * Encodes, decodes, reads and writes .vstpreset files: a header, the chunks, then a list saying
 * where each chunk lies. encodePreset builds the whole file in memory and writePreset puts it in
 * place through a temporary file and a rename. readPreset loads a file up to a size limit and
 * hands it to decodePreset, which checks offsets and sizes before it copies chunks out. The
 * metadata chunk is a small XML text with its own writer and reader. Failures are thrown as Error.
 */
#include "vst3host/Preset.h"

#include "vst3host/Error.h"
#include "vst3/ustring.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vst3host {

namespace {

// The "VST3" tag, the version, the class ID as 32 hexadecimal digits and the chunk list's offset:
// 48 bytes, with the version at 4, the class ID at 8 and the list offset at 40.
constexpr std::int64_t kHeaderSize = 4 + 4 + 32 + 8;
// A chunk ID, its offset and its size: 20 bytes for each entry of the list.
constexpr std::int64_t kEntrySize = 4 + 8 + 8;
// The version written, and the lowest one accepted when reading.
constexpr std::int32_t kVersion = 1;

using ChunkId = std::array<char, 4>;
constexpr ChunkId kComp{'C', 'o', 'm', 'p'};
constexpr ChunkId kCont{'C', 'o', 'n', 't'};
constexpr ChunkId kInfo{'I', 'n', 'f', 'o'};
constexpr ChunkId kList{'L', 'i', 's', 't'};

Error malformed(const std::string& why)
{
    return Error(ErrorKind::PresetMalformed, why);
}

// A chunk ID for messages: 'Comp', with bytes that are not printable ASCII as \xHH.
std::string idText(const ChunkId& id)
{
    std::string s = "'";
    for (char c : id) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            s += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            s += buf;
        }
    }
    return s + "'";
}

// Collects the file's bytes in order. Numbers are split by shifting, so they come out
// little-endian whatever the machine's own byte order. take() moves the buffer out, so it is the
// last call on a writer.
class Writer {
public:
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void id(const ChunkId& id) { bytes(id.data(), 4); }
    template <typename T>
    void little(T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            out_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    }
    // Overwrites bytes that are already there and does not grow the buffer: at + sizeof(T) must
    // lie within what has been written.
    template <typename T>
    void littleAt(size_t at, T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            out_[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
    }
    std::int64_t size() const { return static_cast<std::int64_t>(out_.size()); }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// Reads without a bounds check, so the caller must have made sure that sizeof(T) bytes follow at.
// Going through an unsigned 64-bit value keeps the sign for the final cast: FF FF FF FF read as
// int32 is -1.
template <typename T>
T littleAt(std::span<const std::uint8_t> b, std::int64_t at)
{
    std::uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::uint64_t>(b[static_cast<size_t>(at) + i]) << (8 * i);
    return static_cast<T>(v);
}

// Like littleAt, relies on the caller for four readable bytes at this position.
ChunkId idAt(std::span<const std::uint8_t> b, std::int64_t at)
{
    ChunkId id;
    std::memcpy(id.data(), b.data() + at, 4);
    return id;
}

// The digit's value, in either letter case, or -1 for any other byte.
int hexDigit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One entry of the chunk list. The offset counts from the start of the file, not from the list.
struct Entry {
    ChunkId id;
    std::int64_t offset;
    std::int64_t size;
};

// Whether XML 1.0 text holds a character: not the control characters other than tab and
// the line breaks.
bool xmlCharacter(std::uint32_t c)
{
    return (c >= 0x20 && c != 0x7f) || c == '\t' || c == '\n' || c == '\r';
}

// XML text: the five special characters as entities, tab and line breaks as character
// references, other control characters (not allowed in XML 1.0) dropped.
std::string xmlEscaped(std::string_view s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        case '\'':
            r += "&apos;";
            break;
        case '\t':
            r += "&#9;";
            break;
        case '\n':
            r += "&#10;";
            break;
        case '\r':
            r += "&#13;";
            break;
        default:
            if (xmlCharacter(static_cast<unsigned char>(c)))
                r += c;
        }
    }
    return r;
}

// Adds one code point as UTF-8. Zero, surrogate halves and values past 0x10ffff add nothing.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return;
    // The third unit stays zero and ends the string even after a surrogate pair. U+1F600 becomes
    // D83D DE00: 0xF600 >> 10 is 0x3D, and 0xF600 & 0x3ff is 0x200.
    Steinberg::char16 units[3] = {};
    if (cp < 0x10000) {
        units[0] = static_cast<Steinberg::char16>(cp);
    } else {
        units[0] = static_cast<Steinberg::char16>(0xd800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<Steinberg::char16>(0xdc00 + ((cp - 0x10000) & 0x3ff));
    }
    out += Steinberg::utf16ToUtf8(units);
}

// The text of XML, without the characters XML 1.0 does not hold (as the writer leaves
// them out), so what is read is written again the same.
std::string xmlUnescaped(std::string_view s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            if (xmlCharacter(static_cast<unsigned char>(s[i])))
                r += s[i];
            continue;
        }
        const size_t end = s.find(';', i);
        // An ampersand with no semicolon within 12 characters is taken as plain text, and reading
        // goes on with the character after it.
        if (end == std::string_view::npos || end - i > 12) {
            r += s[i];
            continue;
        }
        const std::string_view name = s.substr(i + 1, end - i - 1);
        if (name == "amp")
            r += '&';
        else if (name == "lt")
            r += '<';
        else if (name == "gt")
            r += '>';
        else if (name == "quot")
            r += '"';
        else if (name == "apos")
            r += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            std::uint32_t cp = 0;
            // At least one digit is needed, so "&#x;" yields nothing.
            bool ok = name.size() > (hex ? 2u : 1u);
            for (char c : name.substr(hex ? 2 : 1)) {
                const int d = hex ? hexDigit(static_cast<std::uint8_t>(c))
                                  : (c >= '0' && c <= '9' ? c - '0' : -1);
                // Tested before the multiplication, so cp is at most 0x10ffff when multiplied by
                // 16 and cannot overflow 32 bits. A last digit that takes it past the limit is
                // caught by appendUtf8.
                if (d < 0 || cp > 0x10ffff) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            if (ok && xmlCharacter(cp))
                appendUtf8(r, cp);
        } else {
            // An unknown entity such as &nbsp; is kept as it stands, with its ampersand and
            // semicolon.
            r += s.substr(i, end - i + 1);
        }
        // The loop's own increment then steps past the semicolon.
        i = end;
    }
    return r;
}

bool xmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The attributes of an element, from the text after its name up to its '>': name="value"
// or name='value', with the values' references resolved. Reading stops at anything else.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> r;
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < text.size() && xmlSpace(text[p]))
            ++p;
    };
    while (true) {
        skipSpace();
        const size_t nameStart = p;
        // The slash ends a name, so at the "/" of a self-closing element the name is empty and
        // reading stops there.
        while (p < text.size() && !xmlSpace(text[p]) && text[p] != '=' && text[p] != '/')
            ++p;
        if (p == nameStart)
            return r;
        const std::string name(text.substr(nameStart, p - nameStart));
        skipSpace();
        if (p >= text.size() || text[p] != '=')
            return r;
        ++p;
        skipSpace();
        if (p >= text.size() || (text[p] != '"' && text[p] != '\''))
            return r;
        // The value ends at the same kind of quote that opened it, so "it's" is read whole.
        const size_t close = text.find(text[p], p + 1);
        if (close == std::string_view::npos)
            return r;
        r.emplace_back(name, xmlUnescaped(text.substr(p + 1, close - p - 1)));
        p = close + 1;
    }
}

// Names a hidden file in the target's own folder, so that the later rename stays within one file
// system. Process ID, counter and random number keep writers apart, across threads and processes.
// If the name is too long, the target's part is cut and the suffix kept whole.
std::string temporaryName(const std::filesystem::path& target)
{
    static std::atomic<unsigned> counter{0};
    // One generator for each thread, so it needs no lock.
    thread_local std::mt19937 random(std::random_device{}());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%08x", static_cast<int>(::getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(random()));
    std::string name(1, '.');
    name += target.filename().string();
    // Within the file system's 255 bytes for a name.
    if (name.size() + std::strlen(suffix) > 255)
        name.resize(255 - std::strlen(suffix));
    return (target.parent_path() / (name + suffix)).string();
}

// Takes the error number as an argument because callers close or unlink files first, which may
// change errno.
Error ioError(const std::filesystem::path& path, const std::string& what, int error)
{
    return Error(ErrorKind::PresetIo, what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace

std::string presetInfoXml(const PresetInfo& info)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n";
    // An empty value leaves its attribute out entirely, so the reader finds the field at its
    // default.
    auto attr = [&](const char* id, const std::string& value, bool writeProtected) {
        if (value.empty())
            return;
        xml += std::string("\t<Attr id=\"") + id + "\" value=\"" + xmlEscaped(value) +
               "\" type=\"string\"" + (writeProtected ? " flags=\"writeProtected\"" : "") + "/>\n";
    };
    attr("MediaType", "VstPreset", true);
    attr("PlugInName", info.pluginName, true);
    attr("PlugInCategory", info.category, true);
    attr("Name", info.name, true);
    attr("Comment", info.comment, false);
    xml += "</MetaInfo>\n";
    return xml;
}

// Searches for Attr elements instead of parsing the document, so the surrounding structure is not
// checked and broken text gives fewer fields, not an error. If an ID occurs twice, the later one
// counts; IDs not listed here, MediaType among them, are skipped.
PresetInfo parsePresetInfo(std::string_view xml)
{
    PresetInfo info;
    size_t from = 0;
    while (true) {
        const size_t open = xml.find("<Attr", from);
        if (open == std::string_view::npos)
            break;
        // The writer escapes '>' in values, so in its own text the first one found ends the
        // element.
        const size_t close = xml.find('>', open);
        if (close == std::string_view::npos)
            break;
        from = close;
        const std::string_view text = xml.substr(open + 5, close - open - 5);
        // Without this test a longer element name such as "<Attribute" would be taken for "<Attr".
        if (text.empty() || !xmlSpace(text.front()))
            continue;
        // Optional, so that a missing attribute can be told from an empty one: value="" is
        // accepted and sets an empty string.
        std::optional<std::string> id;
        std::optional<std::string> value;
        for (auto& [name, v] : attributes(text)) {
            if (name == "id")
                id = v;
            else if (name == "value")
                value = v;
        }
        if (!id || !value)
            continue;
        if (*id == "PlugInName")
            info.pluginName = *value;
        else if (*id == "PlugInCategory")
            info.category = *value;
        else if (*id == "Name")
            info.name = *value;
        else if (*id == "Comment")
            info.comment = *value;
    }
    return info;
}

// Lays out header, chunks and list without gaps. A preset with only a 10-byte component has its
// chunk at 48 and its list at 58, and the file is 58 + 8 + 20 = 86 bytes long.
std::vector<std::uint8_t> encodePreset(const Preset& preset)
{
    Writer w;
    w.id({'V', 'S', 'T', '3'});
    w.little<std::int32_t>(kVersion);
    const std::string cid = toHex(preset.classId);
    w.bytes(cid.data(), cid.size());
    // The list comes after the chunks, so its offset is not known yet. Eight zero bytes hold the
    // place until littleAt fills them in.
    const size_t listOffsetAt = static_cast<size_t>(w.size());
    w.little<std::int64_t>(0);

    std::vector<Entry> entries;
    auto chunk = [&](const ChunkId& id, const void* data, size_t size) {
        // The offset must be taken before the data is appended, or it would point at the chunk's
        // end.
        entries.push_back({id, w.size(), static_cast<std::int64_t>(size)});
        w.bytes(data, size);
    };
    chunk(kComp, preset.component.data(), preset.component.size());
    // A controller state that is present but empty still gets its entry, so reading it back gives
    // an empty state and not a missing one.
    if (preset.controller)
        chunk(kCont, preset.controller->data(), preset.controller->size());
    if (preset.info) {
        const std::string xml = presetInfoXml(*preset.info);
        chunk(kInfo, xml.data(), xml.size());
    }

    w.littleAt<std::int64_t>(listOffsetAt, w.size());
    w.id(kList);
    w.little<std::int32_t>(static_cast<std::int32_t>(entries.size()));
    for (auto& e : entries) {
        w.id(e.id);
        w.little<std::int64_t>(e.offset);
        w.little<std::int64_t>(e.size);
    }
    return w.take();
}

// Looks at the tag alone; a true answer does not mean that the rest can be decoded.
bool isPreset(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "VST3", 4) == 0;
}

// Offsets, sizes and counts come from the file, so each is checked before anything is read through
// it. What does not fit is thrown as PresetMalformed with the numbers in the message.
Preset decodePreset(std::span<const std::uint8_t> bytes)
{
    const auto fileSize = static_cast<std::int64_t>(bytes.size());
    // This covers the fixed-position reads below, up to the list offset in bytes 40 to 47.
    if (fileSize < kHeaderSize)
        throw malformed("too short for a .vstpreset header: " + std::to_string(fileSize) +
                        " bytes, the header alone is " + std::to_string(kHeaderSize));
    if (!isPreset(bytes))
        throw malformed("not a .vstpreset file: it does not begin with \"VST3\"");
    const auto version = littleAt<std::int32_t>(bytes, 4);
    // Later versions are let through and read with the same layout as version 1.
    if (version < kVersion)
        throw malformed("format version " + std::to_string(version) +
                        " is not a .vstpreset version (1 or later)");

    Preset preset;
    // Two digits make one byte: "5A" is 5 * 16 + 10 = 90.
    for (size_t i = 0; i < 16; ++i) {
        const int high = hexDigit(bytes[8 + 2 * i]);
        const int low = hexDigit(bytes[9 + 2 * i]);
        if (high < 0 || low < 0)
            throw malformed("the class ID in the header is not 32 hexadecimal digits");
        preset.classId[i] = static_cast<char>(high * 16 + low);
    }

    const auto listOffset = littleAt<std::int64_t>(bytes, 40);
    // The 8 bytes kept free at the end are the list's tag and its entry count, read next.
    if (listOffset < kHeaderSize || listOffset > fileSize - 8)
        throw malformed("the chunk list's offset " + std::to_string(listOffset) +
                        " lies outside the file's " + std::to_string(fileSize) + " bytes");
    if (idAt(bytes, listOffset) != kList)
        throw malformed("no chunk list ('List') at offset " + std::to_string(listOffset));
    const auto count = littleAt<std::int32_t>(bytes, listOffset + 4);
    // Whole entries that fit behind the tag and count: for 86 bytes with the list at 58, (86 - 58
    // - 8) / 20 = 1. Holding count to this keeps the loop's reads and listEnd inside the file.
    const std::int64_t room = (fileSize - listOffset - 8) / kEntrySize;
    if (count < 0 || count > room)
        throw malformed("the chunk list claims " + std::to_string(count) +
                        " entries, but the file has room for " + std::to_string(room));
    const std::int64_t listEnd = listOffset + 8 + count * kEntrySize;

    std::vector<Entry> entries;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = listOffset + 8 + i * kEntrySize;
        Entry e{idAt(bytes, at), littleAt<std::int64_t>(bytes, at + 4),
                littleAt<std::int64_t>(bytes, at + 12)};
        const std::string what = "the " + idText(e.id) + " chunk (offset " +
                                 std::to_string(e.offset) + ", " + std::to_string(e.size) +
                                 " bytes)";
        // The size is compared with what is left after the offset, since the sum of two large
        // values from the file could overflow. Later sums rely on this check having passed.
        if (e.offset < 0 || e.size < 0 || e.offset > fileSize || e.size > fileSize - e.offset)
            throw malformed(what + " reaches past the end of the file's " +
                            std::to_string(fileSize) + " bytes");
        // Empty chunks occupy no bytes, so their offset may lie anywhere in the file.
        if (e.size > 0 && e.offset < kHeaderSize)
            throw malformed(what + " overlaps the header");
        // The end is exclusive: with the list at 58, a chunk at 48 may have 10 bytes and touch it,
        // but not 11.
        if (e.size > 0 && e.offset < listEnd && e.offset + e.size > listOffset)
            throw malformed(what + " overlaps the chunk list");
        for (auto& seen : entries) {
            // Only the three chunks read below must be unique; other IDs may repeat.
            if (seen.id == e.id && (e.id == kComp || e.id == kCont || e.id == kInfo))
                throw malformed("the file holds two " + idText(e.id) + " chunks");
            if (e.size > 0 && seen.size > 0 && e.offset < seen.offset + seen.size &&
                seen.offset < e.offset + e.size)
                throw malformed("the " + idText(seen.id) + " and " + idText(e.id) +
                                " chunks overlap");
        }
        entries.push_back(e);
    }

    auto data = [&](const Entry& e) {
        return std::vector<std::uint8_t>(bytes.begin() + e.offset,
                                         bytes.begin() + e.offset + e.size);
    };
    // A flag of its own, because an empty component chunk is valid and cannot be told from a
    // missing one by the vector.
    bool haveComponent = false;
    // The chunks are found by ID, so their order in the list is free. Chunks with other IDs have
    // been checked but are not kept, so encoding the preset again leaves them out.
    for (auto& e : entries) {
        if (e.id == kComp) {
            preset.component = data(e);
            haveComponent = true;
        } else if (e.id == kCont) {
            preset.controller = data(e);
        } else if (e.id == kInfo) {
            const auto xml = data(e);
            preset.info = parsePresetInfo(
                std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
        }
    }
    if (!haveComponent)
        throw malformed("the file holds no component state (no 'Comp' chunk)");
    return preset;
}

// The class ID alone decides. The plug-in name from the metadata only makes the message clearer
// and may be missing.
void checkPresetClass(const Preset& preset, const ClassInfo& plugin)
{
    if (preset.classId == plugin.cid)
        return;
    std::string owner = "another plug-in";
    if (preset.info && !preset.info->pluginName.empty())
        owner = "\"" + preset.info->pluginName + "\"";
    throw Error(ErrorKind::PresetForeign, "it is a preset for " + owner + " (class " +
                                              toHex(preset.classId) + "), not for " + plugin.name +
                                              " (class " + toHex(plugin.cid) + ")");
}

Preset readPreset(const std::filesystem::path& path, std::uintmax_t largest)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ioError(path, "cannot read", errno);
    // Zeroed, so that the folder test below has a defined mode to look at when fstat fails.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            throw Error(ErrorKind::PresetIo, path.string() + " is a folder, not a preset");
        throw ioError(path, "cannot read", error ? error : EINVAL);
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(st.st_size) > largest) {
        ::close(fd);
        throw Error(ErrorKind::PresetIo, path.string() + " is too large for a preset (" +
                                             std::to_string(st.st_size) + " bytes)");
    }
    std::vector<std::uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may return fewer bytes than asked for, so it is repeated from where it stopped; a call
    // interrupted by a signal is simply made again.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw ioError(path, "cannot read", error);
        }
        // The file became shorter after fstat. The buffer is cut to what was read, and
        // decodePreset judges the rest.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    // The decoder knows no path, so it is put in front of the message here, with the kind of error
    // kept.
    try {
        return decodePreset(bytes);
    } catch (const Error& e) {
        throw Error(e.kind(), path.string() + ": " + e.what());
    }
}

// The preset goes into a temporary file that is renamed over the target only when complete, so a
// reader sees the old file or the new one, and a failed write leaves the old one untouched.
void writePreset(const std::filesystem::path& path, const Preset& preset)
{
    const std::vector<std::uint8_t> bytes = encodePreset(preset);
    std::string temporary;
    int fd = -1;
    // Only a name that is already taken leads to another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(path);
        // A plain create, so the file gets the permissions the umask gives.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            throw ioError(path, "cannot write", errno);
    }
    if (fd < 0)
        throw ioError(path, "cannot write", EEXIST);
    // Cleans up and returns the error for the caller to throw. The error number is evaluated
    // before close and unlink run.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return ioError(path, "cannot write", error);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and would repeat without end, so it counts as an I/O
        // error.
        if (n <= 0)
            throw fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so this must succeed before the
    // rename. The descriptor must not be closed twice, which is why fail is not used from here on.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw ioError(path, "cannot write", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw ioError(path, "cannot write", error);
    }
}

} // namespace vst3host
