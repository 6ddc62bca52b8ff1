// The host's message services: text search, menu function 7, the message
// editor and posting into the mbox message base.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "harness.h"
#include "host/services/services.h"

using testutil::Exists;
using testutil::ScreenHas;

namespace {

// Names of the files in a directory.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list instead of an exception. The names come
  // in no set order.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

using Message = std::map<std::string, std::string>;

// "48690A" gives "Hi" and a line feed; an odd last digit is dropped. Hex lets a body with line
// feeds cross the line-by-line output that ReadMbox splits.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

bool HavePython() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

// The messages of an mbox file as Python's mailbox module reads them.
std::vector<Message> ReadMbox(const std::string& path) {
  // The script is looked up beside this source file, so the source tree must be in place when the
  // tests run.
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "mbox_read.py").string();
  std::string command = "python3 '" + script + "' '" + path + "'";
  std::vector<Message> messages;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return messages;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "the mbox reader failed";
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "message") {
      messages.emplace_back();
      continue;
    }
    size_t space = line.find(' ');
    // Skips lines that are no "key hex" pair or come before the first "message", where back()
    // would be called on an empty vector.
    if (space == std::string::npos || messages.empty()) continue;
    messages.back()[line.substr(0, space)] = Unhex(line.substr(space + 1));
  }
  return messages;
}

}  // namespace

// Offsets count from 0, and -1 means no match. "o w" starts at 4 of "Hello World" and meets the
// capital W. With limit 5, "abcde" is found but the six characters of "abcdef" are not, although
// the text holds them.
TEST(HostFindTextTest, FindsAnywhereInTheTextWithoutRegardToCase) {
  std::string long80 = std::string(74, 'x') + "needle";  // a full comment, needle at 74..79
  struct Case {
    std::string text, pattern;
    int limit, expected;
  } cases[] = {
      {"Hello World", "world", 75, 6},
      {"Hello World", "HELLO", 75, 0},
      {"Hello World", "o w", 75, 4},
      {"Hello", "", 75, -1},  // an empty pattern matches nothing
      {"", "a", 75, -1},
      {"abc", "abcd", 75, -1},
      {long80, "NEEDLE", 75, 74},  // past the 75th character of the text
      {long80, "xneed", 75, 73},
      {"abcdef", "abcde", 5, 0},  // the limit bounds the pattern
      {"abcdef", "abcdef", 5, -1},
      {"Caf\x82", "CAF\x90", 75, 0},  // e acute and its capital in CP437
      {"abc", "b", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostFindText(c.text.c_str(), c.pattern.c_str(), c.limit), c.expected)
        << "'" << c.text << "' / '" << c.pattern << "' limit " << c.limit;
}

// A failed assertion in SetUp keeps the test body from running, so each body may count on both
// users and on a place to write MSGTMP.
class MessagesTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    StartWith({testutil::MakeUser(0, "Sysop One"), testutil::MakeUser(1, "Jane Doe")});
    ASSERT_TRUE(HostMakeMsgTmp());  // as the first copy or composed text makes it
  }
  // Joined without a separator, so MsgTmpPath has to end in one.
  std::string MsgTmp() const { return MsgTmpPath + "MSGTMP"; }
};

// The old target is longer than the 14 bytes copied, so a copy that did not cut it off would leave
// a tail. CR LF and CP437 bytes must arrive unchanged.
TEST_F(MessagesTest, CopyCopiesAndOverwritesTheTarget) {
  testutil::WriteFile(Path("SOURCE.VMG"), "Welcome\r\n\x82t\x82\r\n");
  testutil::WriteFile(Path("TARGET"), "an older and longer text that must go");
  std::string command = "*Zcopy " + Path("SOURCE.VMG") + " " + Path("TARGET");
  ASSERT_TRUE(Run([&] { HostMenuFunction(7, command.c_str()); }));
  EXPECT_EQ(testutil::ReadFile(Path("TARGET")), "Welcome\r\n\x82t\x82\r\n");
  for (const auto& name : Listing(dir)) EXPECT_EQ(name.find("TARGET."), std::string::npos) << name;
  // A message file copied from DOS may carry its name in lower case.
  testutil::WriteFile(Path("lower.vmg"), "from a lower-case file");
  std::string lower = "*Zcopy " + Path("LOWER.VMG") + " " + Path("TARGET");
  ASSERT_TRUE(Run([&] { HostMenuFunction(7, lower.c_str()); }));
  EXPECT_EQ(testutil::ReadFile(Path("TARGET")), "from a lower-case file");
}

