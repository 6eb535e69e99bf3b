#pragma once
// Names of the packet files continuous capture stores full buffers in: the quick-save name with
// the time of day inserted before its extension (PS.PKT at 2:05:09 pm gives PS_2-05-09-pm.PKT).

#include <ctime>
#include <functional>
#include <string>

/// The name the stored files are named from: "QuickSaveFileName" of "Capture".
std::string QuickSaveFileName();

/// The name for a buffer stored at `localTime`: "_" + h-MM-SS-am/pm (hour 0 to 12, no leading
/// zero) inserted before the last "." of the file name, or before an appended ".pkt" when the
/// file name has none. Only the last path component is looked at for the ".".
std::string StoredFileName(const std::string& quickSaveName, const std::tm& localTime);

/// StoredFileName, with a counter (_2, _3, ...) inserted before the extension while `exists`
/// says the name is taken, so a stored buffer never replaces an earlier one. Empty when no free
/// name is found.
std::string UniqueStoredFileName(const std::string& quickSaveName, const std::tm& localTime,
                                 const std::function<bool(const std::string&)>& exists);

/// True when anything (file, directory, link) exists under that name.
bool PathExists(const std::string& path);
