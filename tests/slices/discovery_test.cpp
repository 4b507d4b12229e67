// The discovery-and-load cycle and its file-system layer, in temporary folder trees that stand in
// for the user's Documents folder. Each test runs in its own process, so setenv stays local.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "slice_test_support.h"
#include "slices/fs.h"
#include "slices/slice_service.h"

namespace {

using splx_test::rectSlice;
using splx_test::setupWithLayers;
using splx_test::TempDir;
using splx_test::writeFile;

// A Documents folder with the host's layout below it.
class HostTree {
public:
    HostTree() { splx_test::useHome(dir_.path()); }

    std::string documents() const { return dir_ / "Documents"; }
    std::string host(const std::string& name = "Resolume Arena") const { return documents() + "/" + name; }
    std::string preferences(const std::string& hostName = "Resolume Arena",
                            const std::string& folder = "Preferences") const {
        return host(hostName) + "/" + folder + "/AdvancedOutput.xml";
    }
    std::string presets(const std::string& hostName = "Resolume Arena") const {
        return host(hostName) + "/Presets/Advanced Output";
    }
    std::string preset(const std::string& name) const { return presets() + "/" + name + ".xml"; }

private:
    TempDir dir_;
};

std::string setupNamed(const std::string& sliceName) { return setupWithLayers(rectSlice(sliceName, 0, 0)); }
std::string pointerTo(const std::string& preset) {
    return "<ScreenSetup name=\"ScreenSetup\" presetFile=\"" + preset + "\"><versionInfo/></ScreenSetup>";
}

// A service without a worker and one handle on it, driven as an instance drives its handle; the
// cycles run only when the test asks.
class Served {
public:
    Served() : service_(manual()), handle_(service_.acquire()) {}
    void setPresetPath(const std::string& path) { path_ = path; }
    void requestReload() { reload_ = true; }
    void reloadOnce() {
        handle_.use(path_, reload_);
        reload_ = false;
        service_.serveOnce();
    }
    fx::SliceSetPtr snapshot() { return handle_.snapshot(); }
    fx::SliceHandle& handle() { return handle_; }

private:
    static fx::SliceEnvironment manual() {
        fx::SliceEnvironment env;
        env.worker = false;
        return env;
    }
    fx::SliceService service_;
    fx::SliceHandle handle_;
    std::string path_;
    bool reload_ = false;
};

// Runs one cycle and answers the name of the only slice (or "").
std::string cycle(Served& service) {
    service.reloadOnce();
    const fx::SliceSetPtr set = service.snapshot();
    return set->slices.empty() ? std::string() : set->slices[0].name;
}

// The text of the problem said since `seen`, or "" when none was.
std::string newProblem(fx::SliceHandle& handle, std::uint64_t& seen) {
    const std::uint64_t id = handle.problemId();
    if (id == seen || id == 0) return std::string();
    seen = id;
    std::string text;
    handle.copyProblem(text);
    return text;
}

TEST(SliceFs, PathAndStringHelpers) {
    EXPECT_EQ(fx::joinPath("", "x"), "x");
    EXPECT_EQ(fx::joinPath("/a/", "x"), "/a/x");
    EXPECT_EQ(fx::joinPath("c:\\a\\", "x"), "c:\\a\\x");
    EXPECT_EQ(fx::joinPath("/a", "x"), "/a/x");
    EXPECT_EQ(fx::trimmed(" \t/p q.xml\r\n"), "/p q.xml");
    EXPECT_EQ(fx::trimmed("\x01\x20"), "");
    EXPECT_EQ(fx::lowerAscii("AbZ\xC3\x84.XML"), "abz\xC3\x84.xml");
}

TEST(SliceFs, DocumentsFolder) {
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DOCUMENTS_DIR", "/data/Dokumente", 1);
    EXPECT_EQ(fx::documentsFolder(), "/data/Dokumente");
    ::setenv("XDG_DOCUMENTS_DIR", "Dokumente", 1);  // not absolute: ignored
    EXPECT_EQ(fx::documentsFolder(), "/home/u/Documents");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(fx::documentsFolder(), "/home/u/Documents");
    ::unsetenv("HOME");
    EXPECT_EQ(fx::documentsFolder(), "");
}

TEST(SliceFs, StampsAndListing) {
    TempDir dir;
    writeFile(dir / "b.XML", "x", 1000);
    writeFile(dir / "a.xml", "x", 2000);
    writeFile(dir / "c.txt", "x", 3000);
    writeFile(dir / "epoch.xml", "x");
    const timespec zero[2] = {{0, 0}, {0, 0}};
    ::utimensat(AT_FDCWD, (dir / "epoch.xml").c_str(), zero, 0);
    std::filesystem::create_directories(dir / "folder.xml");
    std::filesystem::create_symlink(dir / "folder.xml", dir / "link.xml");

    EXPECT_EQ(fx::fileStamp(dir / "a.xml"), 2000LL * 1000000000);
    EXPECT_GT(fx::fileStamp(dir / "a.xml"), fx::fileStamp(dir / "b.XML"));
    EXPECT_EQ(fx::fileStamp(dir / "epoch.xml"), 1);  // a real time of 0 is not "missing"
    EXPECT_EQ(fx::fileStamp(dir / "missing.xml"), 0);
    EXPECT_NE(fx::fileStamp(dir / "folder.xml"), 0);

    std::vector<std::string> names = fx::listFilesWithSuffix(dir.path(), ".xml");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.XML", "epoch.xml"}));
    EXPECT_EQ(fx::listFilesWithSuffix(dir.path(), "").size(), 4u);
    EXPECT_TRUE(fx::listFilesWithSuffix(dir / "missing", ".xml").empty());

    TempDir crowded;
    for (int i = 0; i < 2100; ++i) writeFile(crowded / (std::to_string(i) + ".xml"), "");
    EXPECT_EQ(fx::listFilesWithSuffix(crowded.path(), ".xml").size(), fx::kMaxListedFiles);
}

TEST(SliceFs, ReadWholeFileLimit) {
    TempDir dir;
    const auto sized = [&](const std::string& name, off_t size) {
        const std::string path = dir / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_EQ(::ftruncate(fd, size), 0);  // sparse: no real disk use
        ::close(fd);
        return path;
    };
    std::string out = "old";
    EXPECT_EQ(fx::readWholeFile(sized("limit", fx::kMaxPresetBytes), out, fx::kMaxPresetBytes),
              fx::ReadResult::ok);
    EXPECT_EQ(out.size(), fx::kMaxPresetBytes);
    EXPECT_EQ(fx::readWholeFile(sized("over", fx::kMaxPresetBytes + 1), out, fx::kMaxPresetBytes),
              fx::ReadResult::tooLarge);
    EXPECT_TRUE(out.empty());

    writeFile(dir / "small", "abc");
    EXPECT_EQ(fx::readWholeFile(dir / "small", out, 3), fx::ReadResult::ok);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(fx::readWholeFile(dir / "small", out, 2), fx::ReadResult::tooLarge);
    EXPECT_EQ(fx::readWholeFile(dir / "missing", out, 100), fx::ReadResult::cannotOpen);
}

// Anything but a regular file is refused at once, without being opened for reading: a FIFO with no
// writer would hold the read forever, a device may never end.
TEST(SliceFs, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.xml").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.xml";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    writeFile(dir / "regular.xml", "abc");
    std::filesystem::create_symlink(dir / "regular.xml", dir / "link.xml");
    std::filesystem::create_symlink(dir / "pipe.xml", dir / "pipe-link.xml");
    const std::string cases[] = {dir / "pipe.xml", dir / "pipe-link.xml", socketPath, dir.path(),
                                 "/dev/zero",      "/dev/urandom",        "/dev/tty", "/dev/null"};
    for (const std::string& path : cases) {
        std::string out = "old";
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(fx::readWholeFile(path, out, fx::kMaxPresetBytes), fx::ReadResult::notRegular) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << path;
        EXPECT_TRUE(out.empty()) << path;
    }
    std::string out;
    EXPECT_EQ(fx::readWholeFile(dir / "link.xml", out, 100),
              fx::ReadResult::ok);  // a link to a file is a file
    EXPECT_EQ(out, "abc");
    ::close(listener);
}

// The names Windows takes for devices, checked as text on every platform; the Windows test host
// opens some of them for real.
TEST(SliceFs, WindowsDeviceNames) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"CON", true},
        {"nul", true},
        {"C:\\Presets\\NUL.xml", true},
        {"C:\\Presets\\com1", true},
        {"lpt9.txt", true},
        {"C:aux", true},
        {"PRN:", true},
        {"conout$", true},
        {"NUL .xml", true},
        {"\\\\.\\pipe\\setup", true},
        {"//./COM3", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {"\\\\.\\C:\\a.xml", true},
        {"\\\\?\\C:\\Presets\\a.xml", false},
        {"\\\\?\\UNC\\server\\share\\a.xml", false},
        {"\\\\server\\share\\a.xml", false},
        {"C:\\Presets\\console.xml", false},
        {"C:\\nul\\a.xml", false},
        {"com10.xml", false},
        {"C:\\Presets\\Bühne.xml", false},
        {"C:", false},
        {"", false},
        {"/home/u/Documents/con-cert.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::namesWindowsDevice(c.path), c.device) << c.path;
}

TEST(SliceDiscovery, HostFolderOrder) {
    HostTree tree;
    writeFile(tree.preferences("Resolume Arena 7"), setupNamed("Arena7"), 3000);
    writeFile(tree.preferences("Resolume Avenue", "preferences"), setupNamed("Avenue"), 4000);
    Served service;
    EXPECT_EQ(cycle(service), "Arena7");
    writeFile(tree.preferences("Resolume Arena"), setupNamed("Arena"), 1000);
    EXPECT_EQ(cycle(service), "Arena");  // the first host folder wins even when older
    EXPECT_EQ(service.snapshot()->sourcePath, tree.preferences());

    std::filesystem::remove_all(tree.host("Resolume Arena"));
    std::filesystem::remove_all(tree.host("Resolume Arena 7"));
    EXPECT_EQ(cycle(service), "Avenue");  // lower-case "preferences" is the second try
}

TEST(SliceDiscovery, PreferencesPointingToAPreset) {
    HostTree tree;
    writeFile(tree.preferences(), pointerTo("Show &amp; Tell"), 1000);
    writeFile(tree.preset("Show & Tell"), setupNamed("Named"), 2000);
    writeFile(tree.preset("Newer"), setupNamed("Newer"), 5000);
    Served service;
    EXPECT_EQ(cycle(service), "Named");  // the folder is not scanned for newer presets
    EXPECT_EQ(service.snapshot()->sourcePath, tree.preset("Show & Tell"));
    EXPECT_EQ(service.snapshot()->generation, 2u);
}

TEST(SliceDiscovery, PointerNotFollowed) {
    struct Case {
        const char* what;
        const char* pointer;  // the "presetFile" name; a file of that name is planted where it leads
        bool ownScreens;
    };
    const Case cases[] = {
        {"preferences with screens of their own", "Target", true},
        {"a '/' in the name", "../Target", false},
        {"a '\\' in the name", "..\\Target", false},
        {"a ':' in the name", "C:Target", false},
        {"a preset that does not exist", "", false},
    };
    for (const Case& c : cases) {
        HostTree tree;
        std::string preferences =
            c.ownScreens ? setupNamed("Own") : pointerTo(c.pointer[0] ? c.pointer : "Nowhere");
        if (c.ownScreens) preferences.insert(preferences.find('>'), " presetFile=\"Target\"");
        writeFile(tree.preferences(), preferences, 3000);
        if (c.pointer[0]) writeFile(tree.presets() + "/" + c.pointer + ".xml", setupNamed("Planted"), 1000);
        Served service;
        service.reloadOnce();
        EXPECT_EQ(service.snapshot()->sourcePath, tree.preferences()) << c.what;

        writeFile(tree.preset("Other"), setupNamed("Other"), 4000);  // the folder is scanned instead
        EXPECT_EQ(cycle(service), "Other") << c.what;
    }
}

TEST(SliceDiscovery, NewestPresetWins) {
    HostTree tree;
    writeFile(tree.preferences(), setupNamed("Prefs"), 2000);
    writeFile(tree.preset("Same"), setupNamed("Same"), 2000);  // a tie keeps the preferences
    std::filesystem::create_directories(tree.presets() + "/Folder.xml");
    writeFile(tree.presets() + "/Folder.xml/inner.xml", setupNamed("Inner"), 9000);
    std::filesystem::last_write_time(tree.presets() + "/Folder.xml",
                                     std::filesystem::file_time_type::clock::now());
    Served service;
    EXPECT_EQ(cycle(service), "Prefs");

    writeFile(tree.preset("One"), setupNamed("One"), 3000);
    writeFile(tree.preset("Two"), setupNamed("Two"), 3000);
    const std::vector<std::string> listed = fx::listFilesWithSuffix(tree.presets(), ".xml");
    const auto first =
        std::find_if(listed.begin(), listed.end(), [](const std::string& n) { return n != "Same.xml"; });
    ASSERT_NE(first, listed.end());
    EXPECT_EQ(cycle(service) + ".xml", *first);  // equal stamps: the one listed first

    writeFile(tree.preset("Same"), setupNamed("Same"), 4000);  // saving a preset switches to it
    EXPECT_EQ(cycle(service), "Same");
}

TEST(SliceDiscovery, OverridePath) {
    HostTree tree;
    writeFile(tree.preferences(), setupNamed("Prefs"), 1000);
    const std::string elsewhere = tree.documents() + "/../elsewhere.xml";
    writeFile(elsewhere, setupNamed("Override"), 500);
    Served service;
    EXPECT_EQ(cycle(service), "Prefs");
    service.setPresetPath(elsewhere);
    EXPECT_EQ(cycle(service), "Override");
    EXPECT_EQ(service.snapshot()->sourcePath, elsewhere);

    std::uint64_t seen = 0;
    EXPECT_EQ(newProblem(service.handle(), seen), "");
    service.setPresetPath(elsewhere + ".gone");  // a missing target gives the empty set
    EXPECT_EQ(cycle(service), "");
    EXPECT_EQ(service.snapshot()->generation, 0u);
    EXPECT_TRUE(service.snapshot()->sourcePath.empty());
    EXPECT_EQ(newProblem(service.handle(), seen), elsewhere + ".gone: cannot be read (no such file)");
    service.requestReload();
    EXPECT_EQ(cycle(service), "");
    EXPECT_EQ(newProblem(service.handle(), seen), "");  // said once per file version

    // Anything but a regular file: the whole view at once, said at once and once.
    const std::string pipe = tree.documents() + "/../pipe.xml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& odd : {pipe, std::string("/dev/zero"), tree.documents()}) {
        service.setPresetPath(elsewhere);
        EXPECT_EQ(cycle(service), "Override");
        service.setPresetPath(odd);
        EXPECT_EQ(cycle(service), "") << odd;
        EXPECT_EQ(service.snapshot()->generation, 0u) << odd;
        EXPECT_EQ(newProblem(service.handle(), seen),
                  odd + ": not a regular file (a folder, pipe or device); this layer breaks the whole view");
        EXPECT_EQ(cycle(service), "");
        EXPECT_EQ(newProblem(service.handle(), seen), "") << odd;
    }

    service.setPresetPath("");  // back to discovery
    EXPECT_EQ(cycle(service), "Prefs");
}

