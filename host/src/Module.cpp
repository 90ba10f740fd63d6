/*
 * Turns a bundle folder into a running plug-in library and reads what its factory offers. Loading
 * works in fixed steps: find the library inside the bundle, check its ELF headers, open it, run
 * its entry function, then fetch the factory. A failed step throws an Error whose kind tells which
 * step it was. The resulting Module holds the library handle and the factory references, and its
 * destructor undoes the steps in reverse. The class and factory queries copy the plug-in's
 * fixed-size records into ordinary strings.
 */
#include "vst3host/Module.h"

#include "vst3host/Error.h"
#include "vst3/ustring.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace vst3host {

using namespace Steinberg;

namespace fs = std::filesystem;

// Writes two digits per byte, high half first, so the byte 0xA7 becomes "A7". The cast to unsigned
// char matters where char is signed: without it 0xA7 would be negative and index outside the digit
// table.
std::string toHex(const ClassId& id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (char c : id) {
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

namespace {

// Names the machine part of the library folder. When uname fails or reports an empty name, x86_64
// is assumed, so the path can still be built.
std::string machineName()
{
    utsname u{};
    if (uname(&u) == 0 && u.machine[0])
        return u.machine;
    return "x86_64";
}

// A field that fills its whole array may have no terminating zero. strnlen stops at the capacity,
// so the copy never reads past the field.
std::string fixedString(const char* s, size_t capacity)
{
    return std::string(s, strnlen(s, capacity));
}

// The machine whose libraries this host loads; EM_NONE: any.
#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
// With EM_NONE the machine comparison in checkLibrary is skipped, but the file must still be
// 64-bit and little-endian.
constexpr Elf64_Half kMachine = EM_NONE;
#endif

// Used for error messages alone; a machine not listed is shown by its number.
std::string machineOf(unsigned machine)
{
    switch (machine) {
    case EM_386:
        return "x86";
    case EM_X86_64:
        return "x86-64";
    case EM_ARM:
        return "ARM";
    case EM_AARCH64:
        return "AArch64";
    case EM_PPC:
        return "PowerPC";
    case EM_PPC64:
        return "PowerPC 64";
    case EM_RISCV:
        return "RISC-V";
    default:
        return "machine " + std::to_string(machine);
    }
}

// checkLibrary calls this after ruling out ET_DYN, so a shared library needs no case here.
std::string elfKind(unsigned type)
{
    switch (type) {
    case ET_EXEC:
        return "a program";
    case ET_REL:
        return "an object file";
    case ET_CORE:
        return "a core dump";
    default:
        return "an ELF file of type " + std::to_string(type);
    }
}

// Owns the file descriptor, so that it is closed on every way out of checkLibrary, including the
// throws. Copies are forbidden because two owners would close the same descriptor twice.
class LibraryFile {
public:
    // O_CLOEXEC keeps the descriptor from passing to a program started by another thread
    // meanwhile. A failed open is not reported here: fd_ is negative, and the caller must ask
    // open() before reading.
    explicit LibraryFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~LibraryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;

    bool open() const { return fd_ >= 0; }
    // Reads `size` bytes at `offset`; false when the file ends before.
    bool read(void* to, size_t size, std::uint64_t offset) const
    {
        auto* bytes = static_cast<char*>(to);
        size_t done = 0;
        // pread may deliver fewer bytes than asked, so the loop continues from what is done. An
        // interrupted call is repeated; zero bytes means the end of the file. pread takes its own
        // offset, so the reads don't depend on each other's order.
        while (done < size) {
            const ssize_t n =
                ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::uint64_t size() const
    {
        // A failed fstat gives size 0. The program header table then cannot lie inside the file,
        // and checkLibrary refuses it.
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

private:
    int fd_;
};

// Whether [offset, offset + length) lies inside a file of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    // Subtracting instead of adding avoids overflow, since the values come from the file and
    // offset + length could wrap round to a small number. With size 100, offset 90 and length 20,
    // the test is 20 <= 10 and fails.
    return offset <= size && length <= size - offset;
}

// The dynamic loader maps a library's segments from the file as its program headers say; a
// segment beyond the end of a cut file faults on first touch, inside dlopen. So the headers
// are checked first: an ELF shared object for this machine, every segment within the file.
void checkLibrary(const fs::path& lib)
{
    const LibraryFile file(lib);
    if (!file.open())
        throw Error(ErrorKind::LoadFailed,
                    "cannot read " + lib.string() + ": " + std::strerror(errno));
    const std::uint64_t size = file.size();
    // Throws in every case, so the code after each check may rely on that check having passed.
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorKind::LoadFailed, lib.string() + " " + why);
    };

    unsigned char ident[EI_NIDENT] = {};
    if (!file.read(ident, EI_NIDENT, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        refuse("is not a shared library: it has no ELF header");
    // e_machine has the same place in 32-bit and 64-bit headers, in the file's byte order.
    unsigned char machineBytes[2] = {};
    // The result needs no test: a file that ends here is refused by the machine check or by the
    // read of the full header further down.
    file.read(machineBytes, 2, offsetof(Elf64_Ehdr, e_machine));
    // The bytes 0x3E 0x00 give 62, EM_X86_64, when the low byte comes first; a big-endian file
    // stores the same number as 0x00 0x3E.
    const unsigned machine = ident[EI_DATA] == ELFDATA2MSB
                                 ? (machineBytes[0] << 8) | machineBytes[1]
                                 : machineBytes[0] | (machineBytes[1] << 8);
    // This must precede the read into Elf64_Ehdr, because that structure fits only the 64-bit
    // layout and its fields are used without swapping bytes.
    if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB ||
        (kMachine != EM_NONE && machine != kMachine)) {
        const std::string bits = ident[EI_CLASS] == ELFCLASS32   ? "32-bit"
                                 : ident[EI_CLASS] == ELFCLASS64 ? "64-bit"
                                                                 : "unknown-class";
        const std::string order = ident[EI_DATA] == ELFDATA2LSB   ? "little-endian"
                                  : ident[EI_DATA] == ELFDATA2MSB ? "big-endian"
                                                                  : "unknown byte order";
        refuse("is built for another machine (" + bits + " " + order + " " + machineOf(machine) +
               "); this host loads 64-bit little-endian" +
               (kMachine != EM_NONE ? " " + machineOf(kMachine) : std::string()) + " libraries");
    }
    Elf64_Ehdr header{};
    if (!file.read(&header, sizeof header, 0))
        refuse("is damaged: it ends inside its ELF header");
    if (header.e_type != ET_DYN)
        refuse("is not a shared library but " + elfKind(header.e_type));
    // PN_XNUM marks a header count kept elsewhere in the file, which is not followed here. The
    // entry size must match because the loop below steps through the table by sizeof(Elf64_Phdr).
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        refuse("is damaged: its program header table is not valid");
    // An entry takes 56 bytes, so 7 headers need 392. With the table at offset 64, the file must
    // have at least 456 bytes.
    const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (!inside(header.e_phoff, tableSize, size))
        refuse("is damaged: its program headers reach beyond the end of the file");
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!file.read(&segment, sizeof segment, header.e_phoff + i * sizeof(Elf64_Phdr)))
            refuse("is damaged: its program headers cannot be read");
        // The size in the file counts, not p_memsz: a segment may be larger in memory, where the
        // rest is filled with zeros. Segments of every type are checked, not just the loadable
        // ones.
        if (!inside(segment.p_offset, segment.p_filesz, size))
            refuse("is damaged: a segment reaches beyond the end of the file (segment " +
                   std::to_string(i) + " ends at byte " +
                   std::to_string(segment.p_offset + segment.p_filesz) + ", the file has " +
                   std::to_string(size) + ")");
    }
}

} // namespace

// For "/p/Gain.vst3" on x86_64 the result is "/p/Gain.vst3/Contents/x86_64-linux/Gain.so". The
// path is only composed; load checks whether the file exists.
fs::path Module::libraryPath(const fs::path& bundle)
{
    fs::path b = bundle;
    // A trailing slash leaves the path without a file name, and stem() would be empty.
    // parent_path() drops the slash: "/p/Gain.vst3/" becomes "/p/Gain.vst3".
    if (!b.has_filename())
        b = b.parent_path();
    return b / "Contents" / (machineName() + "-linux") / (b.stem().string() + ".so");
}

std::shared_ptr<Module> Module::load(const fs::path& bundle, const LoadOptions& options)
{
    // The overloads with an error code don't throw filesystem_error, so an unreadable path is
    // reported like a missing one, as an Error.
    std::error_code ec;
    if (!fs::is_directory(bundle, ec))
        throw Error(ErrorKind::BundleMissing, "not a bundle folder: " + bundle.string());
    const fs::path lib = libraryPath(bundle);
    if (!fs::is_regular_file(lib, ec))
        throw Error(ErrorKind::LibraryMissing, "bundle has no library: " + lib.string());

    checkLibrary(lib);
    // Clears an older error message, so that the one read after a failed dlopen belongs to this
    // call.
    dlerror();
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later;
    // plug-ins export the same entry names.
    void* handle = dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw Error(ErrorKind::LoadFailed,
                    "cannot load " + lib.string() + ": " + (why ? why : "unknown error"));
    }

    // From here the Module owns the handle. When a later step throws, its destructor closes the
    // library, and moduleExit_ is still empty until the entry function has succeeded.
    std::shared_ptr<Module> m(new Module);
    m->bundle_ = bundle;
    m->library_ = lib;
    m->handle_ = handle;

    // All three functions are looked up before one is called, so a library that lacks a required
    // one is refused without being entered.
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    auto missing = [&](const char* name) {
        throw Error(ErrorKind::EntryPointMissing,
                    lib.string() + " does not export the required '" + name + "' function");
    };
    // Without requireModuleEntry a library may lack both functions and is used without being
    // entered. GetPluginFactory is required either way.
    if (options.requireModuleEntry && !entry)
        missing("ModuleEntry");
    if (options.requireModuleEntry && !exit)
        missing("ModuleExit");
    if (!getFactory)
        missing("GetPluginFactory");

    if (entry) {
        if (!entry(handle))
            throw Error(ErrorKind::ModuleEntryFailed,
                        "ModuleEntry of " + lib.string() + " returned false");
        // Only an entered module is exited; without ModuleExit nothing is called.
        m->moduleExit_ = exit;
    }

    IPluginFactory* f = getFactory();
    if (!f)
        throw Error(ErrorKind::NoFactory, "GetPluginFactory of " + lib.string() + " returned null");
    m->factory_ = Ptr<IPluginFactory>::adopt(f);
    // The two newer interfaces are optional. Where the factory lacks one, the pointer stays null,
    // and classes() leaves out the details it would give.
    m->factory2_ = queryAs<IPluginFactory2>(f);
    m->factory3_ = queryAs<IPluginFactory3>(f);
    if (m->factory3_ && options.factoryContext)
        m->factory3_->setHostContext(options.factoryContext);
    return m;
}

