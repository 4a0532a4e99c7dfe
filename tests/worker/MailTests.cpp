// Mail: messages shaped as mail programs write them (Outlook, Thunderbird,
// Apple Mail, Gmail), forwarded messages and mailboxes, each rule once, with
// CR LF and with LF, decoded through the command line; where Python's email
// package reads the same attachments, held to it too.
#include "tests/support/CliRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Texts.h"
#include "worker/DecodeSession.h"
#include "worker/Ombrel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <tuple>

using namespace TestFiles;
using TestCli::RunCli;

namespace {

std::string Base64(const std::string& bytes, size_t width = 76) {
  static const char* const Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      group |= static_cast<uint8_t>(bytes[i + 2]);
    text += Alphabet[group >> 18 & 63];
    text += Alphabet[group >> 12 & 63];
    text += i + 1 < bytes.size() ? Alphabet[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? Alphabet[group & 63] : '=';
  }
  std::string lines;
  for (size_t i = 0; i < text.size(); i += width)
    lines += text.substr(i, width) + "\n";
  return lines;
}

const std::string Pdf = RandomBytes(3000, 21);
const std::string Jpeg = RandomBytes(1234, 22);
const std::string Small = RandomBytes(100, 23);

struct TMailCase {
  const char* Label;
  std::string Text; ///< with LF line ends; run with CR LF too
  std::map<std::string, std::string> Files;
  int Status = Cli::ExitDone;
  /// What the command line says, in that order (each a part of a line).
  std::vector<std::string> Said;
  /// Python's email reads the same attachments.
  bool Oracle = true;
  /// Run with LF only (the bytes of the case are its line ends).
  bool LfOnly = false;
  /// Files of framed blocks in the text, which Python's email does not see
  /// (it is held to the attachments alone).
  std::vector<std::string> InText;
};

TMailCase Case(const char* label, std::string text, std::map<std::string, std::string> files,
               int status = Cli::ExitDone, std::vector<std::string> said = {}, bool oracle = true,
               bool lfOnly = false, std::vector<std::string> inText = {}) {
  return {label,  std::move(text), std::move(files), status, std::move(said),
          oracle, lfOnly,          std::move(inText)};
}

std::vector<TMailCase> Cases() {
  std::vector<TMailCase> cases;
  // Outlook: nested alternative, an RFC 2047 word inside a quoted name.
  cases.push_back(Case("outlook",
                   "Received: from mail.example.org\n\tby mx.example.org; Tue, 15 Dec 2026\n"
                   "From: \"Anna\" <anna@example.org>\nSubject: Menu\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed;\n\tboundary=\"----=_NextPart_000_0012_01DA2F.3C5E7B80\"\n"
                   "X-Mailer: Microsoft Outlook 16.0\n\n"
                   "This is a multipart message in MIME format.\n\n"
                   "------=_NextPart_000_0012_01DA2F.3C5E7B80\n"
                   "Content-Type: multipart/alternative;\n\tboundary=\"----=_NextPart_001_0013_01DA2F.3C5E7B80\"\n\n\n"
                   "------=_NextPart_001_0013_01DA2F.3C5E7B80\n"
                   "Content-Type: text/plain;\n\tcharset=\"iso-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "See the men=FC.\n\n"
                   "------=_NextPart_001_0013_01DA2F.3C5E7B80\n"
                   "Content-Type: text/html;\n\tcharset=\"iso-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "<html><body>See the men=FC.</body></html>\n\n"
                   "------=_NextPart_001_0013_01DA2F.3C5E7B80--\n\n"
                   "------=_NextPart_000_0012_01DA2F.3C5E7B80\n"
                   "Content-Type: application/pdf;\n\tname=\"=?iso-8859-1?Q?caf=E9_menu.pdf?=\"\n"
                   "Content-Transfer-Encoding: base64\n"
                   "Content-Disposition: attachment;\n\tfilename=\"=?iso-8859-1?Q?caf=E9_menu.pdf?=\"\n\n" +
                       Base64(Pdf) + "\n------=_NextPart_000_0012_01DA2F.3C5E7B80--\n",
                   {{"caf\xC3\xA9 menu.pdf", Pdf}}));
  // Thunderbird: RFC 2231 sections, folded; Base64 lines of 72.
  cases.push_back(Case("thunderbird",
                   "X-Mozilla-Status: 0001\nContent-Type: multipart/mixed; boundary=\"------------0A1B2C3D4E5F60718293A4B5\"\n"
                   "Message-ID: <1@example.org>\nSubject: Re: plans\nMIME-Version: 1.0\n\n"
                   "This is a multi-part message in MIME format.\n"
                   "--------------0A1B2C3D4E5F60718293A4B5\n"
                   "Content-Type: text/plain; charset=UTF-8; format=flowed\nContent-Transfer-Encoding: 7bit\n\nPlans.\n\n"
                   "--------------0A1B2C3D4E5F60718293A4B5\n"
                   "Content-Type: application/pdf; name=\"Strasse.pdf\"\n"
                   "Content-Disposition: attachment;\n filename*0*=UTF-8''Stra%C3%9F;\n filename*1*=e%20Plan.pdf\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                       Base64(Pdf, 72) + "\n--------------0A1B2C3D4E5F60718293A4B5--\n",
                   {{"Stra\xC3\x9F" "e Plan.pdf", Pdf}}));
  // Apple Mail: unquoted boundary and name, blanks after a boundary line
  // and after the encoding's name, a Windows-1252 name by RFC 2231.
  cases.push_back(Case("apple",
                   "Content-Type: multipart/mixed;\n\tboundary=Apple-Mail=_5D4C3B2A-1F2E-4D3C-9B8A-7F6E5D4C3B2A\n"
                   "Mime-Version: 1.0 (Mac OS X Mail 16.0)\nSubject: pics\n\n"
                   "--Apple-Mail=_5D4C3B2A-1F2E-4D3C-9B8A-7F6E5D4C3B2A  \n"
                   "Content-Disposition: attachment;\n\tfilename*=windows-1252''%93quoted%94.jpg\n"
                   "Content-Type: image/jpeg;\n\tx-unix-mode=0644;\n\tname=photo.jpg\n"
                   "Content-Transfer-Encoding: base64 \n\n" +
                       Base64(Jpeg) + "\n--Apple-Mail=_5D4C3B2A-1F2E-4D3C-9B8A-7F6E5D4C3B2A--\n",
                   {{"\xE2\x80\x9Cquoted\xE2\x80\x9D.jpg", Jpeg}}, Cli::ExitDone, {},
                   false)); // email takes "base64 " for an encoding it does not know
  // Gmail: an inline picture without a name is named from the message.
  cases.push_back(Case("gmail",
                   "MIME-Version: 1.0\nFrom: Bob <bob@example.com>\nDate: Tue, 15 Dec 2026 09:00:00 +0100\n"
                   "Subject: photo\nContent-Type: multipart/related; boundary=\"000000000000ab12cd34ef56\"\n\n"
                   "--000000000000ab12cd34ef56\n"
                   "Content-Type: multipart/alternative; boundary=\"000000000000ab12cd34ef55\"\n\n"
                   "--000000000000ab12cd34ef55\nContent-Type: text/plain; charset=\"UTF-8\"\n\nhi\n\n"
                   "--000000000000ab12cd34ef55\nContent-Type: text/html; charset=\"UTF-8\"\n\n<div>hi</div>\n\n"
                   "--000000000000ab12cd34ef55--\n"
                   "--000000000000ab12cd34ef56\n"
                   "Content-Type: image/jpeg\nContent-Transfer-Encoding: base64\n"
                   "Content-ID: <ii_abc>\nX-Attachment-Id: ii_abc\n\n" +
                       Base64(Jpeg) + "--000000000000ab12cd34ef56--\n",
                   {{"attachment-1-3.jpg", Jpeg}}));
  // A forwarded message's own attachment, and one of the outer message.
  cases.push_back(Case("forwarded",
                   "Subject: Fwd: files\nContent-Type: multipart/mixed; boundary=outer\n\n"
                   "--outer\nContent-Type: text/plain\n\nSee below.\n"
                   "--outer\nContent-Type: message/rfc822\n\n"
                   "Subject: files\nContent-Type: multipart/mixed; boundary=inner\n\n"
                   "--inner\nContent-Type: application/octet-stream; name=small.bin\n"
                   "Content-Transfer-Encoding: base64\n\n" +
                       Base64(Small) + "--inner--\n"
                       "--outer\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"a.pdf\"\n"
                       "Content-Transfer-Encoding: base64\n\n" +
                       Base64(Pdf) + "--outer--\n",
                   {{"small.bin", Small}, {"a.pdf", Pdf}}));
  // Quoted-printable: "=XX", soft breaks (one whose CR LF a transport
  // made CR CR LF too); the part's line ends as they stand, the one before
  // the boundary not included.
  cases.push_back(Case("quoted-printable",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: text/plain; name=notes.txt\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "caf=C3=A9 =3D=\nsame line=\r\r\n, too\r\nnext\n--b--\n",
                   {{"notes.txt", "caf\xC3\xA9 =same line, too\r\nnext"}},
                   Cli::ExitDone, {}, true, true));
  // An "=" that escapes nothing stays as it is, at a line's end too, where
  // the last "=" is still the soft break (Python reads "==" as one "=").
  cases.push_back(Case("quoted-printable-stray-equals",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: text/plain; name=eq.txt\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "a==\nb=4\nc=4G==\nd\n--b--\n",
                   {{"eq.txt", "a=b=4\nc=4G=d"}}, Cli::ExitDone, {}, false, true));
  // 8bit and binary: the raw bytes, Ctrl-Z and a lone CR included.
  cases.push_back(Case("binary",
                   std::string("Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\n"
                               "Content-Type: application/octet-stream; name=raw.bin\nContent-Transfer-Encoding: binary\n\n"
                               "a\x1A" "b\rc\r\n\n--=_b--\n"),
                   {{"raw.bin", std::string("a\x1A" "b\rc\r\n")}},
                   Cli::ExitDone, {}, true, true));
  // x-uuencode: the framed UU inside the part; the part's name first.
  cases.push_back(Case("x-uuencode",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: application/octet-stream; name=\"abc.txt\"\nContent-Transfer-Encoding: x-uuencode\n\n"
                   "begin 644 other.txt\n#86)C\n`\nend\n--b--\n",
                   {{"abc.txt", "abc"}}));
  // A last Base64 group of 2 or 3 characters without "=" gives its bytes;
  // a lone character none.
  cases.push_back(Case("base64-unpadded",
                   "Content-Type: multipart/mixed; boundary=b\n\n"
                   "--b\nContent-Type: application/x-a; name=one\nContent-Transfer-Encoding: base64\n\nQUJDRA\n"
                   "--b\nContent-Type: application/x-a; name=two\nContent-Transfer-Encoding: base64\n\nQUJDREU\n"
                   "--b\nContent-Type: application/x-a; name=three\nContent-Transfer-Encoding: base64\n\nQUJDR\n--b--\n",
                   {{"one", "ABCD"}, {"two", "ABCDE"}, {"three", "ABC"}}, Cli::ExitDone, {}, false));
  // The closing boundary never comes: what was decoded is kept.
  cases.push_back(Case("no-closing-boundary",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: image/jpeg; name=cut.jpg\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Jpeg),
                   {{"cut.jpg", Jpeg}}, Cli::ExitNoEndLine, {": No end line."}, false));
  // An encoding not known is not guessed; a damaged part header is
  // skipped; the others go on.
  cases.push_back(Case("unknown-and-damaged",
                   "Content-Type: multipart/mixed; boundary=b\n\n"
                   "--b\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: x-gzip64\n\nabc\n"
                   "--b\nContent-Type: application/pdf; name=b.pdf\nthis line is no header field\n\nabc\n"
                   "--b\nContent-Type: application/octet-stream; name=c.bin\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Small) + "--b--\n",
                   {{"c.bin", Small}}, Cli::ExitNoEndLine,
                   {"Part 1 of message 1 has the transfer encoding \"x-gzip64\"",
                    "The header of part 2 of message 1 is damaged"},
                   false));
  // Boundaries that share their start.
  cases.push_back(Case("shared-prefix",
                   "Content-Type: multipart/mixed; boundary=\"abc\"\n\n--abc\n"
                   "Content-Type: multipart/mixed; boundary=\"abc-1\"\n\n"
                   "--abc-1\nContent-Type: application/x-a; name=x.bin\n\nxx\n--abc-1--\n"
                   "--abc\nContent-Type: application/x-a; name=y.bin\n\nyy\n--abc--\n",
                   {{"x.bin", "xx"}, {"y.bin", "yy"}}));
  // A UU block in the message's text is decoded as in any text.
  cases.push_back(Case("uu-in-text",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
                   "The file:\n\nbegin 644 abc.txt\n#86)C\n`\nend\n\n--b--\n",
                   {{"abc.txt", "abc"}}, Cli::ExitDone, {}, true, false, {"abc.txt"}));
  // A block in a text part that has no end line ends with its part: the
  // bytes it has are kept, and the attachments after it are read (the
  // boundary no data line, the closing one no end of the part's only).
  cases.push_back(Case("blocks-in-text-without-end",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
                   "The file:\nbegin 644 abc.txt\n#86)C\n"
                   "--b\nContent-Type: application/pdf; name=scan.pdf\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Small) +
                       "--b\nContent-Type: text/plain\n\nbegin-base64 644 def.txt\nZGVm\n\n"
                       "--b\nContent-Type: multipart/alternative; boundary=c\n\n"
                       "--c\nContent-Type: text/plain\n\nbegin 644 ghi.txt\n#9VAI\n--c--\n"
                       "--b\nContent-Type: image/jpeg; name=photo.jpg\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Jpeg) + "--b--\n",
                   {{"abc.txt", "abc"}, {"scan.pdf", Small}, {"def.txt", "def"}, {"ghi.txt", "ghi"},
                    {"photo.jpg", Jpeg}},
                   Cli::ExitNoEndLine, {": No end line.", ": No end line.", ": No end line."}, true,
                   false, {"abc.txt", "def.txt", "ghi.txt"}));
  // A yEnc block in a text part that has no "=yend" ends with its part
  // too: its bytes are the part's alone, and the attachment after it is
  // read.
  cases.push_back(Case("yenc-in-text-without-end",
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
                   "The file:\n=ybegin line=128 size=3 name=jkl.txt\n\x94\x95\x96\n"
                   "--b\nContent-Type: application/pdf; name=scan.pdf\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Small) + "--b--\n",
                   {{"jkl.txt", "jkl"}, {"scan.pdf", Small}}, Cli::ExitNoEndLine,
                   {": No end line."}, true, false, {"jkl.txt"}));
  // The one name rule: the last part of a path; a name repeated in one
  // message is refused, never silently.
  cases.push_back(Case("names",
                   "Content-Type: multipart/mixed; boundary=b\n\n"
                   "--b\nContent-Type: application/x-a\nContent-Disposition: attachment; filename=\"../../evil.sh \"\n\nx\n"
                   "--b\nContent-Type: application/x-a; name=\"C:\\\\dir\\\\evil.sh\"\n\ny\n--b--\n",
                   {{"evil.sh", "x"}}, Cli::ExitFailure,
                   {"evil.sh: A file of this name was written earlier in this run"}, false));
  // A message that is one attachment.
  cases.push_back(Case("single-part",
                   "From: a@example.org\nSubject: scan\nMIME-Version: 1.0\n"
                   "Content-Type: application/pdf; name=\"scan.pdf\"\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Pdf),
                   {{"scan.pdf", Pdf}}));
  // Text alone: nothing to decode.
  cases.push_back(Case("text-only",
                   "From: a@example.org\nContent-Type: multipart/alternative; boundary=b\n\n"
                   "--b\nContent-Type: text/plain\n\nhi\n--b\nContent-Type: text/html\n\n<p>hi</p>\n--b--\n",
                   {}, Cli::ExitFailure, {": No begin marker found."}));
  // A mailbox: two messages, a ">From " line of a body unquoted.
  cases.push_back(Case("mailbox",
                   "From anna@example.org Tue Dec 15 10:00:00 2026\nSubject: one\n"
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: text/plain; name=letter.txt\n\nDear Bob,\n>From now on, yes.\n--b--\n\n"
                   "From bob@example.org Tue Dec 15 11:00:00 2026\nSubject: two\n"
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                   "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\n" +
                       Base64(Small) + "--b--\n",
                   {{"letter.txt", "Dear Bob,\nFrom now on, yes."}, {"attachment-2-1.png", Small}},
                   Cli::ExitDone, {}, false, true));
  // A mailbox of plain messages: a UU block without its end line ends at
  // the next message when that one is mail of parts (its attachment is
  // read), and goes on into a plain one, which is the next post of a file
  // posted in parts (joined without numbers, as in one text).
  {
    const std::vector<std::string> lines = Texts::UULines(Pdf);
    const auto slice = [&](size_t from, size_t to) {
      return Texts::Join({lines.begin() + from, lines.begin() + to}, "\n");
    };
    const std::string from = "From anna@example.org Tue Dec 15 10:00:00 2026\n";
    cases.push_back(Case("mailbox-block-before-mail",
                     from + "Subject: one\n\nThe scan:\nbegin 644 scan.pdf\n" + slice(0, 20) + "\n" +
                         from + "Subject: two\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                                "Content-Type: image/jpeg; name=photo.jpg\nContent-Transfer-Encoding: base64\n\n" +
                         Base64(Jpeg) + "--b--\n",
                     {{"scan.pdf", Pdf.substr(0, 20 * 45)}, {"photo.jpg", Jpeg}}, Cli::ExitNoEndLine,
                     {": No end line."}, false, true));
    cases.push_back(Case("mailbox-posts-in-parts",
                     from + "Subject: scan\n\nbegin 644 scan.pdf\n" + slice(0, 30) + "\n-- \nAnna\n\n" +
                         from + "Subject: scan\n\n" + slice(30, lines.size()) + "end\n",
                     {{"scan.pdf", Pdf}}, Cli::ExitDone, {}, false, true));
  }
  // Nesting deeper than the reader goes: said; the parts above it stay.
  {
    std::string deep = "Content-Type: multipart/mixed; boundary=top\n\n--top\n"
                       "Content-Type: application/x-a; name=shallow.bin\n\nok\n--top\n";
    for (int level = 0; level < 100; ++level)
      deep += "Content-Type: multipart/mixed; boundary=l" + std::to_string(level) + "\n\n--l" +
              std::to_string(level) + "\n";
    deep += "Content-Type: application/x-a; name=deep.bin\n\nno\n--top--\n";
    cases.push_back(Case("deep", deep, {{"shallow.bin", "ok"}}, Cli::ExitNoEndLine,
                     {"nests parts deeper than 64 levels"}, false));
  }
  return cases;
}

