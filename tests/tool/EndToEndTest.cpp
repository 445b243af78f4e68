// quixud end to end: a host process holds the areas in the background and
// every other command runs as a process of its own, as an operator runs
// them. The host's identity area reports work mode 0, so a user's values
// are served from the user map. The stand-in store and base library keep
// their files in a fresh folder per test.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "QuixUserDataVersion.h"
#include "TestSupport.h"
#include "ToolProcess.h"

namespace {

using qudtest::ScopedEnv;
using qudtest::TempDir;
using tooltest::RunQuixud;
using tooltest::ToolProcess;
using tooltest::ToolRun;

// The user of most tests below, in the braced form that the GUID checks demand.
const wchar_t kGuid[] = L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
// 32 hexadecimal digits, which the host turns into 16 bytes and the identity command prints back
// in the same form.
const wchar_t kIdentity[] = L"00112233445566778899AABBCCDDEEFF";
const wchar_t kKeyId[] = L"0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const wchar_t kKeyHex[] = L"000102030405060708090A0B0C0D0E0F1011121314151617";
// Differs from kKeyHex in its first byte and nothing else, so a refusal shows that the key did not
// fit and not that its form was wrong. Both contain 0102030405, the piece that the tests search
// for to prove that no key block is printed.
const wchar_t kOtherKeyHex[] = L"FF0102030405060708090A0B0C0D0E0F1011121314151617";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Binds the run to a reference, so the expression, which starts a process, is evaluated once
// although its result is used many times. The text is looked for in both streams joined together;
// a test that cares which stream it came from checks that separately. The do-while form makes the
// macro one statement, so it can follow a for or an if without braces.
#define EXPECT_RUN(run_, status_, text_)                                               \
  do {                                                                                 \
    const ToolRun& r_ = (run_);                                                        \
    EXPECT_EQ(r_.status, (status_)) << "out:\n" << r_.out << "err:\n" << r_.err;       \
    EXPECT_TRUE(Has(r_.out + r_.err, (text_))) << "missing: " << (text_) << "\nout:\n" \
                                               << r_.out << "err:\n"                   \
                                               << r_.err;                              \
  } while (0)

// The stand-ins' folders inside one fresh folder, for this process and every
// process it starts.
class PrivateFolders {
 public:
  // The order of the members matters twice: dir_ must exist before Make builds paths in it, and
  // install_ must come before data_ and key_, since CreateDirectoryW creates the last part of a
  // path and needs its parent present.
  PrivateFolders()
      : store_(L"QUIX_STORE_DIR", Make(L"store")),
        install_(L"QUIX_INSTALL_DIR", Make(L"install")),
        data_(L"QUIX_UNUSED_DATA", Make(L"install\\Data")),
        key_(L"QUIX_KEY_DIR", Make(L"install\\Key")),
        records_(L"QUIX_RECORD_DIR", Make(L"records")) {}
  const TempDir& Dir() const { return dir_; }
  std::wstring Path() const { return dir_.Path(); }

 private:
  // Creates the folder before its path is put into the environment variable, so a child process
  // finds an existing folder from its first access. The path is returned for the variable that is
  // being initialised.
  std::wstring Make(const wchar_t* name) {
    const std::wstring path = dir_ / name;
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }
  // Declared before the variables and so destroyed after them: the variables that point into the
  // folder are gone before the folder object is.
  TempDir dir_;
  ScopedEnv store_, install_, data_, key_, records_;
};

// No area of the fixed names may be left from an earlier test.
void ExpectNoArea(const std::wstring& dir) {
  // Asks the tool itself, which must fail with this message. The area's name is global, not
  // private to a test's folder, so an area that outlived its host would make the next host refuse
  // to start.
  EXPECT_RUN(RunQuixud({L"area"}, dir), 1, "no policy area exists");
}

// Starts one host per test and stops it afterwards. Both areas are therefore empty when a test
// begins, and what a test publishes cannot reach the next one.
class HostedArea : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ToolProcess>(
        L"quixud.exe", std::vector<std::wstring>{L"host", L"--identity", kIdentity, L"--work-mode", L"0"},
        folders_.Path());
    ASSERT_TRUE(host_->Started());
    // A started process is not yet a host: the areas can be used from the moment this line
    // appears. Without the wait the first command of a test could run before they exist.
    ASSERT_TRUE(host_->WaitForOutput("host: holding until")) << host_->Out() << host_->Err();
  }
  void TearDown() override {
    // The end of its input stops the host, which releases both areas.
    host_->CloseInput();
    // Waits for the exit before the output is judged, so the host's last line is there to be read.
    // The time limit turns a host that ignores the end of its input into a failure instead of a
    // hang.
    EXPECT_EQ(host_->Wait(20000), 0) << host_->Out() << host_->Err();
    EXPECT_TRUE(Has(host_->Out(), "host: end of standard input: areas released")) << host_->Out();
    ExpectNoArea(folders_.Path());
    // ExpectNoArea covers the policy area; the identity area is a separate object and needs a
    // check of its own.
    EXPECT_RUN(Run({L"identity"}), 1, "0xC1010030 ACL_E_OPEN_FAILED");
  }
  // Runs one command in the fixture's folder. Without an input argument the command finds its
  // standard input at an end, which the tests of unlock and drop use as "no answer".
  ToolRun Run(const std::vector<std::wstring>& args, const std::string& input = "") {
    return RunQuixud(args, folders_.Path(), input);
  }

  // Declared before host_, so the host object is destroyed first and its process never outlives
  // the folders it was started in.
  PrivateFolders folders_;
  std::unique_ptr<ToolProcess> host_;
};

TEST_F(HostedArea, HostReportsWhatItCreated) {
  // The size of 41943040 bytes is the 0x02800000 that the area command prints as the header's
  // total size.
  const std::string out = host_->Out();
  EXPECT_TRUE(
      Has(out, "host: policy area Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E} created (41943040 bytes)"));
  EXPECT_TRUE(Has(out, "identity 00112233445566778899AABBCCDDEEFF (16 bytes), work mode 0")) << out;
  EXPECT_TRUE(Has(out, "the end of standard input")) << out;
  // A second owner is refused while the first holds the areas, and leaves
  // their content alone.
  EXPECT_RUN(Run({L"host", L"--seconds", L"1"}), 1, "a policy area already exists");
  // The second host asks for work mode 5 on purpose: the read that follows must still report mode
  // 0, which proves that the refused host wrote nothing into the area it found.
  EXPECT_RUN(
      Run({L"host", L"--identity-only", L"--identity", L"01", L"--work-mode", L"5", L"--seconds", L"1"}), 1,
      "0x000000B7 ERROR_ALREADY_EXISTS");
  EXPECT_RUN(Run({L"identity"}), 0, "identity \"00112233445566778899AABBCCDDEEFF\" accepted: work mode 0");
}

// The columns are slot, type, capacity, count and data offset. The row for slot 2 thus says that
// type 318 has room for 4 entries and holds none, which the tests of the policy commands rely on.
TEST_F(HostedArea, AreaShowsTheHeaderAndEveryDefinedSlot) {
  const ToolRun r = Run({L"area"});
  EXPECT_RUN(r, 0,
             "header: magic 0x56544D4F, total size 0x02800000, slot count 128, defined slots 49 (valid)");
  EXPECT_TRUE(Has(r.out, "\n  28    165       512      0   0x01100000\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n   2    318         4      0   0x00004800\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n  48    330       512      0   0x02500000\n")) << r.out;
  size_t rows = 0;
  // Counts rows by their last column, three spaces followed by an offset. The offsets lie below
  // the total size 0x02800000 and so start with 0x0, while the numbers in the header line have one
  // space before them and are not counted.
  for (size_t p = r.out.find("   0x0"); p != std::string::npos; p = r.out.find("   0x0", p + 1)) ++rows;
  EXPECT_EQ(rows, 49u) << r.out;
}

// The lock's mutex as area, area --json and doctor show it: free, owned by a
// live holder, abandoned by one that was killed (and recovered by the
// doctor's own probe).
TEST_F(HostedArea, AreaAndDoctorShowTheLockMutexFreeOwnedOrAbandoned) {
  EXPECT_RUN(Run({L"area"}), 0, "lock mutex: free\n");
  // The process id in the name keeps two test runs in the same session from waiting on each
  // other's event.
  const std::wstring readyName = L"Local\\qud-tool-holder-ready-" + std::to_wstring(GetCurrentProcessId());
  // Created before the helper is started, so it exists when the helper looks for it by name. It is
  // a manual-reset event that starts unsignalled: once set it stays set, even if the wait below
  // begins later.
  const qud::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  qudtest::ChildProcess holder(L"\"" + qudtest::BinDir() + L"\\policyarea_helper.exe\" hold " + readyName + L" 0");
  ASSERT_TRUE(holder.Started());
  // Goes on when the helper reports that it holds the mutex. Reading earlier could find it still
  // free.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.Get(), 20000));
  {
    // Read while the helper holds: area's own read of the directory waits
    // and fails, so the JSON document is the holder's and the mutex's alone.
    const ToolRun area = Run({L"area", L"--json"});
    // Two answers are right here. The command may get as far as reporting the mutex as owned, or
    // its own read of the area may give up with the lock timeout while the helper holds on.
    EXPECT_TRUE(Has(area.out, "\"lockMutex\":\"owned\"") || Has(area.err, "0xC31A0006")) << area.out << area.err;
    const ToolRun doctor = Run({L"doctor"});
    EXPECT_TRUE(Has(doctor.out, "area lock mutex Global\\QuixUserData-PolicyAreaLock-Mutex: owned by a live process"))
        << doctor.out;
  }
  // Killing the holder is the point: Windows marks a mutex as abandoned when the thread that owns
  // it ends without releasing it, and hands it to the next one that waits with a note of this.
  holder.Kill();
  holder.Wait();
  const ToolRun doctor = Run({L"doctor"});
  EXPECT_TRUE(Has(doctor.out, "warn  area lock mutex Global\\QuixUserData-PolicyAreaLock-Mutex: abandoned"))
      << doctor.out;
  EXPECT_TRUE(Has(doctor.out, "this check took the lock over and gave it back")) << doctor.out;
  // Free again because of the doctor run before it. Its probe was the wait that received the
  // abandoned mutex, and it gave the mutex back, so the warning appears once and is then gone.
  EXPECT_RUN(Run({L"area"}), 0, "lock mutex: free\n");
}

// Each line is a process of its own, so a value that is read back must have been in the shared
// area and cannot come from the memory of the command that wrote it.
TEST_F(HostedArea, PolicySetAndGetAcrossProcessesWithTheLibrarysLimits) {
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"A=3", L"B=5", L"C=3"}), 0,
             "MoSetPolicy(318, 0, 3 entries): 0x00000000");
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 0, "3 entries\n  A=3\n  B=5\n  C=3\n");
  // The same row as in the empty area with the count changed from 0 to 3; capacity and offset
  // belong to the slot and stay.
  EXPECT_RUN(Run({L"area"}), 0, "\n   2    318         4      3   0x00004800\n");
  // Five entries do not fit type 318's slot: refused, the map stays.
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"a=1", L"b=2", L"c=3", L"d=4", L"e=5"}), 1,
             "0xC31A0003 MO_E_TOO_MANY_ENTRIES");
  // Reading the old map back shows that the refusal came before any entry was written. A partial
  // write would leave some of the lower-case keys or a wrong count.
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 0, "3 entries\n  A=3\n");
  // One entry is well within the capacity of 4, so here the length of the value is what does not
  // fit; the library reports it with the same code.
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"k=" + std::wstring(512, L'v')}), 1, "0xC31A0003");
  // Two different failures: type 166 has no slot at all, while type 165 has one and it is the
  // status 1 that has no region.
  EXPECT_RUN(Run({L"policy", L"get", L"166"}), 1, "0xC31A0004 MO_E_NO_SLOT");
  EXPECT_RUN(Run({L"policy", L"get", L"165", L"--status", L"1"}), 1, "0xC31A0005 MO_E_NO_REGION");
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"--empty"}), 0, "0 entries): 0x00000000");
  // An empty map is a valid result with status 0, to be told from a type without a slot, which
  // fails.
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 0, "type 318, status 0: 0 entries");
}

