// The server's HTTP boundary with raw requests: the DSP0200 header rules,
// authentication, and malformed or hostile bodies, each answered with a
// status (never a crash or a hang); then several clients at once.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

using namespace servertest;

namespace {

// A regular expression in which "..." stands for any text, line ends included.
std::regex pattern(const char *text) {
    return std::regex(std::regex_replace(std::string(text), std::regex(R"(\.\.\.)"), R"([\s\S]*)"));
}

const std::string kPoolNames = intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)");

std::string pool0Name(const std::string &id = "Raid Set # 000") {
    return R"(<INSTANCENAME CLASSNAME="Tovra_StoragePool"><KEYBINDING NAME="InstanceID"><KEYVALUE VALUETYPE="string">)" + id +
           "</KEYVALUE></KEYBINDING></INSTANCENAME>";
}

std::string methodBody(const std::string &method, const std::string &params) {
    return R"(<?xml version="1.0" encoding="utf-8" ?><CIM CIMVERSION="2.0" DTDVERSION="2.0"><MESSAGE ID="9" PROTOCOLVERSION="1.0"><SIMPLEREQ><METHODCALL NAME=")" +
           method +
           R"("><LOCALCLASSPATH><LOCALNAMESPACEPATH><NAMESPACE NAME="tovra"/><NAMESPACE NAME="cimv2"/></LOCALNAMESPACEPATH><CLASSNAME NAME="Tovra_StoragePool"/></LOCALCLASSPATH>)" +
           params + "</METHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}
const std::pair<std::string, std::string> kPoolObject{"CIMObject", "tovra%2Fcimv2%3ATovra_StoragePool"};

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    const char *name;
    std::string request;
    const char *expect;  // regular expression over the whole reply (status line, headers, body)
};