bool HasPython() {
#ifdef _WIN32
  return false;
#else
  return std::system("command -v python3 >/dev/null 2>&1") == 0;
#endif
}

/// Files by name: their size and a checksum of their bytes, which a
/// failure shows in a few words.
using TFiles = std::map<std::string, std::string>;

std::string Digest(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : bytes)
    h = (h ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes, " + std::to_string(h);
}

TFiles Digests(const std::map<std::string, std::string>& files) {
  TFiles digests;
  for (const auto& [name, bytes] : files)
    digests[name] = Digest(bytes);
  return digests;
}

TFiles FilesIn(const std::string& folder) {
  TFiles files;
  for (const auto& entry : fs::directory_iterator(NameRules::NativePath(folder)))
    files[NameRules::PathString(entry.path().filename())] =
        Digest(ReadFile(NameRules::PathString(entry.path())));
  return files;
}

} // namespace

TEST(Mail, EachRuleWithCrLfAndLf) {
  TScopedTempDir dir;
  std::string oracle; // the texts and folders for Python's email, at once
  // label, folder, the files of blocks in its text
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> held;
  int number = 0;
  for (const TMailCase& mail : Cases()) {
    for (const bool crlf : {false, true}) {
      if (crlf && mail.LfOnly)
        continue;
      const std::string label = std::string(mail.Label) + (crlf ? " (CR LF)" : " (LF)");
      SCOPED_TRACE(label);
      const std::string folder = dir / std::to_string(number++);
      fs::create_directory(NameRules::NativePath(folder));
      std::string text = mail.Text;
      if (crlf) {
        text.clear();
        for (const char c : mail.Text)
          text += c == '\n' ? std::string("\r\n") : std::string(1, c);
      }
      WriteFile(folder + "/mail.eml", text);
      fs::create_directory(NameRules::NativePath(folder + "/out"));
      const auto run = RunCli({"decode", "--all", "-d", folder + "/out", folder + "/mail.eml"});
      EXPECT_EQ(run.Status, mail.Status) << run.Err;
      EXPECT_EQ(FilesIn(folder + "/out"), Digests(mail.Files));
      size_t at = 0;
      for (const std::string& said : mail.Said) {
        const size_t found = run.Err.find(said, at);
        EXPECT_NE(found, std::string::npos) << said << " in\n" << run.Err;
        at = found == std::string::npos ? at : found;
      }
      if (mail.Said.empty() && mail.Status == Cli::ExitDone) {
        EXPECT_EQ(run.Err, "");
      }
      if (mail.Oracle) {
        oracle += " '" + folder + "/mail.eml' '" + folder + "/email'";
        held.emplace_back(label, folder, mail.InText);
      }
    }
  }
  if (!HasPython())
    GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(std::system(("python3 -B '" OMBREL_MAIL_ORACLE "'" + oracle).c_str()), 0);
  for (const auto& [label, folder, inText] : held) {
    SCOPED_TRACE(label + ", as Python's email reads it");
    TFiles attachments = FilesIn(folder + "/out");
    for (const std::string& name : inText)
      attachments.erase(name);
    EXPECT_EQ(attachments, FilesIn(folder + "/email"));
  }
}

