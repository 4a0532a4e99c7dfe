#pragma once

#include <string>

namespace FileNames {

/// Path with its last extension replaced by Ext (which carries its dot). The
/// extension starts at the last dot after the last "/", "\" or ":", so a dot
/// in a folder's name is never taken for one; a name without a dot gets Ext
/// appended. The path need not exist and is not otherwise examined.
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);

/// The folder part of Path, up to and with its last separator ("/"; on
/// Windows also "\\" and ":"); empty for a bare name.
std::string Folder(const std::string& Path);

} // namespace FileNames
