// A standard WBEM client (wbemcli) against the running server: every served
// operation on the default scenario, with and without credentials.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

#include <regex>

using namespace servertest;

namespace {

// A regular expression in which "..." stands for any text, line ends included.
std::regex pattern(const char *text) {
    return std::regex(std::regex_replace(std::string(text), std::regex(R"(\.\.\.)"), R"([\s\S]*)"));
}

bool haveWbemcli() { return runProgram({"sh", "-c", "command -v wbemcli"}).status == 0; }

const char *kPool0 = R"(:Tovra_StoragePool.InstanceID="Raid Set # 000")";

struct Case {
    const char *name;
    std::vector<std::string> args;  // wbemcli arguments; "@" becomes the server URL + "/tovra/cimv2", "@@" + "/test/cimv2"
    const char *user;               // "name" (password "secret"), "name:password", or nullptr: none
    int status;                     // wbemcli's exit status: 0, or 16 for a failure
    const char *expect;             // regular expression the output must contain
    const char *reject = nullptr;   // regular expression it must not contain
};

void runCases(const ServerProcess &server, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"wbemcli"};
        for (std::string a : c.args) {
            if (auto at = a.find('@'); at != std::string::npos && at + 1 < a.size() && a[at + 1] == '@') {
                a.replace(at, 2, server.url("admin", "secret") + "/test/cimv2");
            } else if (at != std::string::npos) {
                std::string user = c.user != nullptr ? c.user : "", password = "secret";
                if (auto colon = user.find(':'); colon != std::string::npos)
                    password = user.substr(colon + 1), user.resize(colon);
                a.replace(at, 1, server.url(user, password) + "/tovra/cimv2");
            }
            argv.push_back(a);
        }
        Run r = runProgram(argv);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(std::regex_search(r.output, pattern(c.expect))) << r.output;
        if (c.reject != nullptr) {
            EXPECT_FALSE(std::regex_search(r.output, pattern(c.reject))) << r.output;
        }
    }
}

const std::string pool0 = std::string("@") + kPool0;

}  // namespace

