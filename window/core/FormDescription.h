#pragma once

// The main window's form, described once for every toolkit: each control's
// kind, name, caption with its Alt letter, place at 96 dots per inch and tab
// order, the about panel's text, and where its contact labels go. Each
// toolkit's window builds its controls from this table, mapping each kind to
// a control of its own; what only a toolkit knows (its font, the look of a
// bevel, the screen's scale) stays with that window.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace FormDescription {

/// What a control is.
enum class TKind {
  Label,       ///< text; its Alt letter moves the focus to its FocusControl
  Edit,        ///< single-line edit box
  Button,      ///< push button; none is the default or the cancel button
  Radio,       ///< radio button; the form's radio buttons are one group
  Image,       ///< picture, given at run time
  Bevel,       ///< lowered frame, around the about panel
  ProgressBar, ///< horizontal bar, from 0 to ProgressMax at start
};

/// How a label's text shows, besides the window's font.
enum TLook : unsigned {
  Plain = 0,
  Bold = 1,      ///< the about panel's title
  Contact = 2,   ///< highlight colour on a transparent background
  About = 4,     ///< the about text: AboutLines, one under the other
};

/// A place in the client area, in pixels at 96 dots per inch.
struct TRect {
  int Left, Top, Width, Height;
  constexpr int Right() const { return Left + Width; }
  constexpr int Bottom() const { return Top + Height; }
  constexpr bool operator==(const TRect&) const = default;
};

/// One control of the form.
struct TControl {
  TKind Kind;
  /// Also the name of the view's member that holds the control.
  const char* Name;
  /// "&" marks the letter that, with Alt, activates the control; empty
  /// for no text (the about text is AboutLines').
  const char* Caption = "";
  TRect Place{};
  /// From 0 in the order Tab visits; -1 for none. Of the radio buttons
  /// only the selected one is a stop, and the bar is never one.
  int TabOrder = -1;
  /// A label's: the control its Alt letter moves the focus to; empty for
  /// none.
  const char* FocusControl = "";
  unsigned Look = Plain;
  /// A contact label's: the line of the about text it sits beside; -1 for
  /// other controls.
  int AboutLine = -1;
  /// A radio button's: selected at start.
  bool Selected = false;
};

/// The client area at 96 dots per inch; the window is not resizable.
inline constexpr int ClientWidth = 335;
inline constexpr int ClientHeight = 243;
/// ProgressBar1's maximum at start (its position is 0).
inline constexpr int ProgressMax = 100;
/// The window's own entry of its system menu (item_AddToReg, after the
/// separator N1).
inline constexpr const char* AddToRegCaption = "Associate .UUE extension with Ombrel";
/// The window's entries before it, after a separator of their own: the
/// clipboard's two commands, with their keys, and the check item for LF
/// line ends (off at every start, never remembered).
inline constexpr const char* DecodeClipboardCaption = "Decode text from the clipboard";
inline constexpr const char* DecodeClipboardKeys = "Ctrl+Shift+V";
inline constexpr const char* CopyEncodedCaption = "Copy encoded text";
inline constexpr const char* CopyEncodedKeys = "Ctrl+Shift+C";
inline constexpr const char* UnixLineEndsCaption = "Unix line ends (LF)";

/// The controls in creation order: a control made later lies over those
/// made before it (the about panel's labels over the bevel, the contact
/// labels over the about text).
std::span<const TControl> Controls();
/// The control named Name; throws std::out_of_range for none.
const TControl& Control(std::string_view Name);

/// The about text's four lines: the version, a notice, "e-mail:" and
/// "Web:".
std::vector<std::string> AboutLines();
/// The about text, its lines joined by LineEnd.
std::string AboutText(std::string_view LineEnd);

/// Where the contact labels' text starts, in a view's pixels: beside the
/// about text's lines, at least a blank after the longer of the lines they
/// sit beside, and never left of DesignedLeft (their place scaled). Width
/// tells how wide a text shows in the about text's font.
int ContactTextLeft(int DesignedLeft, int AboutLeft,
                    const std::function<int(const std::string&)>& Width);
/// A contact label's top: that of its line of the about text.
int ContactTop(const TControl& Contact, int AboutTop, int LineHeight);

} // namespace FormDescription
