// Files made by the common Unix tools decode to the original, and what we
// write decodes with them.
#include "worker/Ombrel.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Texts.h"
#include "tests/support/YEncText.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace TestFiles;

namespace {

bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class Peers : public ::testing::Test {
protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the peers are Linux programs; the test script compares the "
                    "Windows program's files with the Linux one's";
#endif
    WriteFile(FDir / "orig.bin", FBytes);
  }

  std::string DecodeWithOmbrel(const std::string& text, int* notices = nullptr) {
    TOmbrel worker;
    int count = 0;
    worker.FOnNotice = [&](const std::string&) { ++count; };
    worker.FSourceName = text;
    worker.FDestName = FDir / "ours.bin";
    const TDecodeResult result = worker.Decode();
    EXPECT_NE(result, TDecodeResult::NoBeginLine);
    EXPECT_EQ(result == TDecodeResult::DoneWithNotice, count > 0);
    if (notices)
      *notices = count;
    else
      EXPECT_EQ(count, 0);
    return ReadFile(FDir / "ours.bin");
  }

  void EncodeWithOmbrel(bool base64, const std::string& dest) {
    TOmbrel worker;
    worker.FSourceName = FDir / "orig.bin";
    worker.FDestName = dest;
    worker.FBase64 = base64;
    worker.Encode();
  }

  TScopedTempDir FDir;
  const std::string FBytes = RandomBytes(10007, 5);
};

} // namespace

TEST_F(Peers, SharutilsFilesDecode) {
  if (!HasTool("uuencode"))
    GTEST_SKIP() << "sharutils is not installed";
  for (const char* flags : {"", "-m "}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(Shell("uuencode " + std::string(flags) + Quote(FDir / "orig.bin") + " name > " +
                    Quote(FDir / "peer.txt")),
              0);
    EXPECT_TRUE(DecodeWithOmbrel(FDir / "peer.txt") == FBytes);
  }
}

TEST_F(Peers, PythonUuFilesDecode) {
  if (!HasTool("python3"))
    GTEST_SKIP() << "python3 is not installed";
  // Python's uu writes a space for zero, the zero-count line included; a
  // mail transport may strip that lone space, losing the zero-count line.
  const std::string script =
      "import binascii,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "out=open(sys.argv[2],'wb')\n"
      "out.write(b'begin 644 name\\n')\n"
      "for i in range(0,len(data),45): out.write(binascii.b2a_uu(data[i:i+45]))\n"
      "out.write(b'' if sys.argv[3]=='stripped' else binascii.b2a_uu(b''))\n"
      "out.write(b'end\\n')\n";
  WriteFile(FDir / "uu.py", script);
  for (const char* variant : {"whole", "stripped"}) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(Shell("python3 " + Quote(FDir / "uu.py") + " " + Quote(FDir / "orig.bin") + " " +
                    Quote(FDir / "py.txt") + " " + variant),
              0);
    EXPECT_TRUE(DecodeWithOmbrel(FDir / "py.txt") == FBytes);
  }
}

TEST_F(Peers, MailedTarFromPythonUuDecodes) {
  if (!HasTool("python3"))
    GTEST_SKIP() << "python3 is not installed";
  // A tar file is mostly zero bytes. Written with a space for zero and then
  // mailed, every line loses its trailing spaces: an all-zero line arrives
  // as its count character alone, the zero-count line as an empty line.
  const std::string script =
      "import binascii,io,sys,tarfile\n"
      "buf=io.BytesIO()\n"
      "with tarfile.open(fileobj=buf,mode='w',format=tarfile.USTAR_FORMAT) as t:\n"
      "  info=tarfile.TarInfo('hello.txt'); info.size=6\n"
      "  t.addfile(info,io.BytesIO(b'hello\\n'))\n"
      "tar=buf.getvalue()\n"
      "open(sys.argv[1],'wb').write(tar)\n"
      "out=open(sys.argv[2],'wb')\n"
      "out.write(b'begin 644 a.tar\\n')\n"
      "for i in range(0,len(tar)+1,45):\n"
      "  out.write(binascii.b2a_uu(tar[i:i+45]).rstrip(b' \\n')+b'\\n')\n"
      "out.write(b'end\\n')\n";
  WriteFile(FDir / "tar.py", script);
  ASSERT_EQ(Shell("python3 " + Quote(FDir / "tar.py") + " " + Quote(FDir / "a.tar") + " " +
                  Quote(FDir / "mailed.txt")),
            0);
  const std::string tar = ReadFile(FDir / "a.tar");
  ASSERT_EQ(tar.size(), 10240u);
  EXPECT_TRUE(DecodeWithOmbrel(FDir / "mailed.txt") == tar);
}

