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
std::optional<std::filesystem::path> ToLinuxPath(const std::string& winPath);

// The Windows path of a Linux path: below a drive's target it gets that drive's
// letter (the longest target wins), otherwise it is written from the root.
std::string ToWindowsPath(const std::filesystem::path& linuxPath);

std::uint32_t GetFileAttributesA(const std::string& path);
bool SetFileAttributesA(const std::string& path, std::uint32_t attributes);
bool DeleteFileA(const std::string& path);
// Moves (renames) a file; fails, and changes nothing, when the target exists.
bool MoveFileA(const std::string& from, const std::string& to);
// Creates one folder; its parent must exist.
bool CreateDirectoryA(const std::string& path);
// Creates a folder with all its missing parents, the outermost first.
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
// name order ignoring case, as NTFS gives them, "." and ".." first. Asked for
// folders (faDirectory) the search also returns plain files but never hidden or
// system entries; asked for faHidden or faSysFile it returns those as well.
class TFileSearch {
 public:
  // Find-first: false when nothing matches or the folder cannot be listed.
  bool FindFirst(const std::string& pattern, std::uint32_t attributes, TSearchRec& found);
  // Find-next: false at the end of the listing.
  bool FindNext(TSearchRec& found);
  // Ends the listing; the destructor does it too.
  void FindClose();

 private:
  std::vector<TSearchRec> entries_;
  std::size_t next_ = 0;
};

}  // namespace WinFile
