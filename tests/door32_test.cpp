// DOOR32.SYS: a good file with either line ending and either case of its
// name; every bad file refused with the file and the line named.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"
#include "host/io/door32.h"

namespace {

// The eleven lines of a telnet drop file, with the given descriptor.
std::vector<std::string> Lines(int handle) {
  // Positions matter, since the tests replace lines by number: 1 is the comm type, 2 the
  // descriptor, 5 the user record position, 8 the security level and 11 the node.
  return {"2", std::to_string(handle), "38400", "Torvex BBS 1.0", "3", "Karen Whitfield", "kwhit", "100", "45", "1",
          "2"};
}

std::string Join(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  // The last line gets its line end too, and an empty list gives an empty file.
  for (const auto& l : lines) out += l + eol;
  return out;
}

// The socket pair supplies descriptors that are open stream sockets, which a telnet drop file must
// name to be accepted.
class Door32Test : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  }
  void TearDown() override {
    close(sockets[0]);
    close(sockets[1]);
    HostFixture::TearDown();
  }
  // With -1 here the closes in TearDown do no harm if the pair could not be made, since TearDown
  // runs even after a failed SetUp.
  int sockets[2] = {-1, -1};
};

}  // namespace

TEST_F(Door32Test, GoodFileWithEitherLineEnding) {
  for (const char* eol : {"\r\n", "\n"}) {
    testutil::WriteFile(Path("DOOR32.SYS"), Join(Lines(sockets[1]), eol));
    Door32Info info;
    std::string error;
    ASSERT_TRUE(ReadDoor32(Path("DOOR32.SYS"), info, error)) << error;
    EXPECT_EQ(info.commType, Door32Telnet);
    EXPECT_EQ(info.handle, sockets[1]);
    EXPECT_EQ(info.userRecord, 2);  // position 3, counted from 1
    EXPECT_EQ(info.node, 2);
    EXPECT_EQ(info.path, Path("DOOR32.SYS"));
  }
}

TEST_F(Door32Test, LowerCaseNameFoundUnderEitherName) {
  std::vector<std::string> lines = Lines(0);
  lines[0] = "0";  // a local run: line 2 is not looked at
  lines.back() = "7";
  testutil::WriteFile(Path("door32.sys"), Join(lines, "\r\n"));
  // Either spelling leads to the one file on disk, and info.path carries the name as it is stored
  // there, not as it was given.
  for (const char* given : {"door32.sys", "DOOR32.SYS"}) {
    Door32Info info;
    std::string error;
    ASSERT_TRUE(ReadDoor32(Path(given), info, error)) << error;
    EXPECT_EQ(info.commType, Door32Local);
    EXPECT_EQ(info.node, 7);
    EXPECT_EQ(info.path, Path("door32.sys"));
  }
}

