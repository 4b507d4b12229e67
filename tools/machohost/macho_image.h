#pragma once
// A Mach-O bundle mapped into this Linux process: the slice for this machine's architecture out of
// a universal or thin file, its segments mapped, its rebase and bind opcodes applied with every
// import bound through a caller's resolver, its initialisers run and its exports found through the
// exports trie. As small as the plug-in bundle needs: no chained fixups, no dependent images, no
// thread-local variables.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace machohost {

// CPU types of the two slices we ship.
constexpr std::uint32_t kCpuX86_64 = 0x01000007;
constexpr std::uint32_t kCpuArm64 = 0x0100000C;

// The slice this process can run.
#if defined(__x86_64__)
constexpr std::uint32_t kHostCpu = kCpuX86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kHostCpu = kCpuArm64;
#else
#error "machohost runs x86_64 or arm64 Mach-O slices only"
#endif

struct Section {
    std::string segment, name;
    std::uint64_t address = 0;  // in the mapped image
    std::uint64_t size = 0;
    std::uint32_t flags = 0;
};

// Answers the address an import is bound to, or 0 when the name is unknown; `weak` is the
// image's weak-import flag for that name.
using ImportResolver = std::function<std::uint64_t(const std::string& name, bool weak)>;

class MachOImage {
public:
    MachOImage() = default;
    ~MachOImage();
    MachOImage(const MachOImage&) = delete;
    MachOImage& operator=(const MachOImage&) = delete;

    // Reads `path`, picks the slice of `cpu` and maps it with every fixup applied. Every import
    // goes through `resolve`; the load fails, naming them all, when any is unknown.
    bool load(const std::string& path, std::uint32_t cpu, const ImportResolver& resolve, std::string* error);
    // The module initialisers in image order (C++ static constructors among them).
    void runInitialisers();
    // An exported symbol's address (Mach-O name, with its leading underscore), 0 when absent.
    std::uint64_t findExport(const std::string& name) const;

    std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(base_); }
    std::uint64_t size() const { return size_; }
    bool contains(std::uint64_t address) const { return address >= base() && address < base() + size_; }
    const Section* section(const char* segment, const char* name) const;
    const std::string& path() const { return path_; }
    // Every import the image binds, in bind order, once each.
    const std::vector<std::string>& imports() const { return imports_; }
    // Counts of what the fixups did, for the log.
    std::size_t rebases() const { return rebases_; }
    std::size_t binds() const { return binds_; }
    // The exported names and their addresses (for naming code in reports).
    std::vector<std::pair<std::string, std::uint64_t>> exports() const;

private:
    // The registers the bind opcodes set.
    struct BindCursor {
        std::uint64_t address = 0;
        bool haveSegment = false;
        std::string symbol;
        std::uint8_t symbolFlags = 0;
        std::int64_t addend = 0;
        std::uint8_t type = 1;
    };

    bool mapSlice(const std::uint8_t* data, std::size_t size, std::string* error);
    // The rebase and bind opcodes LC_DYLD_INFO names, and the exports trie.
    bool applyFixups(const std::uint8_t* slice, std::uint64_t sliceSize, const ImportResolver& resolve,
                     std::string* error);
    bool protectSegments(std::string* error);
    bool rebase(const std::uint8_t* op, const std::uint8_t* end, std::string* error);
    bool bind(const std::uint8_t* op, const std::uint8_t* end, bool lazy, bool weakTable,
              const ImportResolver& resolve, std::vector<std::string>& unknown, std::string* error);
    bool bindAt(BindCursor& at, bool weakTable, const ImportResolver& resolve,
                std::vector<std::string>& unknown);

    std::string path_;
    std::uint8_t* base_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t slide_ = 0;  // mapped address minus the image's own vm address
    struct Segment {
        std::string name;
        std::uint64_t address, size;  // mapped
        std::uint32_t protection;
    };
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
    std::vector<std::uint8_t> exportTrie_;
    std::vector<std::string> imports_;
    std::size_t rebases_ = 0, binds_ = 0;
    bool initialised_ = false;
};

}  // namespace machohost
