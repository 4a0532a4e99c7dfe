#include "window/core/FormDescription.h"

#include "worker/Version.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace FormDescription {

namespace {

using enum TKind;

// In creation order; places are left, top, width, height.
const std::array<TControl, 19> Form{{
    {.Kind = Bevel, .Name = "Bevel1", .Place = {10, 127, 239, 83}},
    {.Kind = Label, .Name = "laSourceData",
     .Caption = "Sour&ce Data:", .Place = {10, 9, 63, 13}, .FocusControl = "edSourceData"},
    {.Kind = Label, .Name = "laNewData",
     .Caption = "&New Data:", .Place = {10, 55, 51, 13}, .FocusControl = "edNewData"},
    {.Kind = Label, .Name = "laAppTitle",
     .Caption = "Ombrel", .Place = {59, 135, 60, 13}, .Look = Bold},
    {.Kind = Image, .Name = "imgAppIcon", .Place = {20, 137, 32, 32}},
    {.Kind = Label, .Name = "laMessage", .Place = {59, 149, 173, 52}, .Look = About},
    {.Kind = Label, .Name = "Label3", .Caption = "Encode type:", .Place = {10, 103, 63, 13}},
    {.Kind = Label, .Name = "laEMail",
     .Caption = "ombrel@example.org", .Place = {92, 175, 111, 13}, .Look = Contact, .AboutLine = 2},
    {.Kind = Label, .Name = "laWeb",
     .Caption = "www.example.org", .Place = {92, 188, 92, 13}, .Look = Contact, .AboutLine = 3},
    {.Kind = Edit, .Name = "edSourceData", .Place = {10, 25, 239, 21}, .TabOrder = 0},
    {.Kind = Button, .Name = "btnBrowseSrc",
     .Caption = "Bro&wse...", .Place = {259, 24, 66, 23}, .TabOrder = 1},
    {.Kind = Edit, .Name = "edNewData", .Place = {10, 71, 239, 21}, .TabOrder = 2},
    {.Kind = Button, .Name = "btnBrowseDest",
     .Caption = "B&rowse...", .Place = {259, 70, 66, 23}, .TabOrder = 3},
    {.Kind = Button, .Name = "btnEncode",
     .Caption = "&Encode", .Place = {259, 127, 66, 23}, .TabOrder = 6},
    {.Kind = Button, .Name = "btnDecode",
     .Caption = "&Decode", .Place = {259, 157, 66, 23}, .TabOrder = 7},
    {.Kind = Button, .Name = "btnExit",
     .Caption = "E&xit", .Place = {259, 187, 66, 23}, .TabOrder = 8},
    {.Kind = Radio, .Name = "rbStd",
     .Caption = "&UU", .Place = {78, 102, 66, 17}, .TabOrder = 4, .Selected = true},
    {.Kind = Radio, .Name = "rbBase64",
     .Caption = "&Base64 (MIME)", .Place = {150, 102, 96, 17}, .TabOrder = 5},
    {.Kind = ProgressBar, .Name = "ProgressBar1", .Place = {10, 220, 315, 13}, .TabOrder = 9},
}};

} // namespace

std::span<const TControl> Controls() { return Form; }

const TControl& Control(std::string_view Name) {
  const auto found = std::find_if(Form.begin(), Form.end(),
                                  [Name](const TControl& c) { return c.Name == Name; });
  if (found == Form.end())
    throw std::out_of_range("The form has no control " + std::string(Name));
  return *found;
}

std::vector<std::string> AboutLines() {
  return {std::string("Version ") + OmbrelVersion, "Free software with no warranty.", "e-mail:",
          "Web:"};
}

std::string AboutText(std::string_view LineEnd) {
  std::string text;
  for (const std::string& line : AboutLines()) {
    if (!text.empty())
      text += LineEnd;
    text += line;
  }
  return text;
}

int ContactTextLeft(int DesignedLeft, int AboutLeft,
                    const std::function<int(const std::string&)>& Width) {
  const std::vector<std::string> lines = AboutLines();
  int lead = 0;
  for (const TControl& control : Form)
    if (control.AboutLine >= 0)
      lead = std::max(lead, Width(lines.at(static_cast<size_t>(control.AboutLine)) + " "));
  return std::max(DesignedLeft, AboutLeft + lead);
}

int ContactTop(const TControl& Contact, int AboutTop, int LineHeight) {
  return AboutTop + Contact.AboutLine * LineHeight;
}

} // namespace FormDescription