TEST_F(MessagesTest, QuotedNamesKeepTheirBlanks) {
  std::filesystem::create_directories(Path("a dir"));
  testutil::WriteFile(Path("a dir/SOURCE.VMG"), "text");
  std::string command = "*Zcopy \"" + Path("a dir/SOURCE.VMG") + "\" \"" + Path("a dir/MSG TMP") + "\"";
  ASSERT_TRUE(Run([&] { HostMenuFunction(7, command.c_str()); }));
  EXPECT_EQ(testutil::ReadFile(Path("a dir/MSG TMP")), "text");
  // A word may be partly quoted; an empty pair of quotes is a word too.
  ASSERT_TRUE(Run([] { HostMenuFunction(7, "*Zecho one\" two \"three \"\" four"); }));
  // The words are "one two three", an empty one and "four". echo puts one blank between words, so
  // the empty word shows as a second blank before four.
  EXPECT_TRUE(ScreenHas("one two three  four")) << ScreenDump();
}

// The stale target has to go although nothing replaces it; otherwise the text of an earlier
// message would pass for the one that could not be copied.
TEST_F(MessagesTest, CopyOfAMissingSourceIsReportedAndLeavesNoTarget) {
  testutil::WriteFile(Path("TARGET"), "a stale text of an earlier message");
  std::string command = "*Zcopy " + Path("NOSUCH.VMG") + " " + Path("TARGET");
  ASSERT_TRUE(Run([&] { HostMenuFunction(7, command.c_str()); }));
  EXPECT_FALSE(Exists(Path("TARGET")));
  EXPECT_TRUE(ScreenHas("Cannot copy")) << ScreenDump();
  EXPECT_EQ(Listing(dir).size(), 1u);  // USERBASE.DAT only: no temporary file left
}

