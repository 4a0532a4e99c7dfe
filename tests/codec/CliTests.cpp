/*
 * Runs the command-line tool through RunCli and checks its exit status, standard output and error
 * text together. Status 0 means success, 2 a usage error, 1 a run that failed, and 3 a decode that
 * wrote its output but has something to report. Files live in a temporary directory per test, and
 * tests that depend on relative names change into it first.
 */
#include "CliRun.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace TestFiles;

using TestCli::RunCli;

TEST(Cli, UsageHelpAndVersion) {
  // Encode needs exactly two names, decode one or two. The cases with --base64 and --bogus have a
  // valid count, so only the option can cause the refusal.
  const std::vector<std::vector<std::string>> usageErrors = {
      {}, {"frobnicate"}, {"encode", "one"}, {"encode", "a", "b", "c"}, {"decode"},
      {"decode", "--base64", "in"}, {"encode", "--bogus", "a", "b"}, {"decode", "a", "b", "c"}};
  for (const auto& args : usageErrors) {
    const auto run = RunCli(args);
    EXPECT_EQ(run.Status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("Usage: ombrel-cli encode"), std::string::npos);
  }
  const auto help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("Usage:"), std::string::npos);
  EXPECT_EQ(help.Err, "");
  EXPECT_EQ(RunCli({"--version"}).Out, "ombrel-cli 1.0 pre-alpha\n");
}

TEST(Cli, EncodeAndDecode) {
  TScopedTempDir dir;
  const std::string bytes = RandomBytes(1000);
  WriteFile(dir / "in.bin", bytes);
  const auto encode = RunCli({"encode", "--base64", dir / "in.bin", dir / "in.xxe"});
  EXPECT_EQ(encode.Status, 0);
  EXPECT_EQ(encode.Out + encode.Err, "");
  // The header carries the bare file name, without the directory; 24 characters reach just past it
  // to the CR.
  EXPECT_EQ(ReadFile(dir / "in.xxe").substr(0, 24), "begin-base64 644 in.bin\r");

  const auto decode = RunCli({"decode", dir / "in.xxe", dir / "out.bin"});
  EXPECT_EQ(decode.Status, 0);
  EXPECT_EQ(decode.Out + decode.Err, "");
  EXPECT_TRUE(ReadFile(dir / "out.bin") == bytes);

  // "--" lets a name start with a dash.
  WriteFile(dir / "-dash", "d");
  // A path through dir would not start with a dash, so the bare name needs this working directory.
  const TScopedChdir chdir(dir.Path());
  EXPECT_EQ(RunCli({"encode", "--", "-dash", "dash.uue"}).Status, 0);
}

TEST(Cli, DecodeWithoutDestinationWritesTheBeginLineName) {
  TScopedTempDir dir;
  // "M" is 77 - 32 = 45 bytes, though only four characters follow; the output must still have the
  // full 45.
  WriteFile(dir / "in.uue", "begin 644 ../named.bin\nM86)C\n`\nend\n");
  const TScopedChdir chdir(dir.Path());
  EXPECT_EQ(RunCli({"decode", "in.uue"}).Status, 0);
  EXPECT_EQ(ReadFile(dir / "named.bin").size(), 45u);
}

TEST(Cli, FailuresAndNotices) {
  TScopedTempDir dir;
  const auto missing = RunCli({"encode", dir / "in.bin", dir / "out"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "ombrel-cli: " + (dir / "in.bin") + ": File not found.\n");
  EXPECT_EQ(missing.Out, "");

  WriteFile(dir / "plain.txt", "no marker here\n");
  const auto noBegin = RunCli({"decode", dir / "plain.txt", dir / "out"});
  EXPECT_EQ(noBegin.Status, 1);
  EXPECT_EQ(noBegin.Err, (dir / "plain.txt") + ": No begin marker found.\n");

  // "#" is 35 - 32 = 3 bytes and "86)C" decodes to "abc", which is kept although the end line is
  // absent.
  WriteFile(dir / "cut.uue", "begin 644 x\n#86)C\n");
  const auto cut = RunCli({"decode", dir / "cut.uue", dir / "out"});
  EXPECT_EQ(cut.Status, 3);
  EXPECT_EQ(cut.Err, (dir / "cut.uue") + ": No end line.\n");
  EXPECT_EQ(ReadFile(dir / "out"), "abc");

  // Without a destination the name must come from this line, and ".." names no file.
  WriteFile(dir / "bad.uue", "begin 644 ..\n");
  const auto refused = RunCli({"decode", dir / "bad.uue"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "ombrel-cli: " + (dir / "bad.uue") + ": No usable file name in the begin line.\n");
}