TEST_F(HostedArea, IdentityReportsTheHostsWorkMode) {
  const ToolRun r = Run({L"identity"});
  EXPECT_RUN(r, 0, "accepted: work mode 0 (a user's values are served from the user map)");
  EXPECT_TRUE(Has(r.out, "identity   00112233445566778899AABBCCDDEEFF")) << r.out;
}

// Follows two secrets, UserPwd and QuixPin, through the ways by which they could be printed: the
// output of set, the output of show, and the raw user map. --show-secrets is the one switch here
// that reveals them.
TEST_F(HostedArea, UserRecordIsPublishedAndItsSecretsMasked) {
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"UserName=Ada", L"UserPwd=s3cret", L"QuixPin=4711",
                  L"AuthenMode=-5", L"--new"}),
             0, "UpdateUserInfo: 1");
  // Names a single field and leaves out --new, so the tool has to start from the stored record.
  // The check of UserName and AuthenMode below shows that the other fields came through.
  const ToolRun set = Run({L"user", L"set", kGuid, L"ScanPos=C:\\scan"});
  EXPECT_RUN(set, 0, "UpdateUserInfo: 1");
  const ToolRun show = Run({L"user", L"show", kGuid});
  EXPECT_RUN(show, 0, "  UserName        Ada\n");
  EXPECT_TRUE(Has(show.out, "  UserPwd         ********\n")) << show.out;
  EXPECT_TRUE(Has(show.out, "  AuthenMode      -5\n")) << show.out;
  EXPECT_TRUE(Has(show.out, "  ScanPos         C:\\scan\n")) << "set kept the earlier fields: " << show.out;
  EXPECT_FALSE(Has(show.out + set.out + set.err, "s3cret"));
  EXPECT_FALSE(Has(show.out, "4711"));
  EXPECT_RUN(Run({L"user", L"show", kGuid, L"--show-secrets"}), 0, "  QuixPin         4711\n");
  // Type 165 is where the user record is published, so the general policy command can read it too.
  // The mask must apply there as well, or it would be bypassed by asking for the map instead of
  // the user.
  const ToolRun map = Run({L"policy", L"get", L"165"});
  EXPECT_RUN(map, 0, "  UserPwd=********\n");
  EXPECT_TRUE(Has(map.out, std::string("  UserGUID={6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"))) << map.out;
  EXPECT_FALSE(Has(map.out, "s3cret"));
}

TEST_F(HostedArea, NamedValuesOfTheUserAndOfTheConfiguration) {
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"UserName=Ada", L"AuthenMode=1", L"--new"}), 0,
             "UpdateUserInfo: 1");
  // Work mode 0: the read is served from the user map.
  EXPECT_RUN(Run({L"value", L"get", L"UserName", L"--user", kGuid}), 0, "UserName=Ada\n");
  // Key names in the user map are matched with their case: "username" is not found although
  // UserName was read a moment before.
  EXPECT_RUN(Run({L"value", L"get", L"username", L"--user", kGuid}), 1, "GetValue returned 0");
  EXPECT_RUN(Run({L"value", L"set", L"UserName", L"Grace", L"--user", kGuid}), 0,
             "SetValue(UserName) returned 1: stored in the store and in the user map");
  EXPECT_RUN(Run({L"value", L"get", L"UserName", L"--user", kGuid}), 0, "UserName=Grace\n");
  // The largest unsigned 32-bit number has all bits set. Read back with --number it prints as
  // 4294967295; without, the same value appears as the signed text -1.
  EXPECT_RUN(Run({L"value", L"set", L"AuthenMode", L"4294967295", L"--number", L"--user", kGuid}), 0,
             "SetValue(AuthenMode) returned 1");
  EXPECT_RUN(Run({L"value", L"get", L"AuthenMode", L"--number", L"--user", kGuid}), 0,
             "AuthenMode=4294967295\n");
  EXPECT_RUN(Run({L"value", L"get", L"AuthenMode", L"--user", kGuid}), 0, "AuthenMode=-1\n");
  // Without a user: the agent's configuration files.
  EXPECT_RUN(Run({L"value", L"set", L"LastLogon", L"2024-01-05"}), 0,
             "SetValue(LastLogon) returned 1: stored in " + qudtest::Narrow(folders_.Dir() / L"install\\Key\\KeyConfig.sys"));
  EXPECT_RUN(Run({L"value", L"get", L"LastLogon"}), 0, "LastLogon=2024-01-05\n");
  // The message names where the search took place. For a read without --user that is the agent's
  // configuration and no user.
  EXPECT_RUN(Run({L"value", L"get", L"NoSuchKey"}), 1, "no value NoSuchKey for the agent's configuration");
}

// value set reads back what it can see and says in one line what happened;
// a number field takes the one number rule of user set.
TEST_F(HostedArea, ValueSetSaysWhatHappenedAndNumbersFollowOneRule) {
  using nlohmann::json;
  // A second user, needed because the map holds one user's record at a time and several messages
  // depend on whose it is.
  const wchar_t kOther[] = L"{11111111-2222-3333-4444-555555555555}";
  // Before any user map is published, a read says so.
  EXPECT_RUN(Run({L"value", L"get", L"UserName", L"--user", kGuid}), 1,
             "; no user map is published: in work modes 0 and 1 a user's values come only from the user map");
  // The order of these two commands sets the scene: the last one publishes its user, so the map is
  // kOther's afterwards while the store knows both records.
  ASSERT_EQ(Run({L"user", L"set", kGuid, L"UserName=Ada", L"AuthenMode=1", L"--new"}).status, 0);
  ASSERT_EQ(Run({L"user", L"set", kOther, L"UserName=Bob", L"--new"}).status, 0);
  // The map is kOther's now: kGuid's value goes to the store alone.
  const ToolRun other = Run({L"value", L"set", L"AuthenMode", L"7", L"--user", kGuid});
  EXPECT_RUN(other, 0,
             "SetValue(AuthenMode) returned 0: stored in the store; the user map (another user's, "
             "{11111111-2222-3333-4444-555555555555}) was not changed");
  // Searches for the word between two alternatives. The tool can find out which of them happened,
  // so a message that leaves the reader to choose is a failure.
  EXPECT_FALSE(Has(other.out + other.err, " or ")) << "a definite answer: " << other.out << other.err;
  // The map is kOther's but is published without LogonTime.
  EXPECT_RUN(Run({L"value", L"set", L"LogonTime", L"5", L"--user", kOther}), 0,
             "stored in the store; the user map (this user's) has no key LogonTime and was not changed");
  // A key the store does not take.
  EXPECT_RUN(Run({L"value", L"set", L"NoSuchField", L"x", L"--user", kOther}), 1,
             "not stored: the store did not take the value (0x0000001D ERROR_WRITE_FAULT");
  // SetValue gives 0 here, and yet the command succeeds: the store took the value and the map,
  // being another user's, was left alone. The document keeps the two facts apart in "setValue" and
  // "outcome", and gives 1168, which is 0x490, as the result.
  const json doc = json::parse(Run({L"value", L"set", L"AuthenMode", L"8", L"--user", kGuid, L"--json"}).out);
  EXPECT_EQ(doc["command"], "value set");
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["setValue"], 0);
  EXPECT_EQ(doc["outcome"], "stored");
  EXPECT_EQ(doc["result"], 1168);
  EXPECT_EQ(doc["resultHex"], "0x00000490");
  // One number rule, one exit status, in every command that stores a number.
  const struct {
    std::vector<std::wstring> args;
  } bad[] = {
      {{L"value", L"set", L"AuthenMode", L"hello", L"--user", kGuid}},
      {{L"value", L"set", L"AuthenMode", L"99999999999", L"--user", kGuid}},
      {{L"value", L"set", L"AuthenMode", L"0x10", L"--user", kGuid}},
      {{L"value", L"set", L"LastLogon", L"12abc", L"--number"}},
      {{L"user", L"set", kGuid, L"AuthenMode=abc"}},
      {{L"user", L"set", kGuid, L"AuthenMode=99999999999"}},
  };
  for (const auto& c : bad) EXPECT_RUN(Run(c.args), 2, "a 32-bit decimal number, -2147483648 to 4294967295");
  // The upper limit itself is accepted. It is stored in 32 bits and shown as the signed number -1,
  // the same as for value get without --number.
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"AuthenMode=4294967295"}), 0, "UpdateUserInfo: 1");
  EXPECT_RUN(Run({L"user", L"show", kGuid}), 0, "  AuthenMode      -1\n");
}

// The item map gives a type for each name, and items lists the names whose type was asked for: 3
// finds A and C and leaves out B, which has 5. A type that nobody has gives an empty list and
// still status 0.
TEST_F(HostedArea, ItemsComeFromThePolicyItemMap) {
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"A=3", L"B=5", L"C=3"}), 0, "0x00000000");
  EXPECT_RUN(Run({L"items", L"3", L"--user", kGuid}), 0,
             "): 1 (the policy area's item map, type 318)\n  A\n  C\n2 item(s)");
  EXPECT_RUN(Run({L"items", L"7", L"--user", kGuid}), 0, "0 item(s)");
}