std::vector<Case> protocolCases() {
    const std::string gi = intrinsicBody("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + pool0Name() + "</IPARAMVALUE>");
    return {
        {"a plain request", cimPost(kPoolNames),
         R"(^HTTP/1.1 200 OK\r\n...CIMOperation: MethodResponse...<INSTANCENAME CLASSNAME="Tovra_StoragePool"><KEYBINDING NAME="InstanceID"><KEYVALUE VALUETYPE="string">Raid Set # 001<)"},
        {"no credentials", cimPost(kPoolNames, {}, false), R"(^HTTP/1.1 401 ...WWW-Authenticate: Basic realm=)"},
        {"credentials not base64", cimPost(kPoolNames, {{"Authorization", "Basic !!!!"}}), "^HTTP/1.1 401 "},
        {"a user that does not exist", cimPost(kPoolNames, {{"Authorization", "Basic bm9ib2R5OnNlY3JldA=="}}), "^HTTP/1.1 401 "},
        {"M-POST", "M-POST /cimom HTTP/1.1\r\nHost: x\r\nMan: http://www.dmtf.org/cim/mapping/http/v1.0 ; ns=73\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "^HTTP/1.1 501 "},
        {"GET", "GET /cimom HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "^HTTP/1.1 405 "},
        {"no CIMOperation", cimPost(kPoolNames, {{"CIMOperation", "<none>"}}), "^HTTP/1.1 400 ...CIMError: unsupported-operation"},
        {"CIMOperation not MethodCall", cimPost(kPoolNames, {{"CIMOperation", "Foo"}}), "^HTTP/1.1 400 ...CIMError: unsupported-operation"},
        {"CIMMethod not the body's", cimPost(kPoolNames, {{"CIMMethod", "EnumerateInstances"}}), "^HTTP/1.1 400 ...CIMError: header-mismatch"},
        {"CIMObject not the body's", cimPost(kPoolNames, {{"CIMObject", "root%2Finterop"}}), "^HTTP/1.1 400 ...CIMError: header-mismatch"},
        {"CIMObject escaped differently", cimPost(kPoolNames, {{"CIMObject", "TOVRA/cimv2"}}), "^HTTP/1.1 200 "},
        {"CIMProtocolVersion 2.0", cimPost(kPoolNames, {{"CIMProtocolVersion", "2.0"}}), "^HTTP/1.1 501 ...CIMError: unsupported-protocol-version"},
        {"CIMBatch", cimPost(kPoolNames, {{"CIMBatch", "CIMBatch"}}), "^HTTP/1.1 501 ...CIMError: multiple-requests-unsupported"},
        {"Content-Type not XML", cimPost(kPoolNames, {{"Content-Type", "text/plain"}}), "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"charset not UTF-8", cimPost(kPoolNames, {{"Content-Type", "application/xml; charset=iso-8859-1"}}), "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"chunked body", [&] {
             std::string r = cimPost(kPoolNames, {{"Content-Length", "<none>"}, {"Transfer-Encoding", "chunked"}});
             size_t head = r.find("\r\n\r\n") + 4;
             char size[16];
             std::snprintf(size, sizeof size, "%zx", r.size() - head);
             return r.substr(0, head) + size + "\r\n" + r.substr(head) + "\r\n0\r\n\r\n";
         }(), "^HTTP/1.1 200 ...Raid Set # 001"},
        {"CIMVERSION 3.0", cimPost(std::regex_replace(kPoolNames, std::regex("CIMVERSION=\"2.0\""), "CIMVERSION=\"3.0\"")),
         "^HTTP/1.1 501 ...CIMError: unsupported-cim-version"},
        {"PROTOCOLVERSION 2.0", cimPost(std::regex_replace(kPoolNames, std::regex("PROTOCOLVERSION=\"1.0\""), "PROTOCOLVERSION=\"2.0\"")),
         "^HTTP/1.1 501 ...CIMError: unsupported-protocol-version"},
        {"MULTIREQ", cimPost(std::regex_replace(kPoolNames, std::regex("SIMPLEREQ"), "MULTIREQ")),
         "^HTTP/1.1 501 ...CIMError: multiple-requests-unsupported"},
        {"GetInstance echoes the message ID", cimPost(gi), R"(<MESSAGE ID="7" PROTOCOLVERSION="1.0">...<INSTANCE CLASSNAME="Tovra_StoragePool">)"},
    };
}

std::vector<Case> hostileCases() {
    const std::string big = std::string(2 << 20, 'x');
    return {
        {"not XML at all", cimPost("this is not XML at all"), "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"empty body", cimPost(""), "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"truncated XML", cimPost(kPoolNames.substr(0, kPoolNames.size() / 2)), "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"unclosed element", cimPost(std::regex_replace(kPoolNames, std::regex("<CLASSNAME NAME=\"Tovra_StoragePool\"/>"), "<CLASSNAME NAME=\"Tovra_StoragePool\">")),
         "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"unescaped < in a value", cimPost(methodBody("TimeCalibration", "<PARAMVALUE NAME=\"S\"><VALUE>x<y</VALUE></PARAMVALUE>"), {kPoolObject}),
         "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"external entity", cimPost(std::regex_replace(kPoolNames, std::regex("<CIM "), "<!DOCTYPE CIM [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><CIM ")),
         "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"entity expansion", cimPost("<?xml version=\"1.0\"?><!DOCTYPE CIM [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><CIM>&d;&d;&d;&d;</CIM>"),
         "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"undeclared entity", cimPost(std::regex_replace(kPoolNames, std::regex("Tovra_StoragePool"), "&foo;")), "^HTTP/1.1 400 "},
        {"bytes that are not UTF-8", cimPost(std::regex_replace(kPoolNames, std::regex("Tovra_StoragePool"), "Tovra_\xFC")),
         "^HTTP/1.1 400 ...CIMError: request-not-well-formed"},
        {"UTF-16 declared and sent", cimPost(std::string("\xFF\xFE<\0?\0x\0m\0l\0", 12)), "^HTTP/1.1 400 "},
        {"huge attribute", cimPost(std::regex_replace(kPoolNames, std::regex("Tovra_StoragePool"), std::string(200000, 'A'))),
         "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"deep nesting", cimPost(std::regex_replace(kPoolNames, std::regex("<CLASSNAME NAME=\"Tovra_StoragePool\"/>"), repeat("<VALUE.ARRAY>", 3000) + repeat("</VALUE.ARRAY>", 3000))),
         "^HTTP/1.1 400 "},
        {"too many elements", cimPost(std::regex_replace(kPoolNames, std::regex("<CLASSNAME NAME=\"Tovra_StoragePool\"/>"), "<VALUE.ARRAY>" + repeat("<VALUE/>", 50000) + "</VALUE.ARRAY>")),
         "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"body beyond the limit", cimPost(big), "^HTTP/1.1 413 "},
        {"wrong root element", cimPost("<?xml version=\"1.0\"?><HTML/>"), "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"text where elements belong", cimPost(std::regex_replace(kPoolNames, std::regex("<SIMPLEREQ>"), "<SIMPLEREQ>hello")),
         "^HTTP/1.1 400 ...CIMError: request-not-valid"},
        {"request line garbage", "GARBAGE\r\n\r\n", "^$"},  // the HTTP layer closes without a word
        {"oversized header", cimPost(kPoolNames, {{"X-Padding", std::string(100000, 'p')}}), "^HTTP/1.1 4[0-9][0-9] |^$"},
    };
}

