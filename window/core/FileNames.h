#pragma once

#include <string>
#include <vector>

namespace FileNames {

/// Path with its last extension replaced by Ext (which carries its dot). The
/// extension starts at the last dot after the last "/", "\" or ":", so a dot
/// in a folder's name is never taken for one; a name without a dot gets Ext
/// appended. The path need not exist and is not otherwise examined.
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);

/// The folder part of Path, up to and with its last separator ("/"; on
/// Windows also "\\" and ":"); empty for a bare name.
std::string Folder(const std::string& Path);

/// Several files as one text for a path box: each path in double quotes,
/// separated by a blank ("a.uue" "b.uue"). A path that holds a double
/// quote cannot be written so: empty then.
std::string SetText(const std::vector<std::string>& Paths);

/// The paths of a box's text written as SetText writes them: one or more
/// paths in double quotes, blanks between and around; empty for any other
/// text.
std::vector<std::string> SetPaths(const std::string& Text);

/// The name a source that is Base64 alone decodes to: its own path without
/// the ".b64" and ".txt" it was saved with, in any case ("photo.jpg.b64"
/// gives "photo.jpg"); empty when it has neither or nothing is left of the
/// name.
std::string WithoutBase64Ext(const std::string& Path);

} // namespace FileNames