TEST_F(Peers, OurFilesDecodeWithPeers) {
  if (!HasTool("uudecode") || !HasTool("base64"))
    GTEST_SKIP() << "uudecode or base64 is not installed";
  EncodeWithOmbrel(false, FDir / "ours.uue");
  ASSERT_EQ(Shell("uudecode -o " + Quote(FDir / "peer.bin") + " " + Quote(FDir / "ours.uue")), 0);
  EXPECT_TRUE(ReadFile(FDir / "peer.bin") == FBytes);

  // The Base64 body lines, without CRs, are plain RFC 2045 Base64.
  EncodeWithOmbrel(true, FDir / "ours.xxe");
  ASSERT_EQ(Shell("sed '1d;$d' " + Quote(FDir / "ours.xxe") + " | tr -d '\\r' | base64 -d > " +
                  Quote(FDir / "peer64.bin")),
            0);
  EXPECT_TRUE(ReadFile(FDir / "peer64.bin") == FBytes);
}

// The formats' texts as peers read them: uudeview (which the test command
// installs) writes the same files from xxencode, yEnc single and in parts,
// and the posts of a UU file in one text; what Python's base64 writes
// decodes back.
TEST_F(Peers, FormatsTextsAsPeersReadThem) {
  const std::string xx = "begin 644 peer.bin\r\n" +
                         Texts::Join(Texts::UULines(FBytes, Texts::XXChars)) + "end\r\n";
  const std::vector<std::string> uu = Texts::UULines(FBytes);
  const std::string posts =
      Texts::Post("peer.bin (1/2)", "begin 644 peer.bin\r\n" + Texts::Join(Texts::Slice(uu, 0, 100))) +
      Texts::Post("peer.bin (2/2)", Texts::Join(Texts::Slice(uu, 100, uu.size())) + "end\r\n");
  const std::string yenc = YEncText::Post(FBytes, "peer.bin");
  const std::string parts = YEncText::PartPost(FBytes, "peer.bin", 3, 4000) +
                            YEncText::PartPost(FBytes, "peer.bin", 1, 4000) +
                            YEncText::PartPost(FBytes, "peer.bin", 2, 4000);
  for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
           {"xxencode", xx}, {"UU posts", posts}, {"yEnc", yenc}, {"yEnc parts", parts}}) {
    SCOPED_TRACE(label);
    WriteFile(FDir / "text", text);
    EXPECT_TRUE(DecodeWithOmbrel(FDir / "text") == FBytes);
    if (HasTool("uudeview")) {
      std::filesystem::remove_all(FDir / "peer");
      std::filesystem::create_directory(FDir / "peer");
      Shell("uudeview -i -o -q -p " + Quote(FDir / "peer") + "/ " + Quote(FDir / "text") +
            " >/dev/null 2>&1");
      EXPECT_TRUE(ReadFile(FDir / "peer/peer.bin") == FBytes);
    }
  }
  if (HasTool("python3")) {
    ASSERT_EQ(Shell("python3 -c 'import base64,sys; sys.stdout.buffer.write(base64.encodebytes("
                    "open(sys.argv[1],\"rb\").read()))' " +
                    Quote(FDir / "orig.bin") + " > " + Quote(FDir / "py.b64")),
              0);
    EXPECT_TRUE(DecodeWithOmbrel(FDir / "py.b64") == FBytes);
  }
}