// Answers that are CIM errors in a 200 reply.
std::vector<Case> cimErrorCases() {
    return {
        {"unknown intrinsic", cimPost(intrinsicBody("Frobnicate", "")), R"(^HTTP/1.1 200 ...<ERROR CODE="7")"},
        {"intrinsic this server does not serve", cimPost(intrinsicBody("DeleteInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + pool0Name() + "</IPARAMVALUE>")),
         R"(<ERROR CODE="7")"},
        {"unknown parameter", cimPost(intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE><IPARAMVALUE NAME="Bogus"><VALUE>1</VALUE></IPARAMVALUE>)")),
         R"(<ERROR CODE="4")"},
        {"missing required parameter", cimPost(intrinsicBody("GetInstance", "")), R"(<ERROR CODE="4")"},
        {"boolean that is not one", cimPost(intrinsicBody("EnumerateClassNames", R"(<IPARAMVALUE NAME="DeepInheritance"><VALUE>maybe</VALUE></IPARAMVALUE>)")),
         R"(<ERROR CODE="4")"},
        {"unknown namespace", cimPost(intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)", "no/such"), {{"CIMObject", "no%2Fsuch"}}),
         R"(<ERROR CODE="3")"},
        {"GetClass of an unknown class", cimPost(intrinsicBody("GetClass", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_Nope"/></IPARAMVALUE>)")),
         R"(<ERROR CODE="6")"},
        {"escaped key text", cimPost(intrinsicBody("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + pool0Name("Raid Set # 00&#48;") + "</IPARAMVALUE>")),
         R"(<INSTANCE CLASSNAME="Tovra_StoragePool">)"},
        {"untyped undeclared method parameter", cimPost(methodBody("TimeCalibration", R"(<PARAMVALUE NAME="Bogus"><VALUE>1</VALUE></PARAMVALUE>)"), {kPoolObject}),
         R"(<METHODRESPONSE NAME="TimeCalibration">\n<ERROR CODE="4")"},
        {"typed value that is not its type", cimPost(methodBody("CreateRAIDSet", R"(<PARAMVALUE NAME="Enc" PARAMTYPE="uint32"><VALUE>abc</VALUE></PARAMVALUE>)"), {kPoolObject}),
         R"(<ERROR CODE="4")"},
        {"typed method parameters", cimPost(methodBody("TimeCalibration", ""), {kPoolObject}),
         R"(<RETURNVALUE PARAMTYPE="string"><VALUE>OK</VALUE>)"},
        {"class property with its default", cimPost(intrinsicBody("GetClass", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="CIM_EnabledLogicalElement"/></IPARAMVALUE><IPARAMVALUE NAME="IncludeQualifiers"><VALUE>FALSE</VALUE></IPARAMVALUE>)")),
         R"(<PROPERTY NAME="EnabledState" TYPE="uint16"><VALUE>5</VALUE>\n</PROPERTY>\n<PROPERTY NAME="OtherEnabledState" TYPE="string"></PROPERTY>)"},
        {"instance property the provider leaves to its default", cimPost(intrinsicBody("EnumerateInstances", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StorageVolume"/></IPARAMVALUE>)")),
         R"(<PROPERTY NAME="RequestedState" TYPE="uint16"><VALUE>12</VALUE>)"},
    };
}

void runCases(const ServerProcess &server, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = rawExchange(server.port(), c.request);
        EXPECT_TRUE(std::regex_search(reply, pattern(c.expect))) << reply.substr(0, 2000);
    }
}

}  // namespace

TEST(Http, ProtocolRules) {
    ServerProcess server({"--users", usersFile()});
    runCases(server, protocolCases());
    EXPECT_EQ(server.stop(), 0) << server.log();
}

TEST(Http, HostileRequestsGetAStatus) {
    ServerProcess server({"--users", usersFile()});
    runCases(server, hostileCases());
    // The server still answers, and stops cleanly.
    EXPECT_NE(rawExchange(server.port(), cimPost(kPoolNames)).find("Raid Set # 001"), std::string::npos);
    EXPECT_EQ(server.stop(), 0) << server.log();
}

TEST(Http, CimErrors) {
    ServerProcess server({"--users", usersFile()});
    runCases(server, cimErrorCases());
    EXPECT_EQ(server.stop(), 0) << server.log();
}

// Several clients at once get what one client alone gets; each request runs
// as its own user (the reader's method call is refused, the admin's is not).
TEST(Http, ConcurrentClientsGetSingleClientAnswers) {
    ServerProcess server({"--users", usersFile(), "--threads", "4"});
    const std::vector<std::string> requests = {
        cimPost(kPoolNames),
        cimPost(intrinsicBody("EnumerateInstances", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_DiskDrive"/></IPARAMVALUE>)")),
        cimPost(intrinsicBody("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + pool0Name() + "</IPARAMVALUE>")),
        cimPost(intrinsicBody("GetClass", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)")),
        cimPost(methodBody("TimeCalibration", ""), {kPoolObject}),
        cimPost(methodBody("TimeCalibration", ""), {kPoolObject, {"Authorization", "Basic cmVhZGVyOnNlY3JldA=="}}),
    };
    auto bodyOf = [](const std::string &reply) {
        auto at = reply.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : reply.substr(at + 4);
    };
    std::vector<std::string> single;
    for (const std::string &r : requests) {
        single.push_back(bodyOf(rawExchange(server.port(), r)));
        ASSERT_NE(single.back().find("<SIMPLERSP>"), std::string::npos) << single.back();
    }
    EXPECT_NE(single[4].find("<VALUE>OK</VALUE>"), std::string::npos) << single[4];
    EXPECT_NE(single[5].find("Caller does not have rw privileges"), std::string::npos) << single[5];
    constexpr int kClients = 8, kRounds = 12;
    std::vector<int> mismatches(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < kRounds; ++i) {
                size_t k = static_cast<size_t>(c + i) % requests.size();
                if (bodyOf(rawExchange(server.port(), requests[k])) != single[k]) ++mismatches[static_cast<size_t>(c)];
            }
        });
    for (std::thread &t : clients) t.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(mismatches[static_cast<size_t>(c)], 0) << "client " << c;
    EXPECT_EQ(server.stop(), 0) << server.log();
}

// Without path options the server finds the MOF, the registration and the
// providers beside its executable, in this build folder or where
// `cmake --install` put it; a path option given wins over what is found.
TEST(Http, PathOptionsAreFoundUnlessGiven) {
    char folder[] = "/tmp/tovra-cimd-install-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string prefix = folder;
    const servertest::Run install = runProgram({CMAKE_COMMAND, "--install", TOVRA_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.output;
    struct Row {
        const char *name;
        std::string program;
        Library library;
        const char *expect;  // over the reply to an enumeration, or why the server did not start
    };
    const std::vector<Row> rows = {
        {"built, no path options", TOVRA_CIMD, Library::found(), "^HTTP/1.1 200 ...Raid Set # 001"},
        {"installed, no path options", prefix + "/bin/tovra-cimd", Library::found(), "^HTTP/1.1 200 ...Raid Set # 001"},
        {"installed, --mof given", prefix + "/bin/tovra-cimd", {"/nonexistent/mof", "", ""},
         "did not start...tovra-cimd: .*/nonexistent/mof"},
        {"installed, --provider-dir given", prefix + "/bin/tovra-cimd", {"", "", "/nonexistent/lib"},
         "^HTTP/1.1 200 ...<ERROR CODE=\"1\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string outcome;
        try {
            ServerProcess server({"--users", usersFile()}, {}, row.library, row.program);
            outcome = rawExchange(server.port(), cimPost(kPoolNames));
            EXPECT_EQ(server.stop(), 0) << server.log();
        } catch (const std::exception &e) {
            outcome = e.what();
        }
        EXPECT_TRUE(std::regex_search(outcome, pattern(row.expect))) << outcome.substr(0, 2000);
    }
    runProgram({"rm", "-rf", prefix});
}