// --json: the whole standard output is one JSON document of the documented
// schema (quixud help json), secrets masked unless asked for.
TEST_F(HostedArea, EveryInspectingCommandPrintsOneJsonDocument) {
  using nlohmann::json;
  // Prepares one user, one item map and one record list; the cases below are all reads and can
  // rely on them in any order. The qualifier contains a quotation mark so that the JSON output has
  // something to escape.
  ASSERT_EQ(Run({L"user", L"set", kGuid, L"UserName=Ada", L"UserPwd=s3cret", L"AuthenMode=2", L"--new"}).status, 0);
  ASSERT_EQ(Run({L"policy", L"set", L"318", L"Printer=3", L"Usb=5", L"Net=3"}).status, 0);
  ASSERT_EQ(Run({L"records", L"add", kKeyId, L"--name", L"Printer", L"--value", L"on", L"--qualifier", L"q\"x",
                 L"--key-hex", kKeyHex})
                .status,
            0);
  // The file name is the key identifier with the ending .udr, in the folder that QUIX_RECORD_DIR
  // names.
  const std::wstring image = folders_.Dir() / (std::wstring(L"records\\") + kKeyId + L".udr");
  // Each case gives the command without --json, its exit status, and a function for the members
  // that belong to this command alone. What holds for every document is checked once in the loop.
  // The slots can be indexed by slot number, as slot 28 for type 165, and the lock is reported as
  // it was before the command's own read took it.
  const struct {
    std::vector<std::wstring> args;
    long status;
    std::function<void(const json&)> check;
  } cases[] = {
      {{L"area"}, 0,
       [](const json& j) {
         EXPECT_EQ(j["header"]["valid"], true);
         EXPECT_EQ(j["header"]["definedSlots"], 49);
         ASSERT_EQ(j["slots"].size(), 49u);
         EXPECT_EQ(j["slots"][28]["type"], 165);
         EXPECT_EQ(j["slots"][28]["dataOffset"], 0x01100000);
         EXPECT_TRUE(j["holder"].is_null()) << "the lock was free before the read took it: " << j["holder"];
       }},
      {{L"identity"}, 0,
       [](const json& j) {
         EXPECT_EQ(j["accepted"], true);
         EXPECT_EQ(j["workMode"], 0);
         EXPECT_EQ(j["identity"], "00112233445566778899AABBCCDDEEFF");
         EXPECT_EQ(j["source"], "user map");
       }},
      {{L"user", L"show", kGuid}, 0,
       [](const json& j) {
         EXPECT_EQ(j["guid"], "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
         EXPECT_EQ(j["fields"]["UserName"], "Ada");
         EXPECT_EQ(j["fields"]["UserPwd"], "********");
         EXPECT_EQ(j["fields"]["AuthenMode"], 2);
         EXPECT_EQ(j["fields"]["QuixPin"], "");
       }},
      {{L"user", L"show", kGuid, L"--show-secrets"}, 0,
       [](const json& j) { EXPECT_EQ(j["fields"]["UserPwd"], "s3cret"); }},
      {{L"value", L"get", L"UserName", L"--user", kGuid}, 0,
       [](const json& j) {
         EXPECT_EQ(j["key"], "UserName");
         EXPECT_EQ(j["user"], "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
         EXPECT_EQ(j["value"], "Ada");
       }},
      {{L"value", L"get", L"UserPwd", L"--user", kGuid}, 0, [](const json& j) { EXPECT_EQ(j["value"], "********"); }},
      {{L"value", L"get", L"AuthenMode", L"--number", L"--user", kGuid}, 0,
       [](const json& j) {
         EXPECT_EQ(j["number"], true);
         EXPECT_EQ(j["value"], 2);
       }},
      {{L"value", L"get", L"NoSuchKey"}, 1,
       [](const json& j) {
         EXPECT_EQ(j["ok"], false);
         EXPECT_NE(j["error"].get<std::string>().find("no value NoSuchKey"), std::string::npos);
       }},
      {{L"policy", L"get", L"318"}, 0,
       [](const json& j) {
         EXPECT_EQ(j["type"], 318);
         EXPECT_EQ(j["entries"], json({{"Net", "3"}, {"Printer", "3"}, {"Usb", "5"}}));
       }},
      {{L"policy", L"get", L"165"}, 0,
       [](const json& j) {
         EXPECT_EQ(j["entries"]["UserPwd"], "********");
         EXPECT_EQ(j["entries"]["UserName"], "Ada");
       }},
      {{L"items", L"3", L"--user", kGuid}, 0,
       [](const json& j) {
         EXPECT_EQ(j["source"], "area");
         EXPECT_EQ(j["items"], json({"Net", "Printer"}));
       }},
      {{L"records", L"list", kKeyId, L"--key-hex", kKeyHex}, 0,
       [](const json& j) {
         EXPECT_EQ(j["keyId"], "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
         ASSERT_EQ(j["records"].size(), 1u);
         EXPECT_EQ(j["records"][0], json({{"name", "Printer"}, {"value", "on"}, {"qualifier", "q\"x"}}));
       }},
      {{L"records", L"get", kKeyId, L"--name", L"printer", L"--qualifier", L"Q\"X", L"--key-hex", kKeyHex}, 0,
       [](const json& j) { EXPECT_EQ(j["value"], "on"); }},
      {{L"records", L"get", kKeyId, L"--name", L"Nobody", L"--key-hex", kKeyHex}, 1,
       [](const json& j) {
         EXPECT_EQ(j["ok"], false);
         EXPECT_NE(j["error"].get<std::string>().find("holds no record named \"Nobody\""), std::string::npos);
       }},
      {{L"records", L"read-image", image, L"--key-hex", kKeyHex}, 0,
       [](const json& j) {
         EXPECT_EQ(j["size"], 41344);
         EXPECT_EQ(j["records"][0]["name"], "Printer");
       }},
      {{L"codes", L"C31A0006"}, 0,
       [](const json& j) {
         ASSERT_EQ(j["codes"].size(), 1u);
         EXPECT_EQ(j["codes"][0]["code"], 0xC31A0006u);
         EXPECT_EQ(j["codes"][0]["name"], "MO_E_LOCK_TIMEOUT");
         EXPECT_EQ(j["codes"][0]["known"], true);
       }},
      {{L"codes"}, 0, [](const json& j) { EXPECT_GT(j["codes"].size(), 19u); }},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args = c.args;
    // Added here and not in the table, because the checks below look at c.args by position and
    // count.
    args.push_back(L"--json");
    const ToolRun r = Run(args);
    const std::string shown = qudtest::Narrow(args[0] + L" " + (args.size() > 1 ? args[1] : L""));
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out << r.err;
    // Parsing inside a try lets one command with broken output be reported without ending the
    // loop, so a single run shows every command that fails. The parser also refuses text before or
    // after the document.
    json j;
    try {
      j = json::parse(r.out);  // throws on anything but exactly one document
    } catch (const std::exception& e) {
      ADD_FAILURE() << shown << ": not one JSON document: " << e.what() << "\n" << r.out;
      continue;
    }
    // "ok" must say the same as the exit status, so a reader of the document alone learns whether
    // the command worked.
    EXPECT_EQ(j["ok"], c.status == 0) << shown;
    std::string words = qudtest::Narrow(c.args[0]);
    // These four are groups whose command name consists of two words; the others have one, and
    // their second argument is an operand that must not appear in "command".
    if (words == "user" || words == "value" || words == "policy" || words == "records")
      words += " " + qudtest::Narrow(c.args[1]);
    EXPECT_EQ(j["command"], words) << r.out;
    EXPECT_FALSE(Has(r.out, "0102030405")) << "a key block was printed: " << r.out;
    // The password may appear in one case only: user show with --show-secrets, recognised by its
    // fourth argument. Plain user show has three and is held to the mask like the rest.
    if (!Has(shown, "user show") || c.args.size() < 4) {
      EXPECT_FALSE(Has(r.out, "s3cret")) << r.out;
    }
    // Comes last, after the document is known to parse, because the function reads its members.
    c.check(j);
  }
}

// The expected lines include two that start with "warn" or with no level, and the exit status is 0
// all the same: a warning is printed but does not count as a failure.
TEST_F(HostedArea, DoctorFindsNothingFailing) {
  const ToolRun r = Run({L"doctor"});
  EXPECT_RUN(r, 0, "doctor: nothing fails");
  for (const char* line : {"ok    policy area Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}: present, header valid",
                           "ok    area lock Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}: free",
                           "ok    log mutex Global\\{EA0BCF1D-4C91-447F-ACCA-3B6F9AD62B6A}: present, with the area's "
                           "access list",
                           "ok    identity area Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}: present, status 1",
                           "ok    library QuixUserData.dll: loaded from", "version " QUIXUSERDATA_VERSION_TEXT,
                           "warn  store library Lodestore.dll: loaded from", "Development stand-in",
                           "log folder c:\\log\\vantrel\\okr: ", "ok    record folder "}) {
    EXPECT_TRUE(Has(r.out, line)) << "missing: " << line << "\n" << r.out;
  }
  // The level is a column padded to six characters, so "fail" followed by two spaces finds a
  // failed check and not the closing line, which says that nothing fails.
  EXPECT_FALSE(Has(r.out, "fail  ")) << r.out;
}

TEST_F(HostedArea, UnlockFreesALockLeftByAKilledHolderOnlyWhenConfirmed) {
  EXPECT_RUN(Run({L"unlock", L"--wait", L"1"}), 0, "the lock is free");
  EXPECT_RUN(Run({L"policy", L"set", L"318", L"A=3"}), 0, "0x00000000");
  {
    // The lock is an event, and an event has no owner that the system could clean up after. When
    // the helper is killed the lock therefore stays taken, in contrast to the abandoned mutex
    // tested above.
    ToolProcess holder(L"policyarea_helper.exe", {L"take"}, folders_.Path());
    ASSERT_TRUE(holder.WaitForOutput("taken")) << holder.Out();
    holder.Kill();
  }
  // An ordinary read must give up with the timeout and must not take the lock over, since it
  // cannot know that the holder is gone.
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 1, "0xC31A0006 MO_E_LOCK_TIMEOUT");
  // Calls through the library that fail on the taken lock say so, and name
  // the way out.
  const ToolRun busyRead = Run({L"value", L"get", L"UserName", L"--user", kGuid});
  EXPECT_RUN(busyRead, 1,
             "GetValue returned 0: the user map's lock was not obtained within 1000 ms (0x00000102 WAIT_TIMEOUT): a "
             "process holds it; try again, or `quixud unlock` when it stays held");
  EXPECT_FALSE(Has(busyRead.err, "no value")) << "a busy lock is no absent value: " << busyRead.err;
  {
    // GetValue's last error tells the busy lock from an absent value.
    const ToolRun busy = Run({L"value", L"get", L"UserName", L"--user", kGuid, L"--json"});
    EXPECT_EQ(busy.status, 1) << busy.out << busy.err;
    const nlohmann::json doc = nlohmann::json::parse(busy.out);
    EXPECT_EQ(doc["ok"], false);
    // 258 is 0x102, the number of WAIT_TIMEOUT. A script can use it to try again, where 1168 would
    // tell it that the value does not exist.
    EXPECT_EQ(doc["result"], 258);
    EXPECT_EQ(doc["resultName"], "WAIT_TIMEOUT");
  }
  // Two sources are tried, and the message answers for both: the map was locked and the store has
  // no such record. One reason alone would leave the other open.
  EXPECT_RUN(Run({L"user", L"show", L"{11111111-2222-3333-4444-555555555555}"}), 1,
             "the user map's lock was not obtained within 1000 ms (0x00000102 WAIT_TIMEOUT) and the store holds no "
             "record of {11111111-2222-3333-4444-555555555555}");
  // The store needs no area lock, so the record is saved while the publishing fails. The command
  // exits with 1 because half of its work is missing, and says which half.
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"UserName=Ada", L"--new"}), 1,
             "saved to the store but not published as the user map: the policy area's lock was not obtained");
  // Declined, and the end of input: the lock stays taken.
  // An answer read from a pipe is an answer: the message says so, and
  // names no missing terminal.
  const ToolRun declined = Run({L"unlock", L"--wait", L"1"}, "n\n");
  EXPECT_RUN(declined, 1, "not released: the answer was not y or yes");
  EXPECT_FALSE(Has(declined.err, "terminal")) << declined.err;
  EXPECT_RUN(Run({L"unlock", L"--wait", L"1"}), 1,
             "standard input ended without an answer: give --force");
  // doctor fails on a lock that no one releases within its wait, and names
  // the way out.
  const ToolRun doctor = Run({L"doctor"});
  EXPECT_RUN(doctor, 1, "fail  area lock Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}: held");
  EXPECT_TRUE(Has(doctor.out, "release it with `quixud unlock`")) << doctor.out;
  EXPECT_TRUE(Has(doctor.out, "doctor: 1 check(s) failed")) << doctor.out;
  // Confirms that neither the declined runs nor the doctor's probe freed the lock. Otherwise the
  // confirmed release below would prove nothing.
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 1, "0xC31A0006");
  const ToolRun confirmed = Run({L"unlock", L"--wait", L"1"}, "y\n");
  EXPECT_RUN(confirmed, 0, "released: the lock is free now");
  EXPECT_TRUE(Has(confirmed.out, "Release it?")) << confirmed.out;
  // The map written before the holder was killed is still complete: releasing the lock leaves the
  // published data as it was.
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 0, "1 entries\n  A=3\n");

  // --force asks nothing.
  {
    // Brings about the same state a second time, so that --force is tried on a lock that is really
    // held and not on the one released above.
    ToolProcess holder(L"policyarea_helper.exe", {L"take"}, folders_.Path());
    ASSERT_TRUE(holder.WaitForOutput("taken")) << holder.Out();
    holder.Kill();
  }
  const ToolRun forced = Run({L"unlock", L"--wait", L"1", L"--force"});
  EXPECT_RUN(forced, 0, "released: the lock is free now");
  EXPECT_FALSE(Has(forced.out, "Release it?"));
  // What may need republishing: the empty types, not the one holding A=3.
  EXPECT_TRUE(Has(forced.out, "defined slots with count 0")) << forced.out;
  // Type 165 was never published in this test and so is listed, in the form "type (slot)". Type
  // 318 holds an entry and must be missing from the list.
  EXPECT_TRUE(Has(forced.out, "165 (slot 28)")) << forced.out;
  EXPECT_FALSE(Has(forced.out, "318 (slot 2)")) << forced.out;
  EXPECT_RUN(Run({L"policy", L"get", L"318"}), 0, "1 entries");
}

