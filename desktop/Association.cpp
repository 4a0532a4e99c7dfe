#include "desktop/Association.h"

#include "DesktopEntryTemplate.h"

#include <string_view>
#include <vector>

namespace Association {

void AddUueToRegistry(TRegistry& reg, const TExePathSource& exePath) {
  reg.SetRootKey(THKey::HKEY_CLASSES_ROOT);
  if (reg.OpenKey(".uue", true)) {
    reg.WriteString("", "Ombrel.UUE.1");
    reg.WriteString("Content Type", "text/plain");
    reg.CloseKey();
  }
  if (reg.OpenKey("Ombrel.UUE.1", true)) {
    reg.WriteString("", "UU Encoded File");
    reg.CloseKey();
  }
  if (reg.OpenKey("Ombrel.UUE.1\\DefaultIcon", true)) {
    reg.WriteString("", exePath() + ",0");
    reg.CloseKey();
  }
  if (reg.OpenKey("Ombrel.UUE.1\\shell\\open\\command", true)) {
    std::string command = exePath();
    command.insert(0, 1, '"');
    command.append("\" \"%1\"");
    reg.WriteString("", command);
    reg.CloseKey();
  }
}

std::string DesktopExecCommand(const std::string& exePath) {
  if (exePath.find_first_of("\r\n") != std::string::npos)
    throw Exception("The program's path holds a line break, which a desktop "
                    "entry cannot carry",
                    exePath);
  // Desktop entries reserve these characters: an argument holding one is
  // quoted. Plain paths stay bare, as tools that read the command's first
  // word (xdg-mime) do not take quotes off.
  const bool needsQuotes =
      exePath.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string command;
  if (needsQuotes) {
    command = "\"";
    for (char c : exePath) {
      if (c == '"' || c == '`' || c == '$' || c == '\\')
        command += '\\';
      command += c;
    }
    command += '"';
  } else {
    command = exePath;
  }
  // The value itself is a desktop-entry string: backslashes are doubled,
  // and a literal percent sign is written twice.
  std::string value;
  for (char c : command) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value;
}

std::string DesktopEntryText(const std::string& exePath) {
  constexpr std::string_view placeholder = "@OMBREL_EXEC@";
  std::string text = DesktopEntryTemplate;
  const auto at = text.find(placeholder);
  if (at == std::string::npos)
    throw Exception("The desktop entry's template has no place for the command");
  return text.replace(at, placeholder.size(), DesktopExecCommand(exePath));
}

std::string DesktopExecLine(const std::string& exePath) {
  const std::string text = DesktopEntryText(exePath);
  const std::string_view key = "\nExec=";
  const auto start = text.find(key) + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

std::string WithUueDefault(const std::string& text) {
  const std::string section = "[Default Applications]";
  const std::string prefix = std::string(UueMimeType) + "=";
  const std::string wanted = prefix + DesktopFileName;

  // Split keeping each line's own ending, so untouched lines stay
  // byte for byte.
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  auto body = [](const std::string& line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    return s;
  };
  const std::string eol =
      !lines.empty() && lines[0].ends_with("\r\n") ? "\r\n" : "\n";

  bool inSection = false;
  bool done = false;
  size_t sectionEnd = std::string::npos; // where to add the line
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const std::string b = body(line);
    if (b.starts_with('[')) {
      if (inSection && sectionEnd == std::string::npos)
        sectionEnd = out.size();
      inSection = b == section;
    } else if (inSection && b.starts_with(prefix)) {
      if (done)
        continue; // a second entry for the type would only confuse readers
      out.push_back(wanted + line.substr(b.size())); // its own line end
      done = true;
      continue;
    }
    out.push_back(line);
  }
  if (inSection && sectionEnd == std::string::npos)
    sectionEnd = out.size();

  if (!done) {
    if (!out.empty() && !out.back().ends_with('\n'))
      out.back() += eol;
    if (sectionEnd != std::string::npos) {
      // After the section's last line that is not blank.
      while (sectionEnd > 0 && body(out[sectionEnd - 1]).find_first_not_of(" \t") ==
                                   std::string::npos)
        --sectionEnd;
      out.insert(out.begin() + long(sectionEnd), wanted + eol);
    } else {
      if (!out.empty() && !body(out.back()).empty())
        out.push_back(eol);
      out.push_back(section + eol);
      out.push_back(wanted + eol);
    }
  }
  std::string result;
  for (const std::string& line : out)
    result += line;
  return result;
}

} // namespace Association