Module::~Module()
{
    // The order is vital: the factory's code lies in the library, so its references go before
    // ModuleExit runs, and dlclose comes last because it may unmap that code.
    factory3_.reset();
    factory2_.reset();
    factory_.reset();
    if (moduleExit_)
        moduleExit_();
    if (handle_)
        dlclose(handle_);
}

FactoryInfo Module::factoryInfo() const
{
    PFactoryInfo info{};
    FactoryInfo r;
    // A factory that gives no information is not an error; the caller gets a default FactoryInfo.
    if (factory_->getFactoryInfo(&info) != kResultOk)
        return r;
    r.vendor = fixedString(info.vendor, sizeof info.vendor);
    r.url = fixedString(info.url, sizeof info.url);
    r.email = fixedString(info.email, sizeof info.email);
    r.flags = info.flags;
    return r;
}

// Asks the factory anew on each call. A class whose basic record cannot be read is left out, so a
// position in the result may differ from the factory's index.
std::vector<ClassInfo> Module::classes() const
{
    std::vector<ClassInfo> result;
    const int32 count = factory_->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo c;
        PClassInfo info{};
        if (factory_->getClassInfo(i, &info) != kResultOk)
            continue;
        // The id is 16 raw bytes that may include zeros, so it is copied as memory and not as a
        // string.
        std::memcpy(c.cid.data(), info.cid, 16);
        c.cardinality = info.cardinality;
        c.category = fixedString(info.category, sizeof info.category);
        c.name = fixedString(info.name, sizeof info.name);
        PClassInfo2 info2{};
        if (factory2_ && factory2_->getClassInfo2(i, &info2) == kResultOk) {
            c.hasInfo2 = true;
            c.classFlags = info2.classFlags;
            c.subCategories = fixedString(info2.subCategories, sizeof info2.subCategories);
            c.vendor = fixedString(info2.vendor, sizeof info2.vendor);
            c.version = fixedString(info2.version, sizeof info2.version);
            c.sdkVersion = fixedString(info2.sdkVersion, sizeof info2.sdkVersion);
        }
        PClassInfoW infoW{};
        if (factory3_ && factory3_->getClassInfoUnicode(i, &infoW) == kResultOk) {
            c.hasInfoW = true;
            c.nameW = utf16ToUtf8(infoW.name, PClassInfoW::kNameSize);
            c.vendorW = utf16ToUtf8(infoW.vendor, PClassInfoW::kVendorSize);
            c.versionW = utf16ToUtf8(infoW.version, PClassInfoW::kVersionSize);
            c.sdkVersionW = utf16ToUtf8(infoW.sdkVersion, PClassInfoW::kVersionSize);
            // Both extended records carry the flags and subcategories. Those of PClassInfo2 win;
            // the Unicode record fills them in only when the other is absent.
            if (!c.hasInfo2) {
                c.classFlags = infoW.classFlags;
                c.subCategories = fixedString(infoW.subCategories, sizeof infoW.subCategories);
            }
        }
        result.push_back(std::move(c));
    }
    return result;
}

// Picks the first match in the factory's order, so further audio effects in the same bundle must
// be chosen by class id.
ClassInfo Module::audioEffectClass() const
{
    for (auto& c : classes())
        if (c.category == Vst::kVstAudioEffectClass)
            return c;
    throw Error(ErrorKind::NoAudioEffectClass,
                library_.string() + " has no class of category \"Audio Module Class\"");
}

void* Module::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

} // namespace vst3host