// The lock taken by this process without the library, with a holder record
// written by hand: at 0x710 the u64 process id | creation time's low 32 bits
// << 32, at 0x718 the type being published, at 0x71C the tick it was taken.
class HandWrittenHolder {
 public:
  // Opens the event and the mapping by name and creates neither, so a host must be running. If
  // anything is missing the object is still built, with Taken() false; a test has to check that
  // before it calls Record, Word or Release, which use the view without looking.
  HandWrittenHolder() {
    lock_.Reset(
        OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, L"Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}"));
    mapping_.Reset(
        OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}"));
    // The first 0x800 bytes are enough: the holder record lies at 0x710 to 0x71F.
    if (mapping_) mapped_.Reset(MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0x800));
    view_ = static_cast<uint8_t*>(mapped_.Get());
    // The order of the conditions matters. The lock is waited for only after the view is known to
    // be there, so this object cannot end up with a lock whose holder record it is unable to write
    // or clear.
    taken_ = lock_ && view_ != nullptr && WaitForSingleObject(lock_.Get(), 5000) == WAIT_OBJECT_0;
  }
  // Gives the lock back when a test ends early or forgets to, since the host and the commands of
  // the fixture's teardown share it. When a command has already released it, the record is cleared
  // once more and the event, being signalled, is not changed by another SetEvent.
  ~HandWrittenHolder() {
    if (taken_) Release();
  }
  bool Taken() const { return taken_; }
  // Fills in the record as if the given process had taken the lock, whether it is alive or has
  // ended. Nothing is taken here; the constructor has done that.
  void Record(HANDLE process, uint32_t type) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    // The creation time is there because Windows reuses process ids: a new process with the old
    // number has another creation time and is not mistaken for the holder. With id 0x1234 and a
    // low time of 0xAABBCCDD the word is 0xAABBCCDD00001234.
    const uint64_t word = (uint64_t{created.dwLowDateTime} << 32) | GetProcessId(process);
    std::memcpy(view_ + 0x710, &word, 8);
    std::memcpy(view_ + 0x718, &type, 4);
    const uint32_t tick = GetTickCount();
    std::memcpy(view_ + 0x71C, &tick, 4);
  }
  // Read afresh from the shared memory at each call, so a test sees what another process has done
  // to the record. Zero means that no holder is recorded.
  uint64_t Word() const {
    uint64_t word = 0;
    std::memcpy(&word, view_ + 0x710, 8);
    return word;
  }
  HANDLE Event() const { return lock_.Get(); }
  void Release() {
    // The record is cleared while the lock is still held and the event is set afterwards. The
    // other way round, a process could take the lock, write its own record and have it wiped here.
    std::memset(view_ + 0x710, 0, 16);
    SetEvent(lock_.Get());
    taken_ = false;
  }

 private:
  // The view is declared after the mapping and is therefore unmapped before the mapping's handle
  // is closed.
  qud::UniqueHandle lock_;
  qud::UniqueHandle mapping_;
  qud::UniqueView mapped_;
  uint8_t* view_ = nullptr;  // mapped_, as bytes
  bool taken_ = false;
};

// dump: one document of the whole state, here with an area, an identity, a
// lock held by a live process, three configuration files and two lists.
TEST_F(HostedArea, DumpNamesEveryPublishedTypeKeyAndListAndMasksSecrets) {
  using nlohmann::json;
  const wchar_t kSecondKeyId[] = L"00112233445566778899AABBCCDDEEFF";
  ASSERT_EQ(Run({L"user", L"set", kGuid, L"UserName=Ada", L"UserPwd=s3cret", L"--new"}).status, 0);
  ASSERT_EQ(Run({L"policy", L"set", L"318", L"Printer=3", L"Usb=5"}).status, 0);
  ASSERT_EQ(Run({L"value", L"set", L"LastLogon", L"2024-01-05"}).status, 0);
  ASSERT_EQ(Run({L"value", L"set", L"Greeting", L"hello"}).status, 0);
  const std::wstring install = folders_.Dir() / L"install";
  // An empty file is enough to bring this third configuration file into play. It is made before
  // ServerAddress is set, and the dump is expected to list three files.
  ASSERT_TRUE(qudtest::WriteFileBytes(install + L"\\MaConfig.dll", {}));
  ASSERT_EQ(Run({L"value", L"set", L"ServerAddress", L"abc"}).status, 0);
  // Written through the Windows profile function, because `value set` refuses the protection
  // switches. The dump must show such a key and mark it as read-only.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Client", L"SelfProtection", L"1",
                                         (install + L"\\Data\\GlobalConfig.sys").c_str()));
  for (const wchar_t* id : {kKeyId, kSecondKeyId})
    ASSERT_EQ(Run({L"records", L"add", id, L"--name", L"N", L"--value", L"V", L"--key-hex", kKeyHex}).status, 0);

  HandWrittenHolder holder;
  ASSERT_TRUE(holder.Taken());
  // Records the test process as the holder. It is certain to be alive while the dump runs, so the
  // tool can neither wait for the lock with success nor treat it as left behind.
  holder.Record(GetCurrentProcess(), 0);
  const ToolRun r = Run({L"dump", L"--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Has(r.out, "s3cret")) << r.out;
  const json d = json::parse(r.out);
  EXPECT_EQ(d["command"], "dump");
  EXPECT_EQ(d["area"]["present"], true);
  EXPECT_EQ(d["area"]["readWithoutLock"], true) << "the lock is held: the area is read as it stands";
  EXPECT_EQ(d["area"]["header"]["valid"], true);
  EXPECT_EQ(d["area"]["lock"]["state"], "held");
  EXPECT_EQ(d["area"]["lock"]["holder"]["state"], "alive");
  EXPECT_EQ(d["area"]["lock"]["holder"]["processId"], GetCurrentProcessId());
  // Collected by type first, so the checks below do not depend on the order in which the dump
  // lists the maps. The same is done for the configuration keys.
  std::map<long long, json> maps;
  for (const json& m : d["area"]["maps"]) maps[m["type"].get<long long>()] = m["entries"];
  ASSERT_EQ(maps.count(165), 1u) << r.out;
  ASSERT_EQ(maps.count(318), 1u) << r.out;
  EXPECT_EQ(maps[165]["UserName"], "Ada");
  EXPECT_EQ(maps[165]["UserPwd"], "********");
  EXPECT_EQ(maps[318]["Printer"], "3");
  EXPECT_EQ(maps[318]["Usb"], "5");
  EXPECT_EQ(d["identity"]["present"], true);
  EXPECT_EQ(d["identity"]["identity"], qudtest::Narrow(kIdentity));
  std::map<std::string, json> keys;
  for (const json& f : d["configFiles"]) {
    EXPECT_EQ(f["present"], true) << f["path"];
    for (const json& e : f["entries"]) keys[e["key"].get<std::string>()] = e;
  }
  EXPECT_EQ(d["configFiles"].size(), 3u);
  EXPECT_EQ(keys["LastLogon"]["value"], "2024-01-05");
  EXPECT_EQ(keys["Greeting"]["value"], "hello");
  // The value was given as abc, and its three characters 0x61, 0x62 and 0x63 are kept as the text
  // 616263.
  EXPECT_EQ(keys["ServerAddress"]["value"], "616263") << "MaConfig.dll keeps the hexadecimal form";
  EXPECT_EQ(keys["SelfProtection"]["readOnly"], true);
  EXPECT_EQ(keys["Greeting"]["readOnly"], false);
  std::vector<std::string> lists;
  for (const json& f : d["recordFolder"]["files"])
    if (f["list"] == true) lists.push_back(f["keyId"].get<std::string>());
  // Sorted because the order of files in a folder is not the tester's to choose. After sorting,
  // the identifier that begins with 00 comes before the one with 0F.
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::string>{qudtest::Narrow(kSecondKeyId), qudtest::Narrow(kKeyId)}));
  // Released at this point and not at the end of the test, because the plain dump below must find
  // the lock free with no holder recorded.
  holder.Release();

  // The listing parts alone, and the plain dump with the lock free.
  EXPECT_RUN(Run({L"config", L"list"}), 0, "[Client] ServerAddress=616263");
  EXPECT_RUN(Run({L"config", L"list"}), 0, "[Client] SelfProtection=1  (read-only switch)");
  const ToolRun ls = Run({L"records", L"ls"});
  EXPECT_RUN(ls, 0, ": 2 record list(s)");
  EXPECT_TRUE(Has(ls.out, qudtest::Narrow(kKeyId) + ".udr  41344 bytes")) << ls.out;
  const ToolRun plain = Run({L"dump"});
  EXPECT_RUN(plain, 0, "map type 318 (slot ");
  EXPECT_TRUE(Has(plain.out, "  UserPwd=********\n")) << plain.out;
  EXPECT_TRUE(Has(plain.out, ": free; no holder recorded")) << plain.out;
  EXPECT_FALSE(Has(plain.out, "s3cret"));
  // Names and sizes of the lists can be told without a key; their records cannot, so the section
  // for a list's contents must be missing from this output.
  EXPECT_FALSE(Has(plain.out, "record list " + qudtest::Narrow(kKeyId))) << "no contents without a key block";

  // With a key block, every list's records, or why they cannot be read.
  const json keyed = json::parse(Run({L"dump", L"--json", L"--key-hex", kKeyHex}).out);
  // The number of lists is fixed before the loop, which would otherwise pass over an empty array
  // without checking anything.
  ASSERT_EQ(keyed["recordLists"].size(), 2u) << keyed;
  for (const json& list : keyed["recordLists"]) {
    EXPECT_EQ(list["result"], 0) << list;
    ASSERT_EQ(list["records"].size(), 1u) << list;
    EXPECT_EQ(list["records"][0]["name"], "N");
    EXPECT_EQ(list["records"][0]["value"], "V");
  }
  const json other = json::parse(Run({L"dump", L"--json", L"--key-hex", kOtherKeyHex}).out);
  // A key that does not fit is reported for each list in its own entry, so the rest of the dump is
  // still delivered as one document.
  for (const json& list : other["recordLists"]) EXPECT_EQ(list["resultName"], "UD_E_NOT_THIS_KEY") << list;
  EXPECT_RUN(Run({L"dump", L"--key-hex", L"00"}), 2, "--key-hex: ");
}

