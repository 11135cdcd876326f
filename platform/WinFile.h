#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Windows-path file access over a Wine prefix.
//
// The system's paths are Windows paths: "X:" drives are the links
// <prefix>/dosdevices/x:, a path starting with a backslash or slash starts at
// the Linux root, anything else is relative to the current folder. Path
// elements that do not exist as written are looked up ignoring ASCII case.
//
// Details every caller may rely on:
// - Both "\" and "/" separate elements; doubled separators count as one
//   (so "\\server\share" is "/server/share", not a network path).
// - "C:name" starts at the drive's root, like "C:\name"; "C:" is the root.
// - A relative path is taken against the current folder at the time of the
//   call, and the Linux path given back is absolute.
// - "." and ".." stay as they are: the kernel resolves them, after symbolic
//   links, as Linux does.
// - A trailing separator is kept: the path then names a folder only.
// - The empty path names nothing: every operation on it fails.
namespace WinFile {

// File attribute bits, as Windows numbers them.
inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x3F;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// $WINEPREFIX, or $HOME/.wine when it is unset.
std::filesystem::path WinePrefix();

// The Linux path of a Windows path. Existing elements are matched ignoring
// case (the exact name first); elements that do not exist keep the case as
// written. Empty when the path names a drive that has no dosdevices link.
// Of two entries that differ only in case, the exact name wins, else the first
// in byte order. The empty Windows path gives the empty Linux path.
std::optional<std::filesystem::path> ToLinuxPath(const std::string& winPath);

// The Windows path of a Linux path: below a drive's target it gets that drive's
// letter (the longest target wins), otherwise it is written from the root.
// Symbolic links are resolved first, so a path through a dosdevices link gets
// that drive's letter; a trailing separator is kept.
std::string ToWindowsPath(const std::filesystem::path& linuxPath);

// Folder or archive (a file), read-only (the owner may not write), hidden (a
// leading dot, or bit 2 of the "user.DOSATTRIB" extended attribute), system
// (its bit 4). INVALID_FILE_ATTRIBUTES when nothing is there.
std::uint32_t GetFileAttributesA(const std::string& path);
// Read-only takes away every write permission of a file, clearing it gives the
// owner write permission back; folders keep their permissions, as on Windows a
// read-only folder still takes new files. Hidden and system go to
// "user.DOSATTRIB"; a leading dot hides whatever is asked. False when the entry
// is missing or the change cannot be made (no extended attributes there).
bool SetFileAttributesA(const std::string& path, std::uint32_t attributes);
// Deletes a file, not a folder; like Windows, not a read-only one.
bool DeleteFileA(const std::string& path);
// Moves (renames) a file; fails, and changes nothing, when the target exists,
// also when another process creates it meanwhile. A target that differs from
// the source only in case is the same file: the move changes its name's case.
bool MoveFileA(const std::string& from, const std::string& to);
// Creates one folder; its parent must exist.
bool CreateDirectoryA(const std::string& path);
// Creates a folder with all its missing parents, the outermost first; existing
// folders are used whatever their case. True when the folder exists at the end.
bool ForceDirectories(const std::string& path);

// An entry that is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

struct TSearchRec {
  std::string Name;
  std::uint32_t Attr = 0;
  std::uint64_t Size = 0;
};

// Find-first/find-next over one folder. The pattern is a Windows path whose
// last element is a mask with "*" and "?" (case-insensitive). Entries come in
// name order ignoring case, as NTFS gives them, "." and ".." first (both with
// the listed folder's own attributes). Asked for
// folders (faDirectory) the search also returns plain files but never hidden or
// system entries; asked for faHidden or faSysFile it returns those as well.
// "*.*" matches every name, also one without a dot. FindFirst reads the whole
// folder at once, so no handle stays open between calls; the destructor frees
// what is left.
class TFileSearch {
 public:
  // Find-first: false when nothing matches or the folder cannot be listed.
  bool FindFirst(const std::string& pattern, std::uint32_t attributes, TSearchRec& found);
  // Find-first for a caller that skips plain files anyway: they are left out
  // before they are looked at, which spares a stat and an attribute read for
  // each value file beside the sub-folders.
  bool FindFirstFolder(const std::string& pattern, std::uint32_t attributes, TSearchRec& found);
  // Find-next: false at the end of the listing.
  bool FindNext(TSearchRec& found);
  // Ends the listing; the destructor does it too.
  void FindClose();

 private:
  enum class Wanted { Everything, FoldersOnly };
  bool Find(const std::string& pattern, std::uint32_t attributes, Wanted wanted, TSearchRec& found);

  std::vector<TSearchRec> entries_;
  std::size_t next_ = 0;
};

}  // namespace WinFile
