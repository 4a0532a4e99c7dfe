#pragma once

// Associating ".uue" files with Ombrel: the registry entries under
// HKEY_CLASSES_ROOT (on Windows the user's own classes), and on other
// systems the freedesktop equivalent that their file managers actually
// follow (a desktop entry and the default application for text/x-uuencode
// in mimeapps.list).

#include "desktop/Registry.h"

#include <functional>
#include <string>

namespace Association {

/// The program's own executable, as the system reports it (/proc/self/exe,
/// GetModuleFileNameW).
std::string OwnExecutablePath();

using TExePathSource = std::function<std::string()>;

/// Writes the five registry entries through reg (its root set to the
/// classes root first). A key that cannot be opened or created skips its
/// values without a word; a value that cannot be written raises
/// ERegistryException and the later steps do not run. The executable's path
/// is asked of exePath for each step that needs it.
void AddUueToRegistry(TRegistry& reg, const TExePathSource& exePath = OwnExecutablePath);

/// The desktop entry's text for a program at exePath: the template in
/// resources/ombrel.desktop.in with the command filled in. The install
/// writes the same text (ombrel-desktop-entry).
std::string DesktopEntryText(const std::string& exePath);
/// The command that starts exePath, quoted and escaped as desktop entries
/// want it: the one rule for every Exec line Ombrel writes.
std::string DesktopExecCommand(const std::string& exePath);
/// The Exec value of the entry for exePath: the command, then the %f
/// placeholder.
std::string DesktopExecLine(const std::string& exePath);
/// mimeapps.list text with text/x-uuencode=ombrel.desktop as the default
/// application; every other line stays as it was.
std::string WithUueDefault(const std::string& mimeappsText);

#ifndef _WIN32
/// Writes $XDG_DATA_HOME/applications/ombrel.desktop and makes it the
/// default for text/x-uuencode in $XDG_CONFIG_HOME/mimeapps.list. Files
/// already right are left untouched. Raises Exception naming the file.
void InstallDesktopAssociation(const std::string& exePath);
#endif

/// What the window's "Associate .UUE extension with Ombrel" entry does: the
/// registry entries in the system's store, then on Windows a word to
/// Explorer that associations changed, elsewhere the desktop association.
void AssociateUueExtension();

inline constexpr const char* DesktopFileName = "ombrel.desktop";
inline constexpr const char* UueMimeType = "text/x-uuencode";

} // namespace Association
