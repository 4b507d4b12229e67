#pragma once
// The few file-system calls the slice discovery needs. Paths are UTF-8 everywhere; the Windows
// layer converts them to UTF-16 only at the platform calls. Any call may wait on a slow disk or a
// share that has gone away: the slice service makes them on its reader threads only, never on a
// render thread. The pure string helpers never touch the file system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fx {

// The largest file read: a bigger "preset" is refused rather than loaded into memory.
inline constexpr std::size_t kMaxPresetBytes = 50331648;  // 48 MiB
// A folder listing stops after this many names, so a huge folder cannot stall a reader.
inline constexpr std::size_t kMaxListedFiles = 2000;

// The platform's separator, used by joinPath between a base and a part.
extern const char kPathSeparator;

// The user's Documents folder, or empty when the platform gives none.
std::string documentsFolder();

// part alone when base is empty; base + part when base ends in '/' or '\'; otherwise
// base + separator + part.
std::string joinPath(std::string_view base, std::string_view part);

// Last-write time (Windows: 100 ns units since 1601; elsewhere ns since 1970); 0 when the file
// does not exist or cannot be queried, and 1 for a real time of 0. Folders have one too.
std::int64_t fileStamp(const std::string& path);

// How a whole-file read ended.
enum class ReadResult {
    ok,
    cannotOpen,        // missing, no permission, or the platform refused the open
    notRegular,        // a folder, FIFO, socket, device or device name: never opened for reading
    tooLarge,          // more than the limit
    changedWhileRead,  // its size or time moved during the read, or a read failed part-way
};

// Replaces out with the bytes of the file (out is empty unless the result is ok). Only regular
// files are read: anything else is refused without waiting on it (POSIX: the path is checked, then
// opened without blocking and checked again; Windows: device names and \\.\ paths are refused, and
// the opened handle must be a disk file). A file of exactly limit bytes is read. The bytes never
// mix two saves of the file: a rewrite seen during the read gives changedWhileRead.
ReadResult readWholeFile(const std::string& path, std::string& out, std::size_t limit);

// True when Windows would take path for a device instead of a file: \\.\ and \\?\ device paths
// (\\?\C:\... and \\?\UNC\... are files), and a last part named CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, CONIN$ or CONOUT$ in any case, with or without an extension. Pure text: any platform.
bool namesWindowsDevice(std::string_view path);

// Names (not paths) of the files in folder whose name ends in suffix, compared without ASCII case,
// in listing order; folders are skipped. Empty when the folder cannot be listed.
std::vector<std::string> listFilesWithSuffix(const std::string& folder, std::string_view suffix);

// True when name ends in suffix, comparing A-Z and a-z as equal.
bool endsWithAsciiNoCase(std::string_view name, std::string_view suffix);

// Copy without leading and trailing bytes up to 0x20.
std::string trimmed(std::string_view text);
// The part of text trimmed would keep, without a copy.
std::string_view trimmedView(std::string_view text);
// Copy with A-Z changed to a-z, every other byte unchanged.
std::string lowerAscii(std::string_view text);

// Windows only: whole-string UTF-8 <-> UTF-16 with the platform converter's defaults.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace fx