TEST_F(Door32Test, BadFilesNameTheFileAndTheLine) {
  // Duplicating and closing gives a number that was valid a moment ago and is free now. Nothing in
  // this test may keep a new descriptor open, or the number could be in use again when the case
  // reads it.
  int closed = dup(sockets[1]);
  close(closed);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string says;
  };
  // This makes a good file with one bad line. LINE counts from 1 as the error messages do, hence
  // the - 1.
  auto with = [&](size_t line, std::string text) {
    std::vector<std::string> l = Lines(sockets[1]);
    l[line - 1] = std::move(text);
    return l;
  };
  std::vector<std::string> shortFile = Lines(sockets[1]);
  shortFile.resize(4);
  // clang-format off
  const Case cases[] = {
      {"short", shortFile, "line 5: missing: the file ends after 4 of the 11 lines"},
      {"empty", {}, "line 1: missing: the file ends after 0 of the 11 lines"},
      {"serial", with(1, "1"), "line 1: comm type '1' is not supported (0 local or 2 telnet)"},
      {"comm type word", with(1, "telnet"), "line 1: comm type 'telnet' is not supported"},
      {"descriptor word", with(2, "sock"), "line 2: the socket descriptor must be a number, not 'sock'"},
      {"descriptor closed", with(2, std::to_string(closed)),
       "line 2: descriptor " + std::to_string(closed) + " is not open"},
      {"descriptor by name", with(2, "STDERR"), "line 2: the socket descriptor must be a number"},
      {"user zero", with(5, "0"), "line 5: the user record position must be a number from 1, not '0'"},
      {"user negative", with(5, "-3"), "line 5: the user record position must be a number from 1, not '-3'"},
      {"node", with(11, "two"), "line 11: the node number must be a number, not 'two'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    testutil::WriteFile(Path("DOOR32.SYS"), Join(c.lines, "\r\n"));
    Door32Info info;
    std::string error;
    EXPECT_FALSE(ReadDoor32(Path("DOOR32.SYS"), info, error)) << c.name;
    // A result of 0 means that the message starts with the file's path. The rest is only searched
    // for, so a case may give just the part of the message it cares about.
    EXPECT_EQ(error.rfind(Path("DOOR32.SYS") + " ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(Door32Test, DescriptorMustBeAStreamSocket) {
  // All three kinds of descriptor are open, so the check for a closed one lets them through: a
  // pipe and a plain file are no sockets, and the datagram socket has the wrong type.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int dgram[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, dgram), 0);
  testutil::WriteFile(Path("plain"), "x");
  int file = open(Path("plain").c_str(), O_RDWR);
  ASSERT_GE(file, 0);
  for (int fd : {fds[0], dgram[0], file}) {
    testutil::WriteFile(Path("DOOR32.SYS"), Join(Lines(fd), "\r\n"));
    Door32Info info;
    std::string error;
    EXPECT_FALSE(ReadDoor32(Path("DOOR32.SYS"), info, error));
    EXPECT_EQ(error, Path("DOOR32.SYS") + " line 2: descriptor " + std::to_string(fd) + " is not a stream socket");
  }
  for (int fd : {fds[0], fds[1], dgram[0], dgram[1], file}) close(fd);
}

TEST_F(Door32Test, MissingFileIsNamed) {
  Door32Info info;
  std::string error;
  EXPECT_FALSE(ReadDoor32(Path("nowhere/DOOR32.SYS"), info, error));
  EXPECT_EQ(error, "cannot read the drop file " + Path("nowhere/DOOR32.SYS") + ": No such file or directory");
  // A directory can be opened for reading on Linux and fails only when it is read, so a successful
  // open alone proves nothing.
  EXPECT_FALSE(ReadDoor32(dir, info, error));  // a directory is no drop file
  EXPECT_NE(error.find("cannot read the drop file " + dir), std::string::npos) << error;
}

TEST(Door32ParseTest, BlanksAroundNumbersAndLinesBeyondEleven) {
  std::string text = "2\r\n 5 \r\n0\r\nBBS\r\n\t12\r\nA\r\nB\r\n10\r\n60\r\n1\r\n3 \r\nextra\r\n";
  Door32Info info;
  std::string error;
  ASSERT_TRUE(ParseDoor32("d", text, info, error)) << error;
  // The parser takes the number as written. That the descriptor is open and a stream socket is
  // tested through ReadDoor32.
  EXPECT_EQ(info.handle, 5);
  EXPECT_EQ(info.userRecord, 11);
  EXPECT_EQ(info.node, 3);
  EXPECT_EQ(info.securityLevel, 10);
  // The last line may lack its line end.
  ASSERT_TRUE(ParseDoor32("d", "0\n0\n0\nB\n1\nA\nB\n1\n1\n1\n4", info, error)) << error;
  EXPECT_EQ(info.node, 4);
}

// Line 8 is read as the caller's security level; a line that is no number
// is no error here (only a capped run needs it, and refuses it there).
TEST(Door32ParseTest, SecurityLevelOnLineEight) {
  // -1 stands for "no usable level" and has to stay apart from 0, which is a valid one. Empty,
  // negative and worded lines all give -1, while blanks around a number are accepted.
  struct Case {
    const char* line;
    int level;
  } cases[] = {{"255", 255}, {" 0 ", 0}, {"65535", 65535}, {"", -1}, {"-5", -1}, {"Sysop", -1}};
  for (const Case& c : cases) {
    std::string text = std::string("0\n0\n0\nB\n1\nA\nB\n") + c.line + "\n60\n1\n1\n";
    Door32Info info;
    std::string error;
    ASSERT_TRUE(ParseDoor32("d", text, info, error)) << c.line << ": " << error;
    EXPECT_EQ(info.securityLevel, c.level) << c.line;
  }
}
