#include "tools/pwhost/command_line.h"
#include "tools/pwhost/options_command.h"
#include "core/options/options_binary.h"
#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "platform/com/safecall.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stepping_clock.h"
#include "tests/support/test_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pw::host {
namespace {

using Result = test::CapturedRun;

// Runs the command in this process, collecting what it prints.
Result RunOptions(std::vector<std::string> args) {
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("options", args, out, err); });
}

using test::ReadFileBytes;

class OptionsCommand : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  std::string dir = scratch.Path().string(), file = dir + "/item.xml";
};

TEST_F(OptionsCommand, SetCreatesAndChangesAndDumpShowsEveryType) {
  const std::vector<std::vector<std::string>> sets = {
      {"Settings/Count", "Integer", "-3"},   {"Settings/Name", "String", "tab\there \"q\" \xC3\xA9"},
      {"Settings/Ratio", "Double", "0.25"},  {"Settings/Big", "int64", "-9223372036854775808"},
      {"Settings/Blob", "H", "00ff10"},      {"Flag", "Boolean", "true"},
      {"A\\/B/x", "I", "1"},                 {"Settings/Count", "I", "7"},
  };
  for (const auto& s : sets) {
    Result r = RunOptions({"set", file, s[0], s[1], s[2]});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  Result r = RunOptions({"dump", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "node\t/\n"
            "prop\t/flag\tBoolean\tTrue\n"
            "node\t/a\\/b\n"
            "prop\t/a\\/b/x\tInteger\t1\n"
            "node\t/settings\n"
            "prop\t/settings/big\tInt64\t-9223372036854775808\n"
            "prop\t/settings/blob\tBinary\t00FF10\n"
            "prop\t/settings/count\tInteger\t7\n"
            "prop\t/settings/name\tString\t\"tab\\there \\\"q\\\" \xC3\xA9\"\n"
            "prop\t/settings/ratio\tDouble\t0.25\n");
  EXPECT_NE(ReadFileBytes(file).find("<Prp name=\"count\" type=\"I\" value=\"7\"/>"), std::string::npos);
}

// A Binary value stored packed is shown as such, and a new value set through the command is
// packed again.
TEST_F(OptionsCommand, PackedBinaryValuesStayPacked) {
  {
    StartOptionsNamePool();
    auto builder = CreateOptionsBuilder();
    builder->SetReader(CreateOptionsXmlReader(Utf8ToWide(file), true).Get());
    ComPtr<IcvOptionsProperties> props;
    SafeCallCheck(builder->GetRoot()->GetProperties(props.Put()));
    const std::uint8_t bytes[] = {1, 2, 3};
    SafeCallCheck(props->SetBinary(u"Packed", bytes, 3, WordTrue));
    builder->Save();
    builder = nullptr;
    props = nullptr;
    StopOptionsNamePool();
  }
  Result r = RunOptions({"dump", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "node\t/\nprop\t/packed\tBinary\t010203\tcompressed\n");
  ASSERT_EQ(RunOptions({"set", file, "packed", "Binary", "0405"}).code, 0);
  r = RunOptions({"dump", file});
  EXPECT_EQ(r.out, "node\t/\nprop\t/packed\tBinary\t0405\tcompressed\n");
  // "cvbin" leads the stored bytes.
  EXPECT_NE(ReadFileBytes(file).find("type=\"H\" value=\"637662696E"), std::string::npos);
}

// A set of another property carries packed values over without unpacking them: their stored
// bytes survive byte for byte, and a value that could not be unpacked (over the cap, damaged)
// does not stop the set. Dump, which shows the values, refuses the file clearly.
TEST_F(OptionsCommand, SetCarriesUntouchedPackedValuesOverUnopened) {
  std::vector<std::uint8_t> zeros(kMaxUnpackedBinarySize + 1);
  std::vector<std::uint8_t> over = PackBinaryValue(zeros.data(), zeros.size());
  zeros = {};
  std::vector<std::uint8_t> padded = PackBinaryValue("a packed value", 14);
  padded[5] = padded[6] = padded[7] = 0xAA;  // another writer's padding: packing again differs
  {
    StartOptionsNamePool();
    ComPtr<IcvOptionsReader> storage = CreateOptionsXmlReader(Utf8ToWide(file), true);
    storage->BeginUpdate();
    const TcvCookie node = storage->AddNode(storage->GetRoot(), u"data");
    for (auto [name, block] : {std::pair{u"big", &over}, {u"padded", &padded}}) {
      const TcvCookie p = storage->AddProperty(node, name, ptBinary);
      storage->SetBinary(p, block->data(), static_cast<std::int32_t>(block->size()));
    }
    storage->EndUpdate();
    storage = nullptr;
    StopOptionsNamePool();
  }
  auto attribute = [&](const char* name) {
    const std::string bytes = ReadFileBytes(file);
    const std::size_t at = bytes.find(std::string("<Prp name=\"") + name + "\"");
    return at == std::string::npos ? std::string() : bytes.substr(at, bytes.find("/>", at) - at);
  };
  const std::string big = attribute("big"), small = attribute("padded");
  ASSERT_GT(big.size(), 100000u);
  ASSERT_FALSE(small.empty());
  for (const auto& set : std::vector<std::vector<std::string>>{{"set", file, "data/count", "Integer", "1"},
                                                               {"set", file, "data/count", "Integer", "2"},
                                                               {"set", file, "other/name", "String", "x"}}) {
    Result r = RunOptions(set);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(attribute("big"), big);
    EXPECT_EQ(attribute("padded"), small);
  }
  EXPECT_NE(ReadFileBytes(file).find("<Prp name=\"count\" type=\"I\" value=\"2\"/>"), std::string::npos);
  Result r = RunOptions({"dump", file});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("The packed value of the 'big' Binary property is too long"), std::string::npos) << r.err;
}

TEST_F(OptionsCommand, BadArgumentsAndBadFilesFailClearly) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::string missing = dir + "/missing.xml";
  const Case cases[] = {
      {{}, 2, "usage:"},
      {{"dump"}, 2, "usage:"},
      {{"frobnicate", file}, 2, "usage:"},
      {{"set", file, "p", "Integer", "abc"}, 2, "'abc' is not a valid Integer value"},
      {{"set", file, "p", "Float", "1"}, 2, "pwhost options set: TYPE takes Integer, String, Double, Int64, Binary"},
      {{"set", file, "p", "Float", "1"}, 2, "not \"Float\"\nusage: "},
      {{"set", file, "a//p", "I", "1"}, 2, "has an empty name in it"},
      {{"set", file, "p", "Binary", "ABC"}, 2, "two hexadecimal digits per byte"},
      {{"dump", missing}, 1, "No such file or directory"},
  };
  for (const Case& c : cases) {
    Result r = RunOptions(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  // A file that does not read is reported and left as it is.
  const std::string bad = "<Nodes version=\"1\">\n<Node name=\"root\"><Prp name=\"p\" type=\"Q\" value=\"1\"/>";
  std::ofstream(file, std::ios::binary) << bad;
  Result dump = RunOptions({"dump", file});
  EXPECT_EQ(dump.code, 1);
  EXPECT_NE(dump.err.find("line 2: unknown property type 'Q'"), std::string::npos) << dump.err;
  Result set = RunOptions({"set", file, "p", "I", "1"});
  EXPECT_EQ(set.code, 1);
  EXPECT_NE(set.err.find("could not be read"), std::string::npos) << set.err;
  EXPECT_EQ(ReadFileBytes(file), bad);
}

// Values the command line cannot mean are refused (exit 2) instead of wrapping or guessing,
// and nothing is written for them.
TEST_F(OptionsCommand, OutOfRangeAndMalformedValuesAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Int64", "-0x8000000000000001"}, {"Int64", "9223372036854775808"}, {"Int64", "0x1FFFFFFFFFFFFFFFF"},
      {"Integer", "-$FFFFFFFF"},        {"Integer", "2147483648"},         {"Integer", "$100000000"},
      {"Integer", " 5"},                {"Boolean", "NaN"},                 {"Boolean", "yes"},
      {"String", std::string("bad\xFF", 4)},
  };
  for (const auto& [type, value] : cases) {
    Result r = RunOptions({"set", file, "p", type, value});
    EXPECT_EQ(r.code, 2) << type << " " << value;
    EXPECT_FALSE(r.err.empty());
  }
  // A Double past its range would be stored as an infinity or 0.
  for (const char* value : {"1e400", "-1e400", "1e-400", "-0.5e-999"}) {
    Result r = RunOptions({"set", file, "p", "Double", value});
    EXPECT_EQ(r.code, 2) << value;
    EXPECT_NE(r.err.find("is outside the range of a Double value"), std::string::npos) << r.err;
  }
  Result badName = RunOptions({"set", file, std::string("n\xC0/p", 5), "I", "1"});
  EXPECT_EQ(badName.code, 2);
  EXPECT_NE(badName.err.find("not valid UTF-8"), std::string::npos) << badName.err;
  EXPECT_TRUE(scratch.Entries().empty());

  // The edges of each range, and bit patterns in hexadecimal, are taken.
  const std::vector<std::vector<std::string>> taken = {
      {"a", "Int64", "-9223372036854775808"}, {"b", "Int64", "-0x8000000000000000"}, {"c", "Integer", "$FFFFFFFF"},
      {"d", "Integer", "-2147483648"},        {"e", "Boolean", "0"},                  {"f", "Boolean", "TRUE"},
      {"g", "Int64", "0xFFFFFFFFFFFFFFFF"},
  };
  for (const auto& t : taken) ASSERT_EQ(RunOptions({"set", file, t[0], t[1], t[2]}).code, 0) << t[2];
  // An infinity that is named, and a zero written with an exponent, are no range faults.
  ASSERT_EQ(RunOptions({"set", file, "h", "Double", "INF"}).code, 0);
  ASSERT_EQ(RunOptions({"set", file, "i", "Double", "0.000e-999"}).code, 0);
  EXPECT_EQ(RunOptions({"dump", file}).out,
            "node\t/\nprop\t/a\tInt64\t-9223372036854775808\nprop\t/b\tInt64\t-9223372036854775808\n"
            "prop\t/c\tInteger\t-1\nprop\t/d\tInteger\t-2147483648\nprop\t/e\tBoolean\tFalse\n"
            "prop\t/f\tBoolean\tTrue\nprop\t/g\tInt64\t-1\nprop\t/h\tDouble\tINF\nprop\t/i\tDouble\t0\n");
}

// pwhost refuses an argument that is no UTF-8 before anything is read or written: such a name
// would otherwise become one with U+FFFD in it, another file.
TEST_F(OptionsCommand, NonUtf8FileNamesAreRefusedByPwhost) {
  int code = 0;
  const std::string name = dir + "/bad\xFF.xml";
  const std::string out = test::RunCommand("'" + test::HostDir() + "/pwhost' options set '" + name + "' p I 1", code);
  EXPECT_EQ(code, 2) << out;
  EXPECT_NE(out.find("argument 3 is not valid UTF-8 (line 1, column " + std::to_string(name.size() - 4) + ")"),
            std::string::npos)
      << out;
  EXPECT_TRUE(scratch.Entries().empty());
  // An action text of --do is refused alike, naming the line and column of the bad byte, as a
  // --ui file with the same bytes is.
  const std::string actions = dir + "/actions.txt";
  std::ofstream(actions, std::ios::binary) << "type Edit1 ok\ntype Edit1 caf\xE9\n";
  std::string refused = test::RunCommand(
      "'" + test::HostDir() + "/pwhost' ui sample --do \"$(printf 'type Edit1 ok\\ntype Edit1 caf\\351')\"", code);
  EXPECT_EQ(code, 2) << refused;
  EXPECT_NE(refused.find("argument 4 is not valid UTF-8 (line 2, column 15)"), std::string::npos) << refused;
  refused = test::RunCommand("'" + test::HostDir() + "/pwhost' ui sample --ui '" + actions + "'", code);
  EXPECT_EQ(code, 2) << refused;
  EXPECT_NE(refused.find("line 2, column 15: bytes that are not UTF-8"), std::string::npos) << refused;
}

// What a hostile file system puts in the way: a failed set leaves no file, a dangling link
// gets its target created, FIFOs and hard-linked files are refused at once, a path deeper
// than a file may nest is refused before anything is built.
TEST_F(OptionsCommand, HostileTargetsAreRefusedWithoutDamage) {
  const std::string missingFolder = dir + "/no folder/x.xml";
  Result r = RunOptions({"set", missingFolder, "p", "I", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

  // A failed save of a missing file leaves nothing behind: here a name XML cannot store.
  r = RunOptions({"set", file, "p", "String", std::string("a\x01", 2)});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{});  // neither the file nor its lock file

  const std::string link = dir + "/link.xml", target = dir + "/made-by-set.xml";
  std::filesystem::create_symlink("made-by-set.xml", link);
  r = RunOptions({"set", link, "p", "I", "7"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(ReadFileBytes(target).find("name=\"p\" type=\"I\" value=\"7\""), std::string::npos);

  const std::string fifo = dir + "/pipe.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& args : std::vector<std::vector<std::string>>{{"dump", fifo}, {"set", fifo, "p", "I", "1"}}) {
    r = RunOptions(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << r.err;
  }

  const std::string linked = dir + "/second-name.xml";
  std::filesystem::create_hard_link(target, linked);
  const std::string before = ReadFileBytes(target);
  r = RunOptions({"set", target, "p", "I", "8"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("hard links"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(target), before);

  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "n/";
  r = RunOptions({"set", file, deep + "p", "I", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("nested more than 1000 levels deep"), std::string::npos) << r.err;
  r = RunOptions({"set", file, std::string(300, 'x'), "I", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("longer than 255 characters"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(scratch.Entries(),
            (std::vector<std::string>{"link.xml", "made-by-set.xml", "pipe.xml", "second-name.xml"}));
}

// A save changes nothing of the file but its content: another user's file keeps its owner,
// group and permissions. A process that may not give files away (here another user who may
// write the file and its folder) fails the save saying why, and the old file stays as it was.
TEST_F(OptionsCommand, ASaveKeepsOwnerGroupAndPermissionsOrFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner takes root (CI runs the tests as root)";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65534;
  ASSERT_EQ(RunOptions({"set", file, "p", "I", "1"}).code, 0);
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Result r = RunOptions({"set", file, "p", "I", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(ReadFileBytes(file).find("name=\"p\" type=\"I\" value=\"2\""), std::string::npos);

  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::string before = ReadFileBytes(file);
  const std::vector<std::string> entries = scratch.Entries();
  int status = -1;
  const std::string out =
      test::RunCommand("setpriv --reuid=" + std::to_string(kOtherUser) + " --regid=" + std::to_string(kOtherGroup) +
                           " --clear-groups '" + test::HostDir() + "/pwhost' options set '" + file + "' p I 3",
                       status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Its owner and group cannot be kept (Operation not permitted), so it is left as it was."),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(scratch.Entries(), entries);  // no temporary file left behind
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// A folder the writer may not write takes no lock file: the save fails naming the file, and the
// file and the folder stay as they were. Root may write any folder, so as root the command runs
// as another user.
TEST_F(OptionsCommand, AReadOnlyFolderTakesNoLockAndTheSaveFailsNamingTheFile) {
  ASSERT_EQ(RunOptions({"set", file, "p", "I", "1"}).code, 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  const std::string before = ReadFileBytes(file);
  const std::vector<std::string> entries = scratch.Entries();
  const std::string command = "'" + test::HostDir() + "/pwhost' options set '" + file + "' p I 2";
  int status = -1;
  const std::string out =
      test::RunCommand(::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + command : command,
                       status);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find(file), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(scratch.Entries(), entries);
}

// Several processes setting different properties of one file at once lose none of them.
TEST_F(OptionsCommand, ConcurrentSetsOfOneFileLoseNothing) {
  constexpr int kWriters = 4, kUpdates = 25;
  // Separate pwhost processes, as users start them: each writer its own loop in the background.
  std::string script;
  for (int w = 0; w < kWriters; ++w)
    script += "(for u in $(seq 0 " + std::to_string(kUpdates - 1) + "); do '" + test::HostDir() +
              "/pwhost' options set '" + file + "' w" + std::to_string(w) + "/u$u I $u || exit 1; done) & ";
  script += "fail=0; for j in $(jobs -p); do wait $j || fail=1; done; exit $fail";
  int code = -1;
  std::ofstream(dir + "/writers.sh") << script << "\n";
  const std::string output = test::RunCommand("bash '" + dir + "/writers.sh'", code);
  EXPECT_EQ(code, 0) << output;
  const std::string out = RunOptions({"dump", file}).out;
  int properties = 0;
  for (std::size_t at = 0; (at = out.find("prop\t", at)) != std::string::npos; ++at) ++properties;
  EXPECT_EQ(properties, kWriters * kUpdates) << out;
  // The lock files went with their locks.
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"item.xml", "writers.sh"}));
}

// A set that another writer keeps waiting waits at most its bounded time, then refuses and
// changes nothing.
TEST_F(OptionsCommand, ABusyFileIsRefusedAfterABoundedWait) {
  ASSERT_EQ(RunOptions({"set", file, "Top/Value", "I", "1"}).code, 0);
  const std::string before = test::ReadFileBytes(file);
  ManualClock clock;
  ScopedClock scoped(clock);
  TFileUpdateLock busy(file);
  ASSERT_TRUE(busy.Held());
  // Time moves on only while the command runs: it waits on the lock until its time runs out.
  const Result r = test::RunWhileTheClockMoves(clock, [&] { return RunOptions({"set", file, "Top/Value", "I", "2"}); });
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("another command kept the file busy"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFileBytes(file), before);
}

// A lock name that cannot be locked (a FIFO, a folder) gives no turn: the set refuses at once,
// naming the lock file and why, and changes nothing.
TEST_F(OptionsCommand, ALockNameThatCannotBeLockedRefusesTheSet) {
  ASSERT_EQ(RunOptions({"set", file, "Top/Value", "I", "1"}).code, 0);
  const std::string before = test::ReadFileBytes(file), lock = dir + "/.item.xml.lock";
  const struct {
    bool fifo;
    std::string reason;
  } kinds[] = {{true, "it is not a regular file"}, {false, "Is a directory"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.reason);
    if (kind.fifo) ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    else ASSERT_TRUE(std::filesystem::create_directory(lock));
    const Result r = RunOptions({"set", file, "Top/Value", "I", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "pwhost: " + file + ": its lock file " + lock + " cannot be used: " + kind.reason +
                         "; nothing was changed.\n");
    EXPECT_EQ(test::ReadFileBytes(file), before);
    std::filesystem::remove(lock);
  }
}

TEST_F(OptionsCommand, PwhostRunsTheCommands) {
  const std::string pwhost = test::HostDir() + "/pwhost";
  const std::string set = "'" + pwhost + "' options set '" + file + "' Top/Value String 'x y' 2>&1";
  ASSERT_EQ(std::system(set.c_str()), 0);
  std::FILE* p = ::popen(("'" + pwhost + "' options dump '" + file + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
  EXPECT_EQ(out, "node\t/\nnode\t/top\nprop\t/top/value\tString\t\"x y\"\n");
  EXPECT_NE(std::system(("'" + pwhost + "' options dump >/dev/null 2>&1").c_str()), 0);
}

// An options file cut short while a command reads it: `dump` and `set` run in a child that waits,
// on a pipe the test holds, between two reads of a megabyte of the file (the reader's piece hook):
// before its first piece (it opened the file and read its size) or before its second (it is in the
// middle of reading it). The test cuts the file to 100 bytes and lets the child go on. A file read
// through a mapping ended the child with a bus error at its first page past the cut; now the command
// never ends by a signal: cut while it was read, it refuses naming the file ("it changed while it
// was read"), and `set` writes nothing. The child waits where the test needs it, whatever the
// machine's load.
TEST_F(OptionsCommand, AFileCutShortWhileItIsReadIsRefusedNeverBySignal) {
  std::string big = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Nodes version=\"1\">\r\n\t<Node name=\"root\">\r\n";
  for (int i = 0; big.size() < (16u << 20); ++i)
    big += "\t\t<Prp name=\"p" + std::to_string(i) + "\" type=\"S\" value=\"" + std::string(100, 'x') + "\"/>\r\n";
  big += "\t</Node>\r\n</Nodes>\r\n";
  const struct {
    std::size_t at;  // the bytes the child's read of the file has read when it waits
    bool midRead;    // it is in the middle of its read then
  } stops[] = {{1u << 20, true}, {0, false}};
  for (const auto& stop : stops)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", file}, std::vector<std::string>{"set", file, "Added", "I", "1"}}) {
      SCOPED_TRACE(args[0] + (stop.midRead ? " stopped after its first piece" : " stopped before its first piece"));
      test::WriteFileBytes(file, big);
      struct stat target {};
      ASSERT_EQ(::stat(file.c_str(), &target), 0);
      int said[2], arrived[2], go[2];
      ASSERT_EQ(::pipe(said), 0);
      ASSERT_EQ(::pipe(arrived), 0);
      ASSERT_EQ(::pipe(go), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(said[0]);
        ::close(arrived[0]);
        ::close(go[1]);
        bool stopped = false;
        SetFilePieceHook([&](int fd, std::size_t readSoFar) {
          struct stat read {};
          if (stopped || readSoFar != stop.at || ::fstat(fd, &read) != 0 || read.st_ino != target.st_ino ||
              read.st_dev != target.st_dev)
            return;
          stopped = true;
          char c = 1;
          if (::write(arrived[1], &c, 1) != 1) ::_exit(98);
          while (::read(go[0], &c, 1) > 0) {
          }
        });
        const Result r = RunOptions(args);
        const std::string text = r.out.substr(0, 200) + r.err;
        if (::write(said[1], text.data(), text.size()) < 0) ::_exit(99);
        ::_exit(r.code);
      }
      ::close(said[1]);
      ::close(arrived[1]);
      ::close(go[0]);
      char c = 0;
      ASSERT_EQ(::read(arrived[0], &c, 1), 1) << "the child read the file without waiting between its pieces";
      ::close(arrived[0]);
      ASSERT_EQ(::truncate(file.c_str(), 100), 0);
      ::close(go[1]);
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
      ::close(said[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status) << "\n" << text;
      // Stopped before its first piece, the child read the size already: it then gets the 100 bytes,
      // fewer than the size said, and refuses them naming the file.
      EXPECT_EQ(WEXITSTATUS(status), 1) << text;
      EXPECT_NE(text.find(file), std::string::npos) << text;
      if (stop.midRead) EXPECT_NE(text.find("it changed while it was read"), std::string::npos) << text;
      EXPECT_EQ(std::filesystem::file_size(file), 100u);
    }
}

}  // namespace
}  // namespace pw::host