TEST_F(HostedArea, AreaAndUnlockShowTheRecordedHolderAndFreeADeadOnesLock) {
  // A process that has exited: its id and creation time make a dead holder.
  qudtest::ChildProcess ended(L"\"" + qudtest::BinDir() + L"\\quixud.exe\" help");
  ASSERT_TRUE(ended.Started());
  ASSERT_EQ(ended.Wait(), 0);
  const std::string endedPid = std::to_string(GetProcessId(ended.Handle()));
  {
    HandWrittenHolder holder;
    ASSERT_TRUE(holder.Taken());
    // The type 165 stands for a holder that died while it was publishing; the tool is expected to
    // name the type, since that map may be incomplete.
    holder.Record(ended.Handle(), 165);
    // area names the holder, then takes its lock over.
    const ToolRun area = Run({L"area"});
    EXPECT_RUN(area, 0, "lock: held by process " + endedPid + " for ");
    EXPECT_TRUE(Has(area.out, ", publishing type 165 (dead")) << area.out;
    // Zero shows that the command took over the dead holder's lock and left no record of its own
    // behind. The unlock that follows then finds the lock free.
    EXPECT_EQ(holder.Word(), 0u);
    EXPECT_RUN(Run({L"unlock", L"--wait", L"1"}), 0, "the lock is free");
  }
  {
    HandWrittenHolder holder;
    ASSERT_TRUE(holder.Taken());
    // With 0 no type was being published. No answer is supplied on standard input, so a prompt
    // would have ended this command with status 1.
    holder.Record(ended.Handle(), 0);
    // A dead holder's lock is released without asking.
    const ToolRun unlock = Run({L"unlock", L"--wait", L"1"});
    EXPECT_RUN(unlock, 0, "released: the dead holder's lock is free now");
    EXPECT_TRUE(Has(unlock.out, "held by process " + endedPid)) << unlock.out;
    EXPECT_FALSE(Has(unlock.out, "Release it?")) << unlock.out;
    EXPECT_EQ(holder.Word(), 0u);
    EXPECT_RUN(Run({L"unlock", L"--wait", L"1"}), 0, "the lock is free");
  }
  {
    // A live holder (this process): named, and never released, not even
    // with --force (the next Open would share the area with it).
    HandWrittenHolder holder;
    ASSERT_TRUE(holder.Taken());
    holder.Record(GetCurrentProcess(), 0);
    // Both ways of insisting are tried, the answer "y" and --force. Both runs use the same holder,
    // which is possible because neither of them may change anything.
    for (const bool force : {false, true}) {
      SCOPED_TRACE(force ? "--force" : "asked");
      const ToolRun unlock =
          force ? Run({L"unlock", L"--wait", L"1", L"--force"}) : Run({L"unlock", L"--wait", L"1"}, "y\n");
      EXPECT_RUN(unlock, 1, "not released: a live process holds the lock");
      EXPECT_TRUE(Has(unlock.out, "held by process " + std::to_string(GetCurrentProcessId()))) << unlock.out;
      EXPECT_TRUE(Has(unlock.out, "(alive)")) << unlock.out;
      EXPECT_FALSE(Has(unlock.out, "Release it?")) << unlock.out;
      // Two separate traces of a release: the record would be zero, or the event would be
      // signalled. A wait of 0 ms only looks at the event's state and returns WAIT_TIMEOUT when it
      // is still taken.
      EXPECT_NE(holder.Word(), 0u);
      EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(holder.Event(), 0)) << "the live holder's event was signalled";
    }
  }
}

// Without a host: plain messages and exit status 1.
class NoHost : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::wstring>& args, const std::string& input = "") {
    return RunQuixud(args, folders_.Path(), input);
  }
  PrivateFolders folders_;
};

// A configuration write that fails names the file, its folder and the
// system's reason; a refused one is refused whatever the folder.
TEST_F(NoHost, AFailedConfigurationWriteNamesFileFolderAndReason) {
  const std::wstring data = folders_.Dir() / L"install\\Data";
  // RemoveDirectoryW works on an empty folder only, hence the ASSERT: the test needs the folder to
  // be really gone. The key UserName without a user is one that belongs to GlobalConfig.sys in
  // this folder.
  ASSERT_TRUE(RemoveDirectoryW(data.c_str()));
  const ToolRun r = Run({L"value", L"set", L"UserName", L"x"});
  EXPECT_RUN(r, 1,
             "SetValue(UserName) returned 0: not stored: the configuration file " +
                 qudtest::Narrow(data + L"\\GlobalConfig.sys") + " (in " + qudtest::Narrow(data) +
                 ") could not be written: the folder " + qudtest::Narrow(data) + " cannot be found (0x00000002");
  // The folder is still missing here, and yet the reason given is the line break in the value: the
  // rules for keys and values are checked before the disk is touched.
  EXPECT_RUN(Run({L"value", L"set", L"UserName", L"one\ntwo"}), 1, "a key or value may hold no control character");
  // A file where the folder should be.
  ASSERT_TRUE(qudtest::WriteFileBytes(data, {'x'}));
  EXPECT_RUN(Run({L"value", L"set", L"UserName", L"x"}), 1, qudtest::Narrow(data) + " is a file, not a folder");
}

// doctor checks each configuration folder as it checks the record folder.
TEST_F(HostedArea, DoctorChecksTheConfigurationFolders) {
  const std::wstring data = folders_.Dir() / L"install\\Data";
  const std::wstring key = folders_.Dir() / L"install\\Key";
  const ToolRun fine = Run({L"doctor"});
  EXPECT_RUN(fine, 0, "ok    configuration folder " + qudtest::Narrow(data) + ": writable");
  EXPECT_TRUE(Has(fine.out, "ok    configuration folder " + qudtest::Narrow(key) + ": writable")) << fine.out;
  // Prepares two different faults, so the doctor has to find both and cannot stop at the first:
  // Data is missing, and Key is replaced by an empty file of that name. The closing line must
  // count 2.
  ASSERT_TRUE(RemoveDirectoryW(data.c_str()));
  ASSERT_TRUE(RemoveDirectoryW(key.c_str()));
  ASSERT_TRUE(qudtest::WriteFileBytes(key, {}));
  const ToolRun r = Run({L"doctor"});
  EXPECT_RUN(r, 1, "fail  configuration folder " + qudtest::Narrow(data) + ": not present: create it");
  EXPECT_TRUE(Has(r.out, "fail  configuration folder " + qudtest::Narrow(key) + ": a file, not a folder")) << r.out;
  EXPECT_TRUE(Has(r.out, "doctor: 2 check(s) failed")) << r.out;
}

// The commands that need the policy area say what is missing and how to get one. unlock fails as
// well, even with --force, since there is no lock to release.
TEST_F(NoHost, MissingAreasAreReportedPlainly) {
  ExpectNoArea(folders_.Path());
  EXPECT_RUN(Run({L"policy", L"get", L"165"}), 1, "no policy area exists: Global\\{CC5D8E37");
  EXPECT_RUN(Run({L"policy", L"set", L"165", L"a=b"}), 1, "start one with `quixud host`");
  EXPECT_RUN(Run({L"unlock", L"--force"}), 1, "no policy area exists");
  EXPECT_RUN(Run({L"identity"}), 1, "0xC1010030 ACL_E_OPEN_FAILED");
}

TEST_F(NoHost, DoctorFailsOnTheMissingAreaAndSaysWhatToDo) {
  const ToolRun r = Run({L"doctor"});
  // One failure, although two areas are missing: the identity area is reported as a warning, so it
  // does not enter the count.
  EXPECT_RUN(r, 1, "doctor: 1 check(s) failed");
  EXPECT_TRUE(Has(r.out, "fail  policy area Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}: not present")) << r.out;
  EXPECT_TRUE(Has(r.out, "`quixud host` for a test")) << r.out;
  EXPECT_TRUE(Has(r.out, "warn  identity area Global\\{51E727AC-9252-4d29-9AFD-5665793C40F0}: not present")) << r.out;
  EXPECT_TRUE(Has(r.out, "ok    record folder ")) << r.out;
  EXPECT_TRUE(Has(r.out, "writable")) << r.out;
}

TEST_F(NoHost, FailuresSayWhyWhereTheToolCanTell) {
  // The store takes the record; the missing area keeps it from the others.
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"UserName=Ada", L"--new"}), 1,
             "saved to the store but not published as the user map: no policy area exists");
  {
    // A store that refuses the record: nothing is stored, and the message
    // says so, whatever the area's state.
    const std::wstring script = folders_.Dir() / L"script.txt";
    ASSERT_TRUE(qudtest::WriteFileBytes(script, {'6', '=', '0', '\n'}));
    // Limited to this block: when it ends, the commands below work with a store that takes records
    // again.
    const ScopedEnv refuse(L"QUIX_STORE_SCRIPT", script);
    const ToolRun refused = Run({L"user", L"set", kGuid, L"UserName=Grace"});
    EXPECT_RUN(refused, 1, "UpdateUserInfo returned 0: not stored: the store refused the record; nothing was published");
    // The wording of the case before this block must not appear, as here the store kept nothing at
    // all.
    EXPECT_FALSE(Has(refused.err, "saved to the store")) << refused.err;
  }
  EXPECT_RUN(Run({L"records", L"get", kKeyId, L"--name", L"Printer", L"--key-hex", kKeyHex}), 1,
             "there is no record list for this key identifier");
  const ToolRun image = Run({L"records", L"read-image", folders_.Dir() / L"missing.udr", L"--key-hex", kKeyHex});
  EXPECT_RUN(image, 1, "there is no such file (0x00000002 ERROR_FILE_NOT_FOUND)");
  // A missing file and a missing area can both surface as ERROR_FILE_NOT_FOUND, so the message
  // must be about the file that was asked for.
  EXPECT_FALSE(Has(image.err, "area")) << "a missing file is no missing area: " << image.err;
  // --json failures: one document with "ok": false, the same exit status.
  for (const std::vector<std::wstring>& args :
       {std::vector<std::wstring>{L"identity", L"--json"}, {L"area", L"--json"}, {L"policy", L"get", L"3", L"--json"}}) {
    const ToolRun r = Run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // With exceptions turned off the parser returns a discarded value for bad text. The ASSERT
    // after it shows the offending output and ends the test before members are read from that
    // value.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(j.is_discarded()) << "not one JSON document: " << r.out;
    EXPECT_EQ(j["ok"], false) << r.out;
    // The command name leaves out operands: two words for "policy get" and one for the others,
    // which are followed directly by --json.
    EXPECT_EQ(j["command"], qudtest::Narrow(args[0] == L"policy" ? L"policy get" : args[0])) << r.out;
    EXPECT_TRUE(j["error"].is_string()) << r.out;
  }
}

TEST_F(NoHost, BadUsageExitsTwoWithAUsageLine) {
  EXPECT_RUN(Run({}), 2, "usage: quixud COMMAND [ARGS...]");
  EXPECT_RUN(Run({L"bogus"}), 2, "quixud: unknown command 'bogus'");
  EXPECT_RUN(Run({L"policy", L"get"}), 2, "usage: quixud policy get TYPE");
  // The key block is well formed, so the refusal must be due to the identifier "xyz".
  EXPECT_RUN(Run({L"records", L"list", L"xyz", L"--key-hex", kKeyHex}), 2,
             "usage: quixud records list KEYID");
  const ToolRun help = Run({L"help"});
  EXPECT_RUN(help, 0, "exit status: 0 success, 1 failed operation, 2 bad usage.");
  // Help that was asked for goes to standard output alone and can be piped; usage printed after a
  // mistake goes to standard error.
  EXPECT_TRUE(help.err.empty()) << help.err;
}

TEST_F(NoHost, HostStopsAfterItsSeconds) {
  // --ignore-stdin removes the end of input as a reason to stop, which leaves the time limit of
  // one second. The last line of the output must name that reason.
  ToolProcess host(L"quixud.exe", {L"host", L"--seconds", L"1", L"--ignore-stdin"}, folders_.Path());
  ASSERT_TRUE(host.WaitForOutput("host: holding until Ctrl-C, or 1 s")) << host.Out() << host.Err();
  EXPECT_EQ(host.Wait(20000), 0);
  EXPECT_TRUE(Has(host.Out(), "host: time is up: areas released")) << host.Out();
  ExpectNoArea(folders_.Path());
}

