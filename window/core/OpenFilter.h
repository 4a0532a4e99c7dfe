#pragma once

/// The open-file dialog's filter: pairs of a description and its patterns,
/// all separated by "|", the patterns of one entry by ";".
namespace OpenFilter {

/// The filter both Browse buttons use. "All Files" is "*": "*.*" would hide
/// the many files here whose names have no dot.
inline constexpr const char* Browse =
    "Programs|*.exe;*.dll;*.scr;*.ocx|Encoded Files|*.uue;*.xxe;*.enc|All Files|*";

} // namespace OpenFilter
