#pragma once

/// The open-file dialog's filter: pairs of a description and its patterns,
/// all separated by "|", the patterns of one entry by ";".
namespace OpenFilter {

/// The filter both Browse buttons use. Mail saved from a mail program and
/// mailboxes hold files too. "All Files" is "*": "*.*" would hide the many
/// files here whose names have no dot.
inline constexpr const char* Browse =
    "Programs|*.exe;*.dll;*.scr;*.ocx|Encoded Files|*.uue;*.xxe;*.enc|"
    "Mail|*.eml;*.mbox;*.mbx|All Files|*";

/// The entry (from 1) the dialogs start on. Windows knows a program by its
/// extension and starts on "Programs"; elsewhere no file is one by its name,
/// so the dialogs start on "All Files".
#ifdef _WIN32
inline constexpr int BrowseStartIndex = 1;
#else
inline constexpr int BrowseStartIndex = 4;
#endif

} // namespace OpenFilter