// A lock or an area that another account made before the host is refused,
// and the host says what it found and who owns it.
TEST_F(NoHost, HostRefusesALockOrAreaMadeByAnotherAccount) {
  const wchar_t kLock[] = L"Global\\{00C96207-DED5-4242-8772-DAA15DE7057B}";
  const wchar_t kArea[] = L"Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}";
  // Each case is an object made before the host starts, described in the system's text form for
  // security descriptors. The first and third give it the owner S-1-5-19, local service; the
  // second has an acceptable owner but lets in S-1-1-0, which is everyone. The texts require that
  // the host names the object, the account and the error code.
  const struct {
    const char* name;
    bool area;
    const wchar_t* sddl;
    std::vector<std::string> texts;
  } cases[] = {
      {"lock owned by local service",
       false,
       L"O:LSD:P(A;;GA;;;BA)",
       {"host: the lock Global\\{00C96207-DED5-4242-8772-DAA15DE7057B} exists already, owned by ",
        "(S-1-5-19): its owner is not one of the area's accounts",
        "creating the policy area: 0x0000051B ERROR_INVALID_OWNER"}},
      {"lock that admits everyone",
       false,
       L"D:P(A;;GA;;;WD)",
       {"its access list admits ", "(S-1-1-0), which is not one of the area's accounts",
        "creating the policy area: 0x00000538 ERROR_INVALID_ACL"}},
      {"area owned by local service",
       true,
       L"O:LSD:P(A;;GA;;;WD)",
       {"a policy area already exists (Global\\{CC5D8E37-BACC-4503-926B-1513A6798D6E}, owned by ",
        "(S-1-5-19)): another owner holds it"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qud::UniqueLocal descriptor;
    // The function allocates the descriptor and hands over its address; the holder object frees
    // it. A null last argument means that the size is not wanted.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, descriptor.put(),
                                                                     nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor.Get(), FALSE};
    // The object must exist under the exact global name before the host runs, and the handle keeps
    // it there for the length of the case. The lock is made signalled, that is free, so the host
    // is refused because of who made it and not because it is held.
    qud::UniqueHandle planted(c.area
                                        ? CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 4096, kArea)
                                        : CreateEventW(&sa, FALSE, TRUE, kLock));
    // The descriptor may go now, because the system has copied it into the new object.
    descriptor.Reset();
    // Giving an object another account's ownership takes a privilege. Without it the creation
    // fails and the test ends here, before a host could start normally and blur the result.
    ASSERT_TRUE(planted);
    const ToolRun r = Run({L"host", L"--seconds", L"1", L"--ignore-stdin"});
    for (const std::string& text : c.texts) EXPECT_RUN(r, 1, text);
    EXPECT_FALSE(Has(r.out, "host: holding")) << r.out;
    // Closes the last handle, at which Windows removes the named object. The next case can then
    // create its own under the same name, and the check after this line finds no area.
    planted.Reset();
    ExpectNoArea(folders_.Path());
  }
}

TEST_F(NoHost, HostStopsAtCtrlC) {
  const std::wstring output = folders_.Dir() / L"host.out";
  ToolProcess sender(L"tool_ctrl_c.exe", {output}, folders_.Path());
  // The sender's own waits add up to about 50 s at worst: 1000 polls of 20 ms, 20 s for the host
  // to end and 10 s after killing it. The limit of 60 s lies above that, so a stuck host is
  // reported by the sender's status. A status of 0 is the host's own, passed on.
  EXPECT_EQ(sender.Wait(60000), 0);
  std::string text;
  for (const uint8_t b : qudtest::ReadFileBytes(output)) text += static_cast<char>(b);
  EXPECT_TRUE(Has(text, "host: holding until Ctrl-C, or 60 s")) << text;
  EXPECT_TRUE(Has(text, "host: Ctrl-C: areas released")) << text;
  ExpectNoArea(folders_.Path());
}

TEST_F(NoHost, IdentityExplainsWhyNoIdentityIsAccepted) {
  // The host publishes what it is told, also an identity that readers must refuse. The 34 digits
  // in the second case make 17 bytes, which is too long, where the 16 bytes of kIdentity are
  // accepted. Status 0 means that there is no identity yet, and an unknown status word is handed
  // back as it is.
  const struct {
    std::vector<std::wstring> host;
    long status;
    const char* text;
  } cases[] = {
      {{L"--identity", L"01", L"--work-mode", L"7"},
       0,
       "accepted: work mode 7 (a user's values are served from the store)"},
      {{L"--identity", std::wstring(34, L'1')}, 1, "0xC1010007 ACL_E_ID_TOO_LONG"},
      {{L"--identity", L"01", L"--status", L"0"}, 1, "0xC1010000 ACL_E_NO_IDENTITY"},
      {{L"--identity", L"01", L"--status", L"2"}, 1, "status word 0x00000002 handed back unchanged"},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args{L"host", L"--identity-only"};
    args.insert(args.end(), c.host.begin(), c.host.end());
    ToolProcess host(L"quixud.exe", args, folders_.Path());
    ASSERT_TRUE(host.WaitForOutput("host: holding")) << host.Out() << host.Err();
    EXPECT_RUN(Run({L"identity"}), c.status, c.text);
    ExpectNoArea(folders_.Path());  // --identity-only: no policy area
    // Each case ends its host before the next begins, because a second one would be refused while
    // the identity area exists.
    host.CloseInput();
    EXPECT_EQ(host.Wait(20000), 0);
  }
}

TEST_F(NoHost, RecordListThroughIUData) {
  const std::wstring keyFile = folders_.Dir() / L"key.txt";
  // A key file may hold the key block as text. The line break at its end, which most editors add,
  // must not count as part of the key. It is the same key as kKeyHex, so records added by file can
  // be read with --key-hex and the reverse.
  const std::string hex = "000102030405060708090A0B0C0D0E0F1011121314151617\n";
  ASSERT_TRUE(qudtest::WriteFileBytes(keyFile, std::vector<uint8_t>(hex.begin(), hex.end())));
  const std::vector<std::wstring> byFile{L"--key-file", keyFile};
  // Takes the first list by value, so the arguments of the call are extended in a copy and byFile
  // can be used again.
  auto with = [](std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // No file exists before the first add. Reading fails then, whereas add creates the list.
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kKeyHex}), 1, "0xC2010004 UD_E_OPEN_FAILED");
  EXPECT_RUN(
      Run(with({L"records", L"add", kKeyId, L"--name", L"Printer", L"--value", L"on", L"--qualifier", L"q"},
               byFile)),
      0, "AddRecord: 0x00000000 success");
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"Usb", L"--value", L"off", L"--key-hex", kKeyHex}),
             0, "AddRecord: 0x00000000");
  const ToolRun list = Run(with({L"records", L"list", kKeyId}, byFile));
  EXPECT_RUN(list, 0,
             "2 record(s)\n  [0] name=\"Printer\" value=\"on\" qualifier=\"q\"\n"
             "  [1] name=\"Usb\" value=\"off\" qualifier=\"\"\n");
  EXPECT_FALSE(Has(list.out + list.err, "0102030405")) << "the key block is never printed";
  // Names and qualifiers of records are compared without regard to case, unlike the keys of the
  // user map.
  EXPECT_RUN(
      Run({L"records", L"get", kKeyId, L"--name", L"PRINTER", L"--qualifier", L"Q", L"--key-hex", kKeyHex}),
      0, "value=\"on\"");
  EXPECT_RUN(
      Run({L"records", L"update", kKeyId, L"--name", L"usb", L"--value", L"on", L"--key-hex", kKeyHex}), 0,
      "UpdateRecordValue: 0x00000000");
  // The wrong key gives an error of its own, which cannot be confused with a missing list or an
  // empty one.
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kOtherKeyHex}), 1,
             "0xC2010008 UD_E_NOT_THIS_KEY");
  const std::wstring image = folders_.Dir() / (std::wstring(L"records\\") + kKeyId + L".udr");
  ASSERT_TRUE(qudtest::FileExists(image));
  // Reads the file directly and not through the record folder. It must show the updated value
  // "on", which proves that the update reached the disk.
  EXPECT_RUN(Run({L"records", L"read-image", image, L"--key-hex", kKeyHex}), 0,
             "  [1] name=\"Usb\" value=\"on\" qualifier=\"\"\n");
  EXPECT_RUN(Run({L"records", L"del", kKeyId, L"--name", L"Nobody", L"--key-hex", kKeyHex}), 1,
             "0xC2010005 UD_E_NO_RECORD");
  EXPECT_RUN(
      Run({L"records", L"del", kKeyId, L"--name", L"Printer", L"--qualifier", L"q", L"--key-hex", kKeyHex}),
      0, "DelRecord: 0x00000000");
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kKeyHex}), 0, "1 record(s)\n  [0] name=\"Usb\"");
  // drop names the list and asks; anything but yes leaves it.
  const std::string file = qudtest::Narrow(folders_.Dir() / (std::wstring(L"records\\") + kKeyId + L".udr"));
  // No answer and the answer "n" have the same effect. The file is described before the question
  // is put, with the path and size that the user needs for the decision.
  for (const char* input : {"", "n\n"}) {
    const ToolRun kept = Run({L"records", L"drop", kKeyId}, input);
    EXPECT_RUN(kept, 1, "not removed: ");
    EXPECT_TRUE(Has(kept.out, "this removes the record list " + file + " (41344 bytes)")) << kept.out;
  }
  // The one remaining record is still readable with its key, so the two declined runs did no
  // damage.
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kKeyHex}), 0, "1 record(s)");
  const ToolRun dropped = Run({L"records", L"drop", kKeyId}, "y\n");
  EXPECT_RUN(dropped, 0, "DelRecordFile: 0x00000000");
  EXPECT_TRUE(Has(dropped.out, "removed the record list " + file)) << dropped.out;
  // --force skips the question and nothing else: a list that does not exist is still a failure.
  EXPECT_RUN(Run({L"records", L"drop", kKeyId, L"--force"}), 1, "0xC2010000 UD_E_NOT_FOUND");
  // Makes a new list so that the forced removal has something to remove; its JSON document must
  // then name the operation and the file.
  ASSERT_EQ(Run({L"records", L"add", kKeyId, L"--name", L"N", L"--value", L"V", L"--key-hex", kKeyHex}).status, 0);
  const nlohmann::json forced = nlohmann::json::parse(Run({L"records", L"drop", kKeyId, L"--force", L"--json"}).out);
  EXPECT_EQ(forced["ok"], true);
  EXPECT_EQ(forced["operation"], "DelRecordFile");
  EXPECT_EQ(forced["file"], file);
  EXPECT_FALSE(qudtest::FileExists(image));
}

TEST_F(NoHost, DemoWalksEveryStepAndExitsZero) {
  const ToolRun r = Run({L"demo"});
  EXPECT_RUN(r, 0, "demo: every step gave the expected result");
  // The closing line alone would not be enough, as a step could be marked as failed further up.
  // Both must agree.
  EXPECT_FALSE(Has(r.out, "[FAILED]")) << r.out;
  EXPECT_TRUE(Has(r.out, "GetValue(\"UserName\"")) << r.out;
  // The demo leaves no area behind.
  ExpectNoArea(folders_.Path());
}

using nlohmann::json;

// ---------------------------------------------------------------------------
// quixud.exe in a folder of its own, holding the release's modules but not
// those a case leaves out: the launcher looks for each module by name before
// the tool's commands run, and names the one that is missing.
const wchar_t* const kReleaseModules[] = {
    L"quixud.exe",      L"quixud-tool.dll",     L"QuixUserData.dll",    L"libstdc++-6.dll",
    L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll", L"Lodestore.dll",      L"Corekit.dll",
};

// One arrangement of the release folder with one command run in it. The name also becomes part of
// the test's name, for which GoogleTest accepts letters, digits and underscores.
struct LaunchCase {
  const char* name;
  std::vector<std::wstring> without;  // modules not copied
  std::vector<std::wstring> args;
  long status;
  std::vector<std::string> out;  // must appear on standard output
  std::vector<std::string> err;  // must appear on standard error
};