TEST(Wbemcli, OperationsWithCredentials) {
    if (!haveWbemcli()) GTEST_SKIP() << "wbemcli is not installed";
    ServerProcess server({"--users", usersFile()});
    const std::string sysPath =
        R"(@:Tovra_RAIDControllerSystem.CreationClassName="Tovra_RAIDControllerSystem",Name="TV12A0005531")";
    std::vector<Case> cases = {
        {"ecn", {"ecn", "@"}, "admin", 0, "tovra/cimv2:Tovra_StoragePool\n"},
        {"ecn below a class", {"ecn", "@:CIM_StoragePool"}, "admin", 0, "tovra/cimv2:Tovra_StoragePool\n", "Tovra_DiskDrive"},
        {"ec", {"ec", "@:CIM_StoragePool"}, "admin", 0, "Tovra_StoragePool .*RaidSetNumber="},
        {"gc", {"gc", "@:Tovra_StorageVolume"}, "admin", 0, "Tovra_StorageVolume .*DeviceID="},
        {"ein", {"ein", "@:Tovra_StoragePool"}, "admin", 0,
         R"(Tovra_StoragePool.InstanceID="Raid Set # 000"\n.*Tovra_StoragePool.InstanceID="Raid Set # 001")"},
        {"ei", {"ei", "-nl", "@:Tovra_StorageVolume"}, "admin", 0,
         R"(DeviceID="Volume Set # 002"...-ElementName="Volume Set # 002")"},
        {"ei of a superclass", {"ein", "@:CIM_StorageVolume"}, "admin", 0, R"(Tovra_StorageVolume\..*DeviceID="Volume Set # 000")"},
        {"gi", {"gi", pool0}, "admin", 0, R"(MemberDisks=4,RAIDState="Normal",RaidSetNumber=0)"},
        {"gi with a property list", {"gi", pool0, "MemberDisks,RAIDState"}, "admin", 0,
         R"(InstanceID="Raid Set # 000",MemberDisks=4,RAIDState="Normal"\n)"},
        {"gi of the controller", {"gi", sysPath}, "admin", 0, R"(SerialNumber="TV12A0005531")"},
        {"ain", {"ain", pool0}, "admin", 0,
         R"(Tovra_StorageVolume\..*DeviceID="Volume Set # 000"...Tovra_DiskExtent\..*DeviceID="Z1Z0A1B2"...Tovra_RAIDControllerSystem\.)",
         R"(Volume Set # 002)"},
        {"ai", {"ai", "-ac", "CIM_AllocatedFromStoragePool", pool0}, "admin", 0,
         R"(DeviceID="Volume Set # 001"...RAIDLevel=6)", "Tovra_DiskExtent"},
        {"rin", {"rin", pool0}, "admin", 0,
         R"(Tovra_AllocatedFromStoragePool\.Antecedent=...Tovra_ConcreteComponent\.GroupComponent=...Tovra_HostedStoragePool\.)"},
        {"ri", {"ri", "-arc", "CIM_AllocatedFromStoragePool", pool0}, "admin", 0,
         R"(Tovra_AllocatedFromStoragePool\.Antecedent=...DeviceID="Volume Set # 001"...SpaceConsumed=)",
         "Tovra_ConcreteComponent"},
        {"cm", {"cm", "@:Tovra_StoragePool", "TimeCalibration"}, "admin", 0, "Tovra_StoragePool TimeCalibration: OK"},
        {"cm on an instance", {"cm", pool0, "TimeCalibration"}, "admin", 0, "TimeCalibration: OK"},
        {"cm refused to a reader", {"cm", "@:Tovra_StoragePool", "TimeCalibration"}, "reader", 16,
         R"(\(1\) CIM_ERR_FAILED: TovraStoragePoolProviderInvokeMethod: Caller does not have rw privileges to invoke methods\.)"},
        {"cm of an undeclared method", {"cm", "@:Tovra_StoragePool", "Frobnicate"}, "admin", 16,
         R"(\(17\) CIM_ERR_METHOD_NOT_FOUND)"},
        {"unknown class", {"ein", "@:Tovra_NoSuchClass"}, "admin", 16, R"(\(5\) CIM_ERR_INVALID_CLASS)"},
        {"gi of a missing instance", {"gi", R"(@:Tovra_StoragePool.InstanceID="Raid Set # 007")"}, "admin", 16,
         R"(\(6\) CIM_ERR_NOT_FOUND)"},
        {"unknown namespace", {"ein", "http://admin:secret@127.0.0.1:PORT/no/such:Tovra_StoragePool"}, "admin", 16,
         "CIM_ERR_INVALID_NAMESPACE|Http Exception"},
        {"malformed path: key without value", {"gi", "@:Tovra_StoragePool.InstanceID"}, "admin", 16,
         "Invalid name-value pair"},
        {"malformed path: key of another class", {"gi", R"(@:Tovra_StoragePool.Bogus="x")"}, "admin", 16,
         R"(\((4|6|12)\) CIM_ERR_)"},
        {"malformed path: key of the wrong type", {"gi", R"(@:Tovra_DiskDriveSlot.Bogus=abc)"}, "admin", 16,
         R"(\(\d+\) CIM_ERR_)"},
        {"di is not supported", {"di", pool0}, "admin", 16, R"(\(7\) CIM_ERR_NOT_SUPPORTED)"},
        {"no credentials", {"ein", "@:Tovra_StoragePool"}, nullptr, 16, "Username/password required"},
        {"wrong password", {"ein", "@:Tovra_StoragePool"}, "admin:wrong", 16, "Invalid username/password"},
    };
    // The unknown-namespace URL needs the real port.
    for (Case &c : cases)
        for (std::string &a : c.args)
            if (auto at = a.find("PORT"); at != std::string::npos) a.replace(at, 4, std::to_string(server.port()));
    runCases(server, cases);

    // One line per request, with operation, class, status and duration.
    std::string log = server.log();
    EXPECT_TRUE(std::regex_search(log, pattern(R"(admin POST GetInstance Tovra_StoragePool http=200 cim=0 [0-9.]+ms)")))
        << log;
    EXPECT_TRUE(std::regex_search(log, pattern(R"(- POST - - http=401)"))) << log;
    EXPECT_EQ(server.stop(), 0) << server.log();
}

// Changing methods return in both provider process layouts, and the classes
// they made stale show the change at once, within the cache lifetime.
TEST(Wbemcli, ChangesReturnAndShowAtOnceInBothLayouts) {
    if (!haveWbemcli()) GTEST_SKIP() << "wbemcli is not installed";
    const std::string volume = "@:Tovra_StorageVolume", pool2 = R"(@:Tovra_StoragePool.InstanceID="Raid Set # 001")";
    const std::string create = "CreateVolume.ID=2,LUN=0,RAIDNo=2,Strp=128,Ll=5,Cap=10,Name=Scratch,Cache=1,FG=1,GtT=1,Tag=1";
    for (const char *layout : {"library", "provider"}) {
        SCOPED_TRACE(layout);
        ServerProcess server({"--users", usersFile(), "--layout", layout});
        runCases(server, {
            {"volumes before", {"ei", volume}, "admin", 0, "Tovra_StorageVolume", "Scratch"},
            {"the pool before", {"gi", pool2}, "admin", 0, "Volumes=1\\b"},
            {"create", {"cm", volume, create}, "admin", 0, "CreateVolume: OK"},
            {"the volume at once", {"ei", volume}, "admin", 0, "DeviceID=\"Scratch\""},
            {"the pool at once", {"gi", pool2}, "admin", 0, "Volumes=2\\b"},
            {"delete", {"cm", volume, "DeleteVolume.Num=4"}, "admin", 0, "DeleteVolume: OK"},
            {"the pool again", {"gi", pool2}, "admin", 0, "Volumes=1\\b"},
            {"clear the log", {"cm", "@:Tovra_EventLog", "ClearLog"}, "admin", 0, "ClearLog: OK"},
        });
        EXPECT_EQ(server.stop(), 0);
        EXPECT_EQ(server.log().find("deadlock"), std::string::npos) << server.log();
    }
}

// Two servers sharing the simulator's state file stand in for two provider
// processes of one CIMOM: a change made through one makes the other's cache
// stale through the shared reset counters; without them it ages as usual.
TEST(Wbemcli, AChangeThroughOneProcessReachesTheCachesOfAnother) {
    if (!haveWbemcli()) GTEST_SKIP() << "wbemcli is not installed";
    char pattern[] = "/tmp/tovra-processes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string create = "CreateVolume.ID=2,LUN=0,RAIDNo=2,Strp=128,Ll=5,Cap=10,Name=Scratch,Cache=1,FG=1,GtT=1,Tag=1";
    struct Case {
        const char *name;
        std::string counters;  // TOVRA_CACHE_EPOCHS of both servers
        bool seenAtOnce;
    };
    const Case cases[] = {{"shared counters", dir + "/epochs", true}, {"no counters file", "", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir + "/state.json").c_str());
        const std::vector<std::string> env = {"TOVRA_SIM_STATE=" + dir + "/state.json", "TOVRA_CACHE_EPOCHS=" + c.counters};
        ServerProcess reader({"--users", usersFile()}, env), changer({"--users", usersFile()}, env);
        const std::string pool = R"(@:Tovra_StoragePool.InstanceID="Raid Set # 001")";
        runCases(reader, {{"warm volumes", {"ei", "@:Tovra_StorageVolume"}, "admin", 0, "Volume Set # 000", "Scratch"},
                          {"warm pool", {"gi", pool}, "admin", 0, "Volumes=1\\b"}});
        runCases(changer, {{"create", {"cm", "@:Tovra_StorageVolume", create}, "admin", 0, "CreateVolume: OK"}});
        if (c.seenAtOnce) {
            runCases(reader, {{"the volume", {"ei", "@:Tovra_StorageVolume"}, "admin", 0, "DeviceID=\"Scratch\""},
                              {"the pool", {"gi", pool}, "admin", 0, "Volumes=2\\b"}});
        } else {
            runCases(reader, {{"old volumes", {"ei", "@:Tovra_StorageVolume"}, "admin", 0, "Volume Set # 000", "Scratch"},
                              {"old pool", {"gi", pool}, "admin", 0, "Volumes=1\\b"}});
        }
    }
    for (const char *name : {"/state.json", "/state.json.lock", "/epochs"}) std::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
}

TEST(Wbemcli, WithoutAuthentication) {
    if (!haveWbemcli()) GTEST_SKIP() << "wbemcli is not installed";
    ServerProcess server({"--no-auth"});
    runCases(server, {
                         {"ein without credentials", {"ein", "@:Tovra_StoragePool"}, nullptr, 0,
                          R"(InstanceID="Raid Set # 001")"},
                         {"gi without credentials", {"gi", pool0}, nullptr, 0, "RaidSetNumber=0"},
                         // The principal is there with no text: methods are refused.
                         {"cm refused", {"cm", "@:Tovra_StoragePool", "TimeCalibration"}, nullptr, 16,
                          "Caller does not have rw privileges to invoke methods"},
                     });
    EXPECT_EQ(server.stop(), 0) << server.log();
}

// Associations and typed methods, with the host's test provider behind the
// server: results carry paths with a host, references, out parameters.
TEST(Wbemcli, AssociationsAndMethodsOfTheTestProvider) {
    if (!haveWbemcli()) GTEST_SKIP() << "wbemcli is not installed";
    ServerProcess server({"--users", usersFile()}, {}, Library::testProvider());
    const std::string alpha = R"(@@:Test_Widget.Name="alpha")";
    runCases(server, {
        {"ain", {"ain", alpha}, nullptr, 0, R"(/test/cimv2:Test_Gadget.Name="g1",Id=7\n.*/test/cimv2:Test_Gadget.Name="g2",Id=8\n$)", "g3"},
        {"ain with a result class", {"ain", "-arc", "Test_Widget", alpha}, nullptr, 0, "^$"},
        {"ai", {"ai", alpha}, nullptr, 0, R"(Test_Gadget.Name="g1",Id=7 Name="g1",Caption=,Id=7,Owner="alpha",Weight=70)"},
        {"rin", {"rin", alpha}, nullptr, 0, R"(Test_WidgetGadget.Holder=test/cimv2:Test_Widget.Name="alpha",Held=test/cimv2:Test_Gadget.Name="g1",Id=7\n)"},
        {"ri", {"ri", "-ar", "Holder", alpha}, nullptr, 0, R"(Id=8 Holder=test/cimv2:Test_Widget.Name="alpha",Held=test/cimv2:Test_Gadget.Name="g2",Id=8)"},
        {"ri from the wrong role", {"ri", "-ar", "Held", alpha}, nullptr, 0, "^$"},
        {"cm typed by the declaration", {"cm", alpha, "Describe.Slot=3,Label=hello,Count=9,Verbose=true,Items=a,b"}, nullptr, 0,
         "Describe: Slot=3 Label=hello Count=9 Verbose=true Items=2"},
        {"cm with an argument out of range", {"cm", alpha, "Describe.Slot=300"}, nullptr, 16, R"(\(4\) CIM_ERR_INVALID_PARAMETER)"},
        {"cm asks the authorization service", {"cm", alpha, "CheckAccess"}, nullptr, 0, "CheckAccess: 5"},
        {"gi with arrays", {"gi", alpha}, nullptr, 0, R"(Tags="red","alpha",Codes=10,11)"},
    });
    EXPECT_EQ(server.stop(), 0) << server.log();
}