TEST(SliceDiscovery, LoadsOnlyWhatChanged) {
    HostTree tree;
    const std::string path = tree.preset("P");
    writeFile(tree.preferences(), setupNamed("Prefs"), 1000);
    writeFile(path, setupNamed("A"), 2000);
    Served service;
    EXPECT_EQ(cycle(service), "A");
    const std::uint32_t first = service.snapshot()->generation;

    writeFile(path, setupWithLayers(rectSlice("A", 0, 0) + rectSlice("B", 5, 5)), 2000);  // same stamp
    EXPECT_EQ(cycle(service), "A");
    EXPECT_EQ(service.snapshot()->slices.size(), 1u);  // not read again
    service.requestReload();
    service.reloadOnce();
    EXPECT_EQ(service.snapshot()->slices.size(), 2u);  // unless forced
    EXPECT_EQ(service.snapshot()->generation, first + 1);

    writeFile(path, setupWithLayers(rectSlice("A", 0, 0) + rectSlice("B", 5, 5)), 3000);  // same content
    service.reloadOnce();
    EXPECT_EQ(service.snapshot()->generation, first + 1);  // read, but nothing published

    writeFile(path, setupWithLayers(rectSlice("A", 0, 0) + rectSlice("B", 6, 5)), 4000);  // one slice moved
    service.reloadOnce();
    EXPECT_EQ(service.snapshot()->generation, first + 2);
    EXPECT_EQ(service.snapshot()->slices[1].points[0], 6.0f);

    // Damaged, half-written or oversized: the current set stays and the file is tried again. The
    // problem is said when the same version fails twice (a save caught midway has moved on by then).
    std::uint64_t seen = 0;
    const fx::SliceSetPtr kept = service.snapshot();
    writeFile(path, setupNamed("Half").substr(0, 60), 5000);
    service.reloadOnce();
    EXPECT_EQ(service.snapshot(), kept);
    EXPECT_EQ(newProblem(service.handle(), seen), "");
    service.reloadOnce();
    EXPECT_EQ(newProblem(service.handle(), seen), path + ": not a screen setup");
    service.reloadOnce();
    EXPECT_EQ(newProblem(service.handle(), seen), "");
    ASSERT_EQ(::truncate(path.c_str(), off_t(fx::kMaxPresetBytes) + 1), 0);
    const timespec later[2] = {{6000, 0}, {6000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), later, 0);
    service.reloadOnce();
    service.reloadOnce();
    EXPECT_EQ(service.snapshot(), kept);
    EXPECT_EQ(newProblem(service.handle(), seen), path + ": cannot be read (larger than 48 MiB)");
    writeFile(path, setupNamed("Whole"), 6000);  // same stamp as the failed try: read again
    EXPECT_EQ(cycle(service), "Whole");
}

TEST(SliceDiscovery, NothingToFind) {
    HostTree tree;
    Served service;
    EXPECT_EQ(cycle(service), "");
    EXPECT_EQ(service.snapshot()->generation, 0u);  // still the initial set: nothing differs

    writeFile(tree.preferences(), "not xml at all, but long enough", 1000);
    EXPECT_EQ(cycle(service), "");
    writeFile(tree.preset("Good"), setupNamed("Good"), 500);  // older, but the preferences are no setup
    EXPECT_EQ(cycle(service), "");
    writeFile(tree.preset("Good"), setupNamed("Good"), 1500);
    EXPECT_EQ(cycle(service), "Good");
}

}  // namespace