// Prints the name and not the whole struct when a case fails.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchWithout : public ::testing::TestWithParam<LaunchCase> {
 protected:
  PrivateFolders folders_;
  TempDir release_;
};

TEST_P(LaunchWithout, NamesTheMissingModuleOrRunsWithoutIt) {
  const LaunchCase& c = GetParam();
  for (const wchar_t* module : kReleaseModules) {
    // The comparison is between a wstring and a wide literal and therefore by content. A name in
    // "without" that is misspelt would match nothing, and its module would be copied.
    if (std::find(c.without.begin(), c.without.end(), module) != c.without.end()) continue;
    const std::wstring from = qudtest::BinDir() + L"\\" + module;
    // Copies from the folder with the built programs. A module that was not built stops the test
    // here with the system's error, instead of looking like one that was left out on purpose.
    ASSERT_TRUE(CopyFileW(from.c_str(), (release_ / module).c_str(), /*bFailIfExists=*/TRUE)) << GetLastError();
  }
  // The last argument starts the copy in the release folder. The program in the build folder would
  // find all modules beside it.
  const ToolRun r = RunQuixud(c.args, folders_.Path(), "", release_ / L"quixud.exe");
  EXPECT_EQ(r.status, c.status) << "out:\n" << r.out << "err:\n" << r.err;
  for (const std::string& text : c.out) EXPECT_TRUE(Has(r.out, text)) << "missing: " << text << "\n" << r.out;
  for (const std::string& text : c.err) EXPECT_TRUE(Has(r.err, text)) << "missing: " << text << "\n" << r.err;
  // Applies to failing commands. One that succeeds without the modules, such as codes, has no
  // reason to mention them; the version case lists them in its own expected texts.
  for (const std::wstring& module : c.without) {
    // Every module left out is named, on one stream or the other, when the
    // command needs it.
    if (c.status == 0) break;
    EXPECT_TRUE(Has(r.out + r.err, qudtest::Narrow(module))) << r.out << r.err;
  }
}

// Three groups of cases: doctor reports a missing module as a failed check on standard output,
// another command that needs it refuses to start on standard error, and version, codes and help
// run without the library and the agent's modules. The last case copies everything and shows that
// the arrangement itself works.
INSTANTIATE_TEST_SUITE_P(
    Release, LaunchWithout,
    ::testing::Values(
        LaunchCase{"doctor_without_both_agent_components",
                   {L"Lodestore.dll", L"Corekit.dll"},
                   {L"doctor"},
                   1,
                   {"fail  store library Lodestore.dll: not found beside quixud.exe",
                    "fail  base library Corekit.dll: not found beside quixud.exe",
                    "0x0000007E ERROR_MOD_NOT_FOUND", "must stand beside QuixUserData.dll",
                    "unpack the development zip", "doctor: 2 check(s) failed"},
                   {}},
        LaunchCase{"command_without_corekit",
                   {L"Corekit.dll"},
                   {L"area"},
                   1,
                   {},
                   {"quixud: cannot start: base library Corekit.dll not found beside quixud.exe"}},
        LaunchCase{"command_without_the_tools_commands",
                   {L"quixud-tool.dll"},
                   {L"codes", L"0x7E"},
                   1,
                   {},
                   {"the tool's commands quixud-tool.dll not found", "unpack the whole zip"}},
        LaunchCase{"doctor_without_the_run_time",
                   {L"libstdc++-6.dll"},
                   {L"doctor"},
                   1,
                   {"fail  run-time library libstdc++-6.dll: not found", "doctor: 1 check(s) failed"},
                   {}},
        // What needs neither the library nor the agent runs without them.
        LaunchCase{"version_without_the_library_and_the_agent",
                   {L"Lodestore.dll", L"Corekit.dll", L"QuixUserData.dll"},
                   {L"--version"},
                   0,
                   {"quixud 1.", "store library Lodestore.dll: not found", "base library Corekit.dll: not found",
                    "library QuixUserData.dll: not found"},
                   {}},
        LaunchCase{"codes_without_the_library_and_the_agent",
                   {L"Lodestore.dll", L"Corekit.dll", L"QuixUserData.dll"},
                   {L"codes", L"0xC31A0006"},
                   0,
                   {"0xC31A0006 MO_E_LOCK_TIMEOUT"},
                   {}},
        LaunchCase{"help_without_the_library_and_the_agent",
                   {L"Lodestore.dll", L"Corekit.dll", L"QuixUserData.dll"},
                   {L"help", L"records", L"add"},
                   0,
                   {"usage: quixud records add KEYID"},
                   {}},
        LaunchCase{"help_json_without_the_library_and_the_agent",
                   {L"Lodestore.dll", L"Corekit.dll", L"QuixUserData.dll"},
                   {L"help", L"json"},
                   0,
                   {"\"resultName\""},
                   {}},
        LaunchCase{"a_command_of_the_library_without_it_names_all_three",
                   {L"Lodestore.dll", L"Corekit.dll", L"QuixUserData.dll"},
                   {L"value", L"get", L"LastLogon"},
                   1,
                   {},
                   {"quixud: cannot start: store library Lodestore.dll not found",
                    "quixud: cannot start: library QuixUserData.dll not found"}},
        LaunchCase{"nothing_missing_runs_the_command",
                   {},
                   {L"codes", L"0x7E"},
                   0,
                   {"0x0000007E ERROR_MOD_NOT_FOUND: a DLL, or one that it imports, was not found"},
                   {}}),
    [](const ::testing::TestParamInfo<LaunchCase>& param) { return std::string(param.param.name); });

TEST(LaunchWithoutJson, DocumentsNameTheMissingModuleWithItsResult) {
  PrivateFolders folders;
  TempDir release;
  for (const wchar_t* module : kReleaseModules) {
    // The literal is wrapped in a wstring so that the text is compared and not the pointer.
    // Corekit.dll is the one module left out.
    if (std::wstring(module) == L"Corekit.dll") continue;
    const std::wstring from = qudtest::BinDir() + L"\\" + module;
    ASSERT_TRUE(CopyFileW(from.c_str(), (release / module).c_str(), TRUE));
  }
  const ToolRun doctor = RunQuixud({L"doctor", L"--json"}, folders.Path(), "", release / L"quixud.exe");
  EXPECT_EQ(doctor.status, 1);
  const json d = json::parse(doctor.out);
  EXPECT_EQ(d["command"], "doctor");
  EXPECT_EQ(d["ok"], false);
  EXPECT_EQ(d["failures"], 1);
  // 126 is 0x7E, the number that the text output of the same failure shows as 0x0000007E.
  EXPECT_EQ(d["result"], 126);
  EXPECT_EQ(d["resultName"], "ERROR_MOD_NOT_FOUND");
  // A single check is in the document: with a module missing, doctor reports that and does not go
  // on to the areas and folders, which it could not examine.
  ASSERT_EQ(d["checks"].size(), 1u);
  EXPECT_EQ(d["checks"][0]["level"], "fail");
  EXPECT_EQ(d["checks"][0]["subject"], "base library Corekit.dll");
  const ToolRun value = RunQuixud({L"value", L"get", L"X", L"--json"}, folders.Path(), "", release / L"quixud.exe");
  EXPECT_EQ(value.status, 1);
  const json v = json::parse(value.out);
  EXPECT_EQ(v["ok"], false);
  EXPECT_EQ(v["result"], 126);
  // A command other than doctor lists the missing modules by bare file name in "missing", a form
  // that a script can use without taking a message apart.
  EXPECT_EQ(v["missing"], json::array({"Corekit.dll"}));
}

// ---------------------------------------------------------------------------
// What would destroy data or mislead is refused or said.

TEST_F(NoHost, RecordsOfAListThisKeyCannotReadAreLeftAloneUnlessReplaced) {
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"Printer", L"--value", L"on", L"--key-hex", kKeyHex}),
             0, "AddRecord: 0x00000000");
  const std::wstring file = folders_.Dir() / (std::wstring(L"records\\") + kKeyId + L".udr");
  // The bytes of the file are kept as the reference. Comparing them after each refusal is stricter
  // than reading the records, since any rewriting of the file would show.
  const std::vector<uint8_t> before = qudtest::ReadFileBytes(file);
  ASSERT_FALSE(before.empty());
  const struct {
    std::vector<std::wstring> args;
    const char* words;
  } refused[] = {
      {{L"records", L"add", kKeyId, L"--name", L"Usb", L"--value", L"off", L"--key-hex", kOtherKeyHex},
       "AddRecord not called: the record list"},
      {{L"records", L"update", kKeyId, L"--name", L"Printer", L"--value", L"off", L"--key-hex", kOtherKeyHex},
       "UpdateRecordValue not called: the record list"},
      {{L"records", L"del", kKeyId, L"--name", L"Printer", L"--key-hex", kOtherKeyHex},
       "DelRecord not called: the record list"},
  };
  for (const auto& c : refused) {
    const ToolRun r = Run(c.args);
    // "not called" is part of the expected words: the tool finds out that the key does not fit
    // before it calls the library, so the function that would change the list is not entered.
    EXPECT_RUN(r, 1, c.words);
    EXPECT_TRUE(Has(r.err, "exists, but this key block cannot read it (0xC2010008 UD_E_NOT_THIS_KEY")) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing was changed")) << r.err;
    EXPECT_EQ(qudtest::ReadFileBytes(file), before) << "the list's file was touched";
  }
  // The way out through --replace is offered by add. It is checked for this command alone because
  // the refusals of update and del concern records that a fresh list would not have.
  EXPECT_TRUE(Has(Run(refused[0].args).err, "give --replace to start the list afresh")) << "add offers --replace";
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kKeyHex}), 0, "1 record(s)\n  [0] name=\"Printer\"");
  // --replace starts the list afresh under the other key, and says so.
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"Usb", L"--value", L"off", L"--replace", L"--key-hex",
                  kOtherKeyHex}),
             0, "its records are lost");
  // After the replacement the roles of the keys are exchanged: the other key reads the one new
  // record, and the key that made the first list is now the one that does not fit.
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kOtherKeyHex}), 0, "1 record(s)\n  [0] name=\"Usb\"");
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kKeyHex}), 1, "0xC2010008");
  // A list this key reads is appended to without --replace.
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"Net", L"--value", L"1", L"--key-hex", kOtherKeyHex}), 0,
             "AddRecord: 0x00000000");
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-hex", kOtherKeyHex}), 0, "2 record(s)");
}

TEST_F(NoHost, RefusedConfigurationWritesNameTheRuleAndWriteNothing) {
  // The file that a successful write of these keys would create. The fixture makes the folder but
  // not the file, so its absence after a refusal shows that nothing was written.
  const std::wstring config = folders_.Dir() / L"install\\Data\\GlobalConfig.sys";
  const struct {
    std::vector<std::wstring> args;
    const char* rule;
  } cases[] = {
      {{L"value", L"set", L"SelfProtection", L"0"}, "the protection switches are never written through the library"},
      {{L"value", L"set", L" runprocprotect ", L"0"}, "the protection switches are never written"},
      {{L"value", L"set", L"SelfProtection", L"0", L"--user", kGuid}, "the protection switches are never written"},
      {{L"value", L"set", L"[sect]", L"1"}, "a key may hold no '=' and may not begin with '[' or ';'"},
      {{L"value", L"set", L"a=b", L"1"}, "a key may hold no '='"},
      {{L"value", L"set", L";note", L"1", L"--number"}, "may not begin with '[' or ';'"},
      {{L"value", L"set", L"Key", L"one\ntwo"}, "a key or value may hold no control character"},
  };
  for (const auto& c : cases) {
    const ToolRun r = Run(c.args);
    EXPECT_RUN(r, 1, c.rule);
    EXPECT_TRUE(Has(r.err, "refused before anything was written")) << r.err;
    // "could not be written" is the wording for a disk that fails. A refusal is a rule and would
    // come out the same in any folder.
    EXPECT_FALSE(Has(r.err, "could not be written")) << r.err;
    EXPECT_FALSE(qudtest::FileExists(config)) << "a refused write created the file: " << r.err;
  }
  // The rules are the library's: a plain key with brackets inside is no refusal.
  EXPECT_RUN(Run({L"value", L"set", L"List[0]", L"1"}), 0, "SetValue(List[0]) returned 1");
  EXPECT_TRUE(qudtest::FileExists(config));
}