// Without --all the first attachment is written, the others counted.
TEST(Mail, FirstAttachmentUnlessAll) {
  TScopedTempDir dir;
  WriteFile(dir / "mail.eml",
            "Content-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: application/x-a; name=one.bin\n\n1\n"
            "--b\nContent-Type: application/x-a; name=two.bin\n\n2\n"
            "--b\nContent-Type: application/x-a; name=three.bin\n\n3\n--b--\n");
  fs::create_directory(dir.Path() / "out");
  const auto run = RunCli({"decode", "-d", dir / "out", dir / "mail.eml"});
  EXPECT_EQ(run.Status, Cli::ExitDone);
  EXPECT_EQ(FilesIn(dir / "out"), Digests({{"one.bin", "1"}}));
  EXPECT_NE(run.Err.find("2 more"), std::string::npos) << run.Err;
  // -o names the first attachment's file.
  const auto named = RunCli({"decode", "-o", dir / "first", dir / "mail.eml"});
  EXPECT_EQ(named.Status, Cli::ExitDone);
  EXPECT_EQ(ReadFile(dir / "first"), "1");
}

// The window proposes the first attachment's name, from the start of the
// text as the decode reads it.
TEST(Mail, FirstNameFromTheStartOfTheText) {
  const TMailCase outlook = Cases().front();
  const TFirstFile whole = FirstFileOfText(outlook.Text, true);
  EXPECT_EQ(whole.Kind, TFirstFile::TKind::Named);
  EXPECT_EQ(whole.Name, "caf\xC3\xA9 menu.pdf");
  // Only the first lines: the name is in them.
  const std::string head = outlook.Text.substr(0, outlook.Text.find("Content-Transfer-Encoding: base64") + 200);
  const TFirstFile part = FirstFileOfText(head, false);
  EXPECT_EQ(part.Kind, TFirstFile::TKind::Named);
  EXPECT_EQ(part.Name, "caf\xC3\xA9 menu.pdf");
  // A news post in mail's clothes keeps its begin line.
  const TFirstFile post = FirstFileOfText(
      "From: a@example.org\nSubject: x (1/1)\n\nbegin 644 post.bin\n#86)C\n`\nend\n", true);
  EXPECT_EQ(post.Kind, TFirstFile::TKind::Named);
  EXPECT_EQ(post.Name, "post.bin");
}