// The caller's cursor stands after a prompt (the subject just typed):
// every notice and a program's output start a line of their own.
TEST_F(MessagesTest, NoticesAndOutputStartOnALineOfTheirOwn) {
  struct Case {
    std::string command, shown;
  } cases[] = {
      {"*Zcopy " + Path("NOSUCH.VMG") + " " + Path("TARGET"), "Cannot copy"},
      {"*Zcopy " + Path("NOSUCH.VMG"), "copy needs a source and a target"},
      {"*Zecho from the program", "from the program"},
      {"*Ztorvex-no-such-program-here", "cannot run the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The 14 characters compared below are the 13 of the prompt and a blank, so a notice printed
    // straight behind the prompt fails on row 5, and one printed too far down fails on row 6.
    ASSERT_TRUE(Run([&] {
      HostPrint("\f");
      HostGotoXY(1, 5);
      HostPrint("Subject typed");
      HostMenuFunction(7, c.command.c_str());
    }));
    EXPECT_EQ(Row(5).substr(0, 14), "Subject typed ") << ScreenDump();
    EXPECT_EQ(Row(6).substr(0, c.shown.size()), c.shown) << ScreenDump();
  }
}

TEST_F(MessagesTest, OtherCommandsRunWithoutAShell) {
  std::string evil = Path("EVIL");
  // A shell would run touch for the ;, the &&, the | and the backquotes and so make EVIL. Handed
  // to echo as words, they are plain text.
  std::string command =
      "*Zecho hi; touch " + evil + " && touch " + evil + " | touch " + evil + " `touch " + evil + "`";
  ASSERT_TRUE(Run([&] { HostMenuFunction(7, command.c_str()); }));
  EXPECT_FALSE(Exists(evil));
  EXPECT_TRUE(ScreenHas("hi; touch")) << ScreenDump();  // echo got the rest as its words
}

TEST_F(MessagesTest, CopyTakesExactlyTwoNamesAndOtherFunctionsDoNothing) {
  testutil::WriteFile(Path("A"), "text");
  std::string extra = "*Zcopy " + Path("A") + " " + Path("B") + " ; touch " + Path("EVIL");
  std::string plain = "*Zcopy " + Path("A") + " " + Path("C");
  // Each call must do nothing: the first has words beyond the two names, starting with the ;, the
  // second is function 6, the third lacks the *Z. C would be made if either of the last two were
  // carried out.
  ASSERT_TRUE(Run([&] {
    HostMenuFunction(7, extra.c_str());
    HostMenuFunction(6, plain.c_str());
    HostMenuFunction(7, ("copy " + Path("A") + " " + Path("C")).c_str());  // no *Z
  }));
  EXPECT_FALSE(Exists(Path("B")));
  EXPECT_FALSE(Exists(Path("C")));
  EXPECT_FALSE(Exists(Path("EVIL")));
}

TEST_F(MessagesTest, AMissingProgramIsReported) {
  ASSERT_TRUE(Run([] { HostMenuFunction(7, "*Ztorvex-no-such-program-here x"); }));
  EXPECT_TRUE(ScreenHas("cannot run")) << ScreenDump();
}

TEST_F(MessagesTest, ComposeSavesTheTypedLines) {
  // Each \r is stored as CR LF, and the line /s ends the text without being part of it. "From here
  // on" stays as typed, since the > before From is added when posting.
  Script::Type("First line\rFrom here on\r/s\r");
  ASSERT_TRUE(Run([] { HostComposeMessage(); }));
  EXPECT_EQ(testutil::ReadFile(MsgTmp()), "First line\r\nFrom here on\r\n");
  EXPECT_TRUE(ScreenHas("/s")) << ScreenDump();
  // The instructions fit the 80 columns of the screen.
  EXPECT_TRUE(ScreenHas("a line of only /s saves, /a aborts.")) << ScreenDump();
}

TEST_F(MessagesTest, AnAbortedTextPostsNothing) {
  // The abort has to remove this older text too; if it stayed, the post that follows would send it
  // under the new subject.
  testutil::WriteFile(MsgTmp(), "an older text");
  Script::Type("Dear user\r/a\r\r");
  ASSERT_TRUE(Run([] {
    HostComposeMessage();
    HostPostMessage("Sysop One", "Jane Doe", "Hello", 1, 1);
  }));
  EXPECT_FALSE(Exists(MsgTmp()));
  EXPECT_FALSE(Exists(HostMsgAreaFile(1)));
  EXPECT_TRUE(ScreenHas("nothing was posted")) << ScreenDump();
}

TEST_F(MessagesTest, AreasOutsideOneTo65535PostNothing) {
  // The nearest values outside the range, 0 and 65536, and a negative one. A refused post keeps
  // MSGTMP, while a successful one uses it up.
  for (int area : {0, -1, 65536}) {
    testutil::WriteFile(MsgTmp(), "text\r\n");
    Script::Type("\r");
    ASSERT_TRUE(Run([&] { HostPostMessage("Sysop One", "Jane Doe", "Hello", area, 1); }));
    EXPECT_TRUE(ScreenHas("There is no message area")) << area;
    EXPECT_TRUE(Exists(MsgTmp()));
  }
  EXPECT_FALSE(Exists(HostMsgAreaFile(0)));
  EXPECT_FALSE(Exists(HostMsgBase)) << "no message base made for nothing";
}

TEST_F(MessagesTest, PostAppendsAnMboxMessageThatAStandardReaderParses) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  // CP437 becomes UTF-8, a line starting with From gets a >, an already quoted one gets another,
  // CR LF and a lone CR become LF, and the last \x1A is dropped, as the expected body below shows.
  testutil::WriteFile(MsgTmp(), "Hello \x82t\x82 user\r\nFrom the sysop\r\n>From quoted\r\nold mac\rend\r\n\x1A");
  ASSERT_TRUE(Run([] { HostPostMessage("Sysop One", "Jane Doe", "Welcome \x82", 3, 1); }));
  EXPECT_FALSE(Exists(MsgTmp())) << "the text is used up by the post";
  testutil::WriteFile(MsgTmp(), "Second\n");
  ASSERT_TRUE(Run([] { HostPostMessage("J.R. \"Bob\" Smith", "J\x94rg M\x81ller", "Two", 3, 1); }));

  std::string raw = testutil::ReadFile(HostMsgAreaFile(3));
  EXPECT_EQ(raw.rfind("From ", 0), 0u);
  EXPECT_EQ(raw.find('\r'), std::string::npos);
  EXPECT_NE(raw.find("\nend\n\nFrom "), std::string::npos) << "a blank line closes each message";
  EXPECT_NE(HostMsgAreaFile(3).find("AREA0003.mbox"), std::string::npos);

  auto messages = ReadMbox(HostMsgAreaFile(3));
  ASSERT_EQ(messages.size(), 2u);
  Message& m = messages[0];
  EXPECT_EQ(m["from"], "\"Sysop One\" <Sysop_One@localhost>");
  EXPECT_EQ(m["to"], "\"Jane Doe\" <Jane_Doe@localhost>");
  EXPECT_EQ(m["subject"], "Welcome \u00e9");
  EXPECT_EQ(m["body"], "Hello \u00e9t\u00e9 user\n>From the sysop\n>>From quoted\nold mac\nend\n");
  EXPECT_EQ(m["separator"].rfind("Sysop_One@localhost ", 0), 0u) << m["separator"];
  EXPECT_EQ(m["mime"], "1.0");
  EXPECT_EQ(m["type"], "text/plain");
  EXPECT_EQ(m["charset"], "utf-8");
  EXPECT_EQ(m["encoding"], "8bit");
  EXPECT_FALSE(m["date"].empty());
  // <time.pid.counter@torvex.host>, one of its own for every message.
  for (auto& each : messages) {
    const std::string& id = each["id"];
    EXPECT_EQ(id.front(), '<') << id;
    EXPECT_EQ(id.back(), '>') << id;
    EXPECT_NE(id.find("." + std::to_string(getpid()) + "."), std::string::npos) << id;
    EXPECT_NE(id.find("@torvex."), std::string::npos) << id;
    // The search starts behind the opening <, so the first special character it meets must be the
    // closing >; an earlier hit would lie inside the id.
    EXPECT_EQ(id.find_first_of(" \t\"()<>,;:\\[]", 1), id.size() - 1) << id;
  }
  EXPECT_NE(messages[0]["id"], messages[1]["id"]);
  // In the address the dots, blanks and quotes each turn into an underscore: after the R come a
  // dot, a blank and a quote, hence three. The display name keeps its quotes behind backslashes.
  EXPECT_EQ(messages[1]["from"], "\"J.R. \\\"Bob\\\" Smith\" <J_R___Bob__Smith@localhost>");
  EXPECT_EQ(messages[1]["to"], "J\u00f6rg M\u00fcller <J_rg_M_ller@localhost>");
  EXPECT_EQ(messages[1]["body"], "Second\n");
}

TEST_F(MessagesTest, HeaderValuesCannotAddHeaders) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  testutil::WriteFile(MsgTmp(), "text\r\n");
  ASSERT_TRUE(Run(
      [] { HostPostMessage("Sysop\r\nBcc: a@b", "Jane\nX-Evil: 1", "Hi\r\nReply-To: x@y\r\n\r\nbody", 7, 1); }));
  auto messages = ReadMbox(HostMsgAreaFile(7));
  ASSERT_EQ(messages.size(), 1u);
  // The exact list, in order, proves that the line breaks in the names and the subject opened no
  // further header. The body check after it proves that the blank line inside the subject did not
  // end the headers early.
  EXPECT_EQ(messages[0]["headers"],
            "From,To,Subject,Date,Message-ID,MIME-Version,Content-Type,Content-Transfer-Encoding");
  EXPECT_EQ(messages[0]["body"], "text\n");
}