TEST_F(HostedArea, AnotherUsersMapIsNamedBothWhenPublishedAndWhenRead) {
  const wchar_t kOther[] = L"{11111111-2222-3333-4444-555555555555}";
  EXPECT_RUN(Run({L"user", L"set", kGuid, L"UserName=Ada", L"--new"}), 0, "UpdateUserInfo: 1");
  const ToolRun again = Run({L"user", L"set", kGuid, L"UserName=Ada King"});
  EXPECT_RUN(again, 0, "UpdateUserInfo: 1");
  // Publishing the same user again replaces the map by its own newer version, which needs no
  // notice.
  EXPECT_FALSE(Has(again.out, "republishes")) << "the same user's map is no takeover: " << again.out;
  const ToolRun other = Run({L"user", L"set", kOther, L"UserName=Bob", L"--new"});
  EXPECT_RUN(other, 0, "UpdateUserInfo: 1");
  // The notice goes to standard output of a command that succeeds. It names both users, the one
  // whose record is displaced and the new one.
  EXPECT_TRUE(Has(other.out, "the user map now holds the record of user {6F9619FF-8B86-D011-B42D-00C04FC964FF}: "
                             "this republishes it for {11111111-2222-3333-4444-555555555555}"))
      << other.out;
  const ToolRun read = Run({L"value", L"get", L"UserName", L"--user", kGuid});
  EXPECT_RUN(read, 1, "no value UserName for user {6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  // Explains the absence: the value exists in the store for this user, but in work mode 0 the map
  // is what answers, and it belongs to someone else.
  EXPECT_TRUE(Has(read.err, "the user map belongs to user {11111111-2222-3333-4444-555555555555}, not "
                            "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"))
      << read.err;
  const json doc = json::parse(Run({L"value", L"get", L"UserName", L"--user", kGuid, L"--json"}).out);
  EXPECT_EQ(doc["ok"], false);
  EXPECT_EQ(doc["result"], 1168) << "GetValue's last error for an absent value";
  EXPECT_EQ(doc["resultName"], "ERROR_NOT_FOUND");
  EXPECT_RUN(Run({L"value", L"get", L"UserName", L"--user", kOther}), 0, "UserName=Bob");
}

// "ok" matches the exit status of every document, and every failure's
// document carries its result and the result's name.
TEST_F(HostedArea, JsonOkMatchesTheExitStatusAndFailuresCarryTheirResult) {
  // The rows run in this order against the same host and share its state. The record list is
  // added, dropped, and then missing for the second drop, so moving these rows changes their
  // results. The result is a long long because codes such as 0xC31A0003 do not fit the signed
  // 32-bit long of Windows.
  const struct {
    std::vector<std::wstring> args;
    long status;
    long long result;  // of a failure
    const char* resultName;
  } cases[] = {
      {{L"doctor"}, 0, 0, ""},
      {{L"area"}, 0, 0, ""},
      {{L"codes", L"0xC31A0006"}, 0, 0, ""},
      {{L"codes", L"0xDEADBEEF"}, 1, 0xDEADBEEF, ""},
      {{L"records", L"list", kKeyId, L"--key-hex", kKeyHex}, 1, 0xC2010004, "UD_E_OPEN_FAILED"},
      {{L"value", L"get", L"NoSuchKey"}, 1, 1168, "ERROR_NOT_FOUND"},
      {{L"user", L"show", L"{11111111-2222-3333-4444-555555555555}"}, 1, 1168, "ERROR_NOT_FOUND"},
      {{L"policy", L"get", L"318", L"--status", L"1"}, 1, 0xC31A0005, "MO_E_NO_REGION"},
      // The commands that change something, and those that print listings.
      {{L"policy", L"set", L"318", L"A=1"}, 0, 0, ""},
      {{L"policy", L"set", L"318", L"a=1", L"b=2", L"c=3", L"d=4", L"e=5"}, 1, 0xC31A0003, "MO_E_TOO_MANY_ENTRIES"},
      {{L"user", L"set", kGuid, L"UserName=Ada", L"--new"}, 0, 0, ""},
      {{L"unlock"}, 0, 0, ""},
      {{L"records", L"add", kKeyId, L"--name", L"N", L"--value", L"V", L"--key-hex", kKeyHex}, 0, 0, ""},
      {{L"records", L"drop", kKeyId, L"--force"}, 0, 0, ""},
      {{L"records", L"drop", kKeyId, L"--force"}, 1, 0xC2010000, "UD_E_NOT_FOUND"},
      {{L"dump"}, 0, 0, ""},
      {{L"config", L"list"}, 0, 0, ""},
      {{L"records", L"ls"}, 0, 0, ""},
      {{L"version"}, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> args = c.args;
    args.push_back(L"--json");
    const ToolRun r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["ok"], c.status == 0) << r.out;
    // The remaining checks concern failures; a successful document need not carry an error or a
    // result name.
    if (c.status == 0) continue;
    EXPECT_TRUE(j["error"].is_string()) << r.out;
    EXPECT_EQ(j["result"], c.result) << r.out;
    EXPECT_EQ(j["resultName"], c.resultName) << r.out;
    // Room for "0x", eight digits and the closing zero, which is 11 characters. 1168 becomes
    // 0x00000490.
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08llX", c.result);
    if (j.contains("resultHex")) {
      EXPECT_EQ(j["resultHex"], hex) << r.out;
    }
  }
  const json doctor = json::parse(Run({L"doctor", L"--json"}).out);
  EXPECT_EQ(doctor["failures"], 0);
  // Starts as false, so the final check also fails when the doctor's list has no entry for the
  // area lock.
  bool lockFree = false;
  for (const json& check : doctor["checks"]) {
    EXPECT_NE(check["level"], "fail") << check;
    if (check["subject"].get<std::string>().rfind("area lock ", 0) == 0) lockFree = check["text"] == "free";
  }
  EXPECT_TRUE(lockFree) << doctor;
}

// In work mode 2 a user's values come from the store: whose the user map is
// plays no part, and the message does not blame it.
TEST_F(NoHost, TheMapsOwnerIsNotBlamedWhenTheStoreAnswers) {
  // Starts its own host because the fixture HostedArea is bound to work mode 0, where the map
  // answers and the remark about its owner would be right.
  ToolProcess host(L"quixud.exe", {L"host", L"--identity", kIdentity, L"--work-mode", L"2"}, folders_.Path());
  ASSERT_TRUE(host.WaitForOutput("host: holding until")) << host.Out() << host.Err();
  // Makes the map another user's on purpose. Without this the unwanted remark could not appear,
  // and its absence would mean nothing.
  EXPECT_RUN(Run({L"user", L"set", L"{11111111-2222-3333-4444-555555555555}", L"UserName=Bob", L"--new"}), 0,
             "UpdateUserInfo: 1");
  const ToolRun r = Run({L"value", L"get", L"NoSuchKey", L"--user", kGuid});
  EXPECT_RUN(r, 1, "no value NoSuchKey for user {6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_FALSE(Has(r.err, "belongs to user")) << r.err;
  host.CloseInput();
  EXPECT_EQ(host.Wait(20000), 0) << host.Out() << host.Err();
}

TEST_F(NoHost, ReadImageShowsTheImagesOwnIdentifierAndFoldersAreNoFiles) {
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"Printer", L"--value", L"on", L"--key-hex", kKeyHex}),
             0, "AddRecord: 0x00000000");
  const std::wstring image = folders_.Dir() / (std::wstring(L"records\\") + kKeyId + L".udr");
  // An identifier that differs from the one inside the image. The command must report the image's
  // own and mention the passed one separately, in the text as well as in the document.
  const wchar_t kPassed[] = L"00000000000000000000000000000001";
  const ToolRun r = Run({L"records", L"read-image", image, L"--key-id", kPassed, L"--key-hex", kKeyHex});
  EXPECT_RUN(r, 0, "key identifier 0F1E2D3C4B5A69788796A5B4C3D2E1F0): 1 record(s)");
  EXPECT_TRUE(Has(r.out, "identifier passed with the call (--key-id): 00000000000000000000000000000001")) << r.out;
  const json j = json::parse(Run({L"records", L"read-image", image, L"--key-id", kPassed, L"--key-hex", kKeyHex,
                                  L"--json"}).out);
  EXPECT_EQ(j["keyId"], "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  EXPECT_EQ(j["passedKeyId"], "00000000000000000000000000000001");

  const std::wstring folder = folders_.Dir() / L"records";
  // The same mistake with two statuses: as a key file, the folder is an argument that cannot be
  // used, which is bad usage; as the image to read, it is an operation that failed.
  const struct {
    std::vector<std::wstring> args;
    long status;  // a key file that is none is bad usage, as one of the wrong size is
  } cases[] = {{{L"records", L"list", kKeyId, L"--key-file", folder}, 2},
               {{L"records", L"read-image", folder, L"--key-hex", kKeyHex}, 1}};
  for (const auto& c : cases) {
    const ToolRun f = Run(c.args);
    EXPECT_RUN(f, c.status, "it is a folder, not a file (0x0000010B ERROR_DIRECTORY)");
    // Opening a folder as if it were a file gives "access denied" in Windows, which would send the
    // user looking for permissions. The tool must name the real reason.
    EXPECT_FALSE(Has(f.err, "ACCESS_DENIED")) << f.err;
  }
  const std::wstring shortKey = folders_.Dir() / L"short.bin";
  // Three bytes are neither a key block nor the text of one, so the file is refused as an argument
  // before any list is opened.
  ASSERT_TRUE(qudtest::WriteFileBytes(shortKey, {1, 2, 3}));
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-file", shortKey}), 2, "--key-file: ");
  EXPECT_RUN(Run({L"records", L"list", kKeyId, L"--key-file", folders_.Dir() / L"no-such.bin"}), 2,
             "--key-file: cannot read the key file ");
}

TEST_F(NoHost, AMissingRecordFolderIsNamed) {
  // Overrides the fixture's setting of the same variable for this test. The folder is not created,
  // and the message must say that the user has to do it.
  const ScopedEnv gone(L"QUIX_RECORD_DIR", folders_.Dir() / L"no-such-folder");
  const ToolRun r = Run({L"records", L"add", kKeyId, L"--name", L"a", L"--value", L"b", L"--key-hex", kKeyHex});
  EXPECT_RUN(r, 1, "0xC2010004 UD_E_OPEN_FAILED");
  EXPECT_TRUE(Has(r.err, "no-such-folder does not exist; the library never creates it: create it")) << r.err;
  // A file where the folder should be is named as a file.
  const std::wstring file = folders_.Dir() / L"a-file";
  ASSERT_TRUE(qudtest::WriteFileBytes(file, {'x'}));
  // A second override on top of the first. The two objects are destroyed in reverse order, so the
  // settings are undone from the inside out.
  const ScopedEnv isFile(L"QUIX_RECORD_DIR", file);
  EXPECT_RUN(Run({L"records", L"add", kKeyId, L"--name", L"a", L"--value", L"b", L"--key-hex", kKeyHex}), 1,
             "a-file is a file, not a folder");
  // The listing command reports the same obstacle with status 0: it describes what it finds, while
  // add had a record to store and could not.
  EXPECT_RUN(Run({L"records", L"ls"}), 0, "a-file is a file, not a folder");
}

}  // namespace
