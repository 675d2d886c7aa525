/*
 * Tests how the client picks a login server: four sets of host slots, one for each pairing of
 * mobile or WiFi with binary or HTTP, are filled from a saved file or else from built-in tables.
 * The tests on a single set cover filling, walking through the slots and rewriting them with
 * addresses the server hands out. The tests on the whole list cover which set answers for the
 * present network and kind, and a host that overrides them. Scripted draws and loopback tables
 * make each expected host predictable, and python reads the saved files back as an outside check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "login/net/RemortServerList.h"
#include "platform/Plist.h"
#include "support/FixedPlatform.h"
#include "support/NetFixtures.h"
#include "testsupport/TempDir.h"

namespace login {
namespace {

using testing::FixedPlatformInfo;
using testing::loopbackTables;
using testing::ScriptedRandom;
using testsupport::runPython;
using testsupport::TempDir;
using Dict = std::map<std::string, std::string>;

// These two carriers have addresses of their own in the loopback tables; other names, or no
// carrier, lead to the default addresses.
const std::string kUnicom = "中国联通";
const std::string kMobile = "中国移动";

// An absent host becomes the empty string, so the tables below can write "" for none.
std::string hostOf(const std::optional<HostEntry>& host) {
    return host ? host->acHostName : "";
}

void writeSetFile(const std::filesystem::path& path, const Dict& dict) {
    platform::PlistDict plist;
    for (const auto& [key, value] : dict) {
        plist.emplace(key, value);
    }
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on, though it is
    // marked as failed.
    ASSERT_TRUE(platform::writePlist(path, platform::PlistValue(std::move(plist)), 0600).ok());
}

// The set file as python3's plistlib reads it: "key=value" lines in key order.
std::string readSetFile(const TempDir& dir, const std::filesystem::path& path) {
    // The script joins keys and values as strings, so a port saved as a number would make python
    // fail and the comparison with it. The print adds the newline that ends each expected text.
    const auto out = runPython(dir.path(),
                               "import plistlib, sys\n"
                               "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                               "print(';'.join(k + '=' + d[k] for k in sorted(d)))\n",
                               {path.string()});
    return out ? *out : "<python failed>";
}

// The order of the members matters: folder is built from dir. A list made here goes on reading
// info, which is how tests change the network under a living list, so the rig has to outlive its
// lists.
struct ListRig {
    TempDir dir;
    FixedPlatformInfo info;
    ScriptedRandom random;
    std::filesystem::path folder = dir.path() / "Library" / "PfloginConf";

    std::unique_ptr<RemortServerList> make() {
        return std::make_unique<RemortServerList>(info, folder, random, loopbackTables());
    }
};

struct CarrierRow {
    const char* name;
    std::optional<std::string> carrier;
    int set;                         // 0 3G, 1 WiFi, 2 3G HTTP, 3 WiFi HTTP
    std::uint32_t r;                 // the set's start draw
    std::uint32_t d;                 // the set's domain draw
    std::vector<std::string> slots;  // 0 to 4
};

TEST(ServerList, FirstStartFillsEachSetFromTheTableItsNetworkAndCarrierChoose) {
    // Slots 0 and 1 take the addresses at the start draw and the one after it, slots 2 and 3 the
    // two domain names, and slot 4 the next address, counting round the table. With three
    // addresses and a start of 2 the order is 2, 0, 1, so .32, .30 and .31. With two addresses
    // slot 4 repeats slot 0. A domain draw of 1 swaps the names.
    const std::vector<CarrierRow> rows = {
        {"wifi binary ignores the carrier",
         kUnicom,
         1,
         1,
         0,
         {"127.0.1.11", "127.0.1.10", "d1a.login.test", "d1b.login.test", "127.0.1.11"}},
        {"mobile binary on 中国联通 takes three addresses",
         kUnicom,
         0,
         0,
         1,
         {"127.0.1.30", "127.0.1.31", "d1b.login.test", "d1a.login.test", "127.0.1.32"}},
        {"three addresses from a later start",
         kUnicom,
         0,
         2,
         0,
         {"127.0.1.32", "127.0.1.30", "d1a.login.test", "d1b.login.test", "127.0.1.31"}},
        {"mobile HTTP on 中国联通 has two",
         kUnicom,
         2,
         0,
         0,
         {"127.0.2.30", "127.0.2.31", "d2a.login.test", "d2b.login.test", "127.0.2.30"}},
        {"mobile on 中国移动",
         kMobile,
         0,
         1,
         0,
         {"127.0.1.21", "127.0.1.20", "d1a.login.test", "d1b.login.test", "127.0.1.21"}},
        {"mobile on 中国电信 takes the default",
         "中国电信",
         0,
         0,
         0,
         {"127.0.1.10", "127.0.1.11", "d1a.login.test", "d1b.login.test", "127.0.1.10"}},
        {"mobile on Unknown",
         "Unknown",
         2,
         0,
         0,
         {"127.0.2.10", "127.0.2.11", "d2a.login.test", "d2b.login.test", "127.0.2.10"}},
        {"mobile without a carrier",
         std::nullopt,
         0,
         0,
         0,
         {"127.0.1.10", "127.0.1.11", "d1a.login.test", "d1b.login.test", "127.0.1.10"}},
        {"wifi HTTP",
         kMobile,
         3,
         1,
         1,
         {"127.0.2.11", "127.0.2.10", "d2b.login.test", "d2a.login.test", "127.0.2.11"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListRig rig;
        rig.info.carrier = row.carrier;
        // Sets are made 3G, WiFi, 3G HTTP, WiFi HTTP; each draws its start, then its domain order.
        rig.random.values = {0, 0, 0, 0, 0, 0, 0, 0};
        // Set 2, for example, reads its draws from positions 4 and 5. The other positions stay 0,
        // so a set that drew out of turn would show up as a wrong slot.
        rig.random.values[2 * row.set] = row.r;
        rig.random.values[2 * row.set + 1] = row.d;
        auto list = rig.make();
        // The order here has to match the set numbers 0 to 3 used in the rows.
        TryServerSet* sets[] = {&list->stServerSetFor3G(), &list->stServerSetForWifi(),
                                &list->stServerSetFor3GHttp(), &list->stServerSetForWifiHttp()};
        const auto& slots = sets[row.set]->astHostList();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            EXPECT_EQ(slots[i].acHostName, row.slots[i]) << "slot " << i;
            EXPECT_EQ(slots[i].wTimeout, 20);
        }
        // Sets 0 and 1 are the binary kind on port 443, sets 2 and 3 the HTTP kind on port 80.
        EXPECT_EQ(slots[0].wPort, row.set < 2 ? 443 : 80);
        // Nothing is written before the server hands out an address.
        EXPECT_TRUE(std::filesystem::is_empty(rig.folder));
    }
}

struct WalkRow {
    const char* name;
    Dict file;
    // 'g' getRemortHost, 'n' getNextRemortHost; the host each gives ("" for none).
    std::vector<std::pair<char, std::string>> steps;
};

TEST(ServerList, WalkThroughTheSlotsOfASetFilledFromItsFile) {
    // One byte more than the 31 a slot accepts.
    const std::string longHost(32, 'h');
    // 'g' answers the current slot and stays there, while 'n' moves to the next filled one; both
    // pass over empty slots. In the first row slots 1 and 4 are empty: the walk goes 0, 2, 3 and
    // then finds nothing, and the position stays at 3, as the last 'g' shows. Only a walk standing
    // on slot 4 goes back to the beginning. Domain names come from the tables even when a file
    // exists, but missing addresses are not filled in from them.
    const std::vector<WalkRow> rows = {
        {"only IP1: the same host until moved, no wrap from slot 3",
         {{"IP1", "127.0.9.1"}, {"PORT1", "8001"}},
         {{'g', "127.0.9.1"},
          {'g', "127.0.9.1"},
          {'n', "d1a.login.test"},
          {'n', "d1b.login.test"},
          {'n', ""},
          {'g', "d1b.login.test"}}},
        {"all slots: from slot 4 the walk starts again",
         {{"IP1", "127.0.9.1"},
          {"PORT1", "8001"},
          {"IP2", "127.0.9.2"},
          {"PORT2", "8002"},
          {"DEFAULT_IP", "127.0.9.3"},
          {"DEFAULT_PORT", "8003"}},
         {{'n', "127.0.9.2"},
          {'n', "d1a.login.test"},
          {'n', "d1b.login.test"},
          {'n', "127.0.9.3"},
          {'n', "127.0.9.1"},
          {'g', "127.0.9.1"}}},
        {"a host over 31 bytes and a bad port leave their slots empty",
         {{"IP1", longHost}, {"PORT1", "8001"}, {"IP2", "127.0.9.2"}, {"PORT2", "80x"}},
         {{'g', "d1a.login.test"}, {'n', "d1b.login.test"}, {'n', ""}}},
        {"keys without their port count as missing",
         {{"IP1", "127.0.9.1"}, {"DEFAULT_IP", "127.0.9.3"}, {"DEFAULT_PORT", "8003"}},
         {{'g', "d1a.login.test"}, {'n', "d1b.login.test"}, {'n', "127.0.9.3"}, {'n', "d1a.login.test"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The file has to be there before the set is made, since it is read at that point.
        writeSetFile(dir.path() / "ServerSetForWifi", row.file);
        ScriptedRandom random;
        // The random source has no script here, and the rows rely on the domain names then coming
        // in table order.
        auto set = TryServerSet::initIPListWithFileName(dir.path(), "ServerSetForWifi", NETWORK_TYPE_BIN,
                                                        kHostTypeWifi, kUnicom, loopbackTables(), random);
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const auto& [op, expected] = row.steps[i];
            const auto host = op == 'g' ? set->getRemortHost() : set->getNextRemortHost();
            EXPECT_EQ(hostOf(host), expected) << "step " << i;
            if (host) {
                // The file has no key for a time-out, so hosts read from it get the same 20 as
                // those from the tables.
                EXPECT_EQ(host->wTimeout, 20);
            }
        }
    }
}

TEST(ServerList, AnUnreadableFileLeavesOnlyTheDomainNames) {
    TempDir dir;
    {
        // The file is closed before the set reads it, so the text is no longer sitting in the
        // stream's buffer.
        std::FILE* file = std::fopen((dir.path() / "ServerSetFor3G").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a property list", file);
        std::fclose(file);
    }
    ScriptedRandom random;
    auto set = TryServerSet::initIPListWithFileName(dir.path(), "ServerSetFor3G", NETWORK_TYPE_BIN,
                                                    kHostTypeMobile, kUnicom, loopbackTables(), random);
    EXPECT_EQ(hostOf(set->getRemortHost()), "d1a.login.test");
    EXPECT_TRUE(set->astHostList()[0].empty());
    EXPECT_TRUE(set->astHostList()[4].empty());
}

// One call of setNowIp with the state it starts from, and the slots and file it should leave
// behind.
struct NowIpRow {
    const char* name;
    std::optional<Dict> file;  // none: first start from the tables
    std::optional<std::string> host;
    std::uint16_t port;
    std::optional<std::string> next;
    std::uint16_t nextPort;
    bool result;
    std::string written;             // the file as python reads it, "" when none was written
    std::vector<std::string> slots;  // 0, 1, 4 afterwards
};

TEST(ServerList, ServerGivenAddressesRewriteSlotsAndFile) {
    const Dict twoSlots = {{"IP1", "127.0.9.1"}, {"PORT1", "8001"},           {"IP2", "127.0.9.2"},
                           {"PORT2", "8002"},    {"DEFAULT_IP", "127.0.9.3"}, {"DEFAULT_PORT", "8003"}};
    const Dict noSlot1 = {
        {"IP1", "127.0.9.1"}, {"PORT1", "8001"}, {"DEFAULT_IP", "127.0.9.3"}, {"DEFAULT_PORT", "8003"}};
    // With a usable next host, slot 0 takes that host and slot 1 the host in use. Without one,
    // slot 0 takes the host in use and slot 1 stays as it was. If both are the same, slot 1 is
    // emptied so that no host is listed twice. In each case slot 4 inherits the former slot 1, or
    // keeps its own host if slot 1 was empty. An unusable host in use, unlike an unusable next
    // host, refuses the whole call.
    const std::vector<NowIpRow> rows = {
        {"next host on a first start: old slot 1 becomes the default",
         std::nullopt,
         "127.0.5.1",
         1001,
         "127.0.5.2",
         1002,
         true,
         "DEFAULT_IP=127.0.1.11;DEFAULT_PORT=443;IP1=127.0.5.2;IP2=127.0.5.1;PORT1=1002;PORT2=1001\n",
         {"127.0.5.2", "127.0.5.1", "127.0.1.11"}},
        {"no next host: slot 0 takes the host in use",
         twoSlots,
         "127.0.5.1",
         1001,
         std::nullopt,
         0,
         true,
         "DEFAULT_IP=127.0.9.2;DEFAULT_PORT=8002;IP1=127.0.5.1;IP2=127.0.9.2;PORT1=1001;PORT2=8002\n",
         {"127.0.5.1", "127.0.9.2", "127.0.9.2"}},
        {"next host equal to the host in use empties slot 1",
         twoSlots,
         "127.0.5.1",
         1001,
         "127.0.5.1",
         1001,
         true,
         "DEFAULT_IP=127.0.9.2;DEFAULT_PORT=8002;IP1=127.0.5.1;PORT1=1001\n",
         {"127.0.5.1", "", "127.0.9.2"}},
        {"empty slot 1 keeps the former default",
         noSlot1,
         "127.0.5.1",
         1001,
         "127.0.5.2",
         1002,
         true,
         "DEFAULT_IP=127.0.9.3;DEFAULT_PORT=8003;IP1=127.0.5.2;IP2=127.0.5.1;PORT1=1002;PORT2=1001\n",
         {"127.0.5.2", "127.0.5.1", "127.0.9.3"}},
        {"a next host over 31 bytes counts as none",
         noSlot1,
         "127.0.5.1",
         1001,
         std::string(32, 'n'),
         1002,
         true,
         "DEFAULT_IP=127.0.9.3;DEFAULT_PORT=8003;IP1=127.0.5.1;PORT1=1001\n",
         {"127.0.5.1", "", "127.0.9.3"}},
        {"no host",
         twoSlots,
         std::nullopt,
         1001,
         "127.0.5.2",
         1002,
         false,
         "",
         {"127.0.9.1", "127.0.9.2", "127.0.9.3"}},
        {"port 0",
         twoSlots,
         "127.0.5.1",
         0,
         "127.0.5.2",
         1002,
         false,
         "",
         {"127.0.9.1", "127.0.9.2", "127.0.9.3"}},
        {"host over 31 bytes",
         twoSlots,
         std::string(32, 'h'),
         1001,
         std::nullopt,
         0,
         false,
         "",
         {"127.0.9.1", "127.0.9.2", "127.0.9.3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto path = dir.path() / "ServerSetForWifi";
        if (row.file) {
            writeSetFile(path, *row.file);
        }
        // Kept so that a refused call can be shown to leave the file as it was.
        const auto before = std::filesystem::exists(path) ? readSetFile(dir, path) : "";
        ScriptedRandom random;
        auto set =
            TryServerSet::initIPListWithFileName(dir.path(), "ServerSetForWifi", NETWORK_TYPE_BIN,
                                                 kHostTypeWifi, std::nullopt, loopbackTables(), random);
        // Moves the set off slot 0, so that the index of 0 checked below proves that a successful
        // call starts the walk again.
        ASSERT_TRUE(set->getNextRemortHost().has_value());
        EXPECT_EQ(set->setNowIp(row.host, row.port, row.next, row.nextPort), row.result);
        EXPECT_EQ(set->astHostList()[0].acHostName, row.slots[0]);
        EXPECT_EQ(set->astHostList()[1].acHostName, row.slots[1]);
        EXPECT_EQ(set->astHostList()[4].acHostName, row.slots[2]);
        if (row.result) {
            // Empty slots leave their keys out altogether, and the domain names are never saved.
            EXPECT_EQ(readSetFile(dir, path), row.written);
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_EQ(set->wNextHostIndex(), 0);
            EXPECT_EQ(set->astHostList()[0].wTimeout, 20);
        } else {
            // A refused call neither changes an existing file nor creates one.
            EXPECT_EQ(std::filesystem::exists(path) ? readSetFile(dir, path) : "", before);
        }
    }
}

TEST(ServerList, ChoosesTheSetOfTheNetworkAndKindAndRetriesWithinIt) {
    ListRig rig;
    // In these tests network 2 is WiFi, 1 is mobile and 0 is none.
    rig.info.network = 2;
    auto list = rig.make();
    EXPECT_EQ(hostOf(list->getRemortHost()), "127.0.1.10");
    EXPECT_EQ(list->wHostType(), kHostTypeWifi);
    // A retry on the same network walks on.
    EXPECT_EQ(hostOf(list->getNextRemortHost()), "127.0.1.11");
    // The kind switches to HTTP: the WiFi HTTP set answers.
    EXPECT_TRUE(list->switchNetworkType());
    EXPECT_EQ(list->wNetworkType(), NETWORK_TYPE_HTTP);
    // The network is the same as before, so this counts as a retry and the fresh HTTP set moves
    // from slot 0 to slot 1 before it answers.
    EXPECT_EQ(hostOf(list->getNextRemortHost()), "127.0.2.11");
    // The network changed: the retry starts where the mobile set stands, then walks on.
    rig.info.network = 1;
    // Kept from before the override is set, so that its time-out of 20 can be compared with the 7
    // given afterwards.
    const auto changed = list->getNextRemortHost();
    EXPECT_EQ(hostOf(changed), "127.0.2.10");
    EXPECT_EQ(list->wHostType(), kHostTypeMobile);
    EXPECT_EQ(hostOf(list->getNextRemortHost()), "127.0.2.11");
    // The override replaces every host's time-out.
    EXPECT_EQ(changed->wTimeout, 20);
    list->setHostTimeout(7);
    EXPECT_EQ(list->getRemortHost()->wTimeout, 7);
    // No network: no host.
    rig.info.network = 0;
    // The network is looked up on each call, so hosts handed out earlier do not keep the list
    // answering.
    EXPECT_FALSE(list->getRemortHost().has_value());
    EXPECT_FALSE(list->getNextRemortHost().has_value());
}

TEST(ServerList, ServerGivenAddressesGoToTheSetOfTheLastHostsNetwork) {
    ListRig rig;
    auto list = rig.make();
    // No host taken yet: nothing to update.
    EXPECT_TRUE(list->setNowIp("127.0.5.1", 1001, std::nullopt, 0));
    EXPECT_TRUE(std::filesystem::is_empty(rig.folder));

    rig.info.network = 1;
    // Handing out a host is what fixes the network that the addresses given next belong to.
    ASSERT_TRUE(list->getRemortHost().has_value());
    ASSERT_TRUE(list->getNextRemortHost().has_value());
    EXPECT_TRUE(list->setNowIp("127.0.5.1", 1001, std::nullopt, 0));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "ServerSetFor3G"));
    // The mode names the kind: HTTP.
    EXPECT_TRUE(list->setNextIP("127.0.5.2", 1002, std::nullopt, 0, 1));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "ServerSetFor3GHttp"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "ServerSetForWifi"));
    EXPECT_EQ(readSetFile(rig.dir, rig.folder / "ServerSetFor3GHttp"),
              "DEFAULT_IP=127.0.2.11;DEFAULT_PORT=80;IP1=127.0.5.2;PORT1=1002\n");

    // A later start reads the file instead of the tables.
    auto again = rig.make();
    rig.info.network = 1;
    EXPECT_EQ(hostOf(again->getRemortHost()), "127.0.5.1");
    // The folder is open to its owner alone, mode 0700.
    EXPECT_EQ(std::filesystem::status(rig.folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(ServerList, AnImposedHostReplacesTheSets) {
    ListRig rig;
    auto list = rig.make();
    // A host that is too long or absent is refused, and the type stays as it was, so a failed call
    // does not impose anything.
    EXPECT_FALSE(list->setHostType(kHostTypeImposed, std::string(32, 'h'), 9000));
    EXPECT_FALSE(list->setHostType(kHostTypeImposed, std::nullopt, 9000));
    EXPECT_EQ(list->wHostType(), kHostTypeNone);
    EXPECT_EQ(list->stDefaultHost().acHostName, "127.0.0.99");

    EXPECT_TRUE(list->setHostType(kHostTypeImposed, "127.0.0.7", 9000));
    const auto host = list->getRemortHost();
    ASSERT_TRUE(host.has_value());
    // An imposed host starts with a time-out of 5, not the 20 of the sets; setHostTimeout
    // overrides it just the same.
    EXPECT_EQ(*host, (HostEntry{"127.0.0.7", 9000, 5}));
    // There is only one host to offer, so a retry gets the same one again.
    EXPECT_EQ(*list->getNextRemortHost(), *host);
    EXPECT_EQ(list->wHostType(), kHostTypeImposed);
    list->setHostTimeout(30);
    EXPECT_EQ(list->getRemortHost()->wTimeout, 30);

    // Server-given addresses change nothing while the host is imposed.
    EXPECT_TRUE(list->setNextIP("127.0.5.1", 1001, "127.0.5.2", 1002, 0));
    EXPECT_TRUE(list->setNowIp("127.0.5.1", 1001, "127.0.5.2", 1002));
    EXPECT_TRUE(std::filesystem::is_empty(rig.folder));
}

TEST(ServerList, AFolderOfAnotherKindIsNeitherReadNorWritten) {
    TempDir dir;
    const auto folder = dir.path() / "PfloginConf";
    std::filesystem::create_directories(dir.path() / "elsewhere");
    writeSetFile(dir.path() / "elsewhere" / "ServerSetForWifi", {{"IP1", "127.0.9.1"}, {"PORT1", "8001"}});
    // The settings folder is a symbolic link to a real directory that holds a valid set file, so
    // only the check on the folder itself can keep that file from being used.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", folder);
    FixedPlatformInfo info;
    ScriptedRandom random;
    RemortServerList list(info, folder, random, loopbackTables());
    EXPECT_EQ(hostOf(list.getRemortHost()), "127.0.1.10");
    EXPECT_TRUE(list.setNowIp("127.0.5.1", 1001, std::nullopt, 0));
    // Read through the real directory: the call above answered true, but the file behind the link
    // is unchanged.
    EXPECT_EQ(readSetFile(dir, dir.path() / "elsewhere" / "ServerSetForWifi"), "IP1=127.0.9.1;PORT1=8001\n");
}

}  // namespace
}  // namespace login
