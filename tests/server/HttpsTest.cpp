// HTTPS on its own port: curl and wbemcli over TLS 1.2 or later, with a
// self-signed certificate made for the test.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <unistd.h>

using namespace servertest;

namespace {

std::regex pattern(const char *text) {
    return std::regex(std::regex_replace(std::string(text), std::regex(R"(\.\.\.)"), R"([\s\S]*)"));
}

bool have(const char *program) { return runProgram({"sh", "-c", std::string("command -v ") + program}).status == 0; }

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/tovra-cimd-tls-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~TempDir() {
        if (!path.empty()) runProgram({"rm", "-rf", path});
    }
};

}  // namespace

TEST(Https, CurlAndWbemcliOverTls) {
    if (!have("openssl") || !have("curl")) GTEST_SKIP() << "openssl or curl is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string cert = dir.path + "/cert.pem", key = dir.path + "/key.pem", body = dir.path + "/body.xml";
    servertest::Run made = runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.output;
    std::ofstream(body) << intrinsicBody(
        "EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)");
    ServerProcess server({"--users", usersFile(), "--cert", cert, "--key", key, "--https-port", "0"});
    ASSERT_GT(server.httpsPort(), 0);
    const std::string https = "https://127.0.0.1:" + std::to_string(server.httpsPort());
    auto curl = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--max-time", "20", "--cacert", cert,
                                         "-H", "Content-Type: application/xml; charset=\"utf-8\"",
                                         "-H", "CIMOperation: MethodCall", "-H", "CIMMethod: EnumerateInstanceNames",
                                         "-H", "CIMObject: tovra%2Fcimv2", "--data-binary", "@" + body};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        int status;          // the program's exit status
        const char *expect;  // regular expression over its output
    };
    const std::vector<Case> cases = {
        {"curl with credentials", curl({"-u", "admin:secret", https + "/cimom"}), 0,
         R"(^HTTP/1.1 200 ...Raid Set # 001)"},
        {"curl with TLS 1.2 at most", curl({"-u", "admin:secret", "--tls-max", "1.2", https + "/cimom"}), 0,
         R"(^HTTP/1.1 200 ...Raid Set # 001)"},
        {"curl without credentials", curl({https + "/cimom"}), 0, "^HTTP/1.1 401 "},
        {"the metrics", {"curl", "-sS", "--max-time", "20", "--cacert", cert, "-u", "reader:secret", "-o", "/dev/null", "-w",
                         "%{http_code} %{content_type}", https + "/metrics"},
         0, "^200 text/plain; version=0.0.4;"},
        {"the metrics without credentials", {"curl", "-sS", "-i", "--max-time", "20", "--cacert", cert, https + "/metrics"},
         0, "^HTTP/1.1 401 ...WWW-Authenticate: Basic"},
        {"curl with TLS 1.1 at most", curl({"-u", "admin:secret", "--tlsv1.0", "--tls-max", "1.1", https + "/cimom"}), 35,
         ""},
        {"curl that does not trust the certificate",
         {"curl", "-sS", "--max-time", "20", "-u", "admin:secret", https + "/cimom"}, 60, ""},
        {"wbemcli", {"wbemcli", "-noverify", "ein", "https://admin:secret@127.0.0.1:" + std::to_string(server.httpsPort()) +
                                                    "/tovra/cimv2:Tovra_StoragePool"},
         0, R"(Tovra_StoragePool.InstanceID="Raid Set # 000"\n.*Tovra_StoragePool.InstanceID="Raid Set # 001")"},
        {"wbemcli with the certificate", {"wbemcli", "-cacert", cert, "ein", "https://admin:secret@127.0.0.1:" +
                                          std::to_string(server.httpsPort()) + "/tovra/cimv2:Tovra_StoragePool"},
         0, R"(Tovra_StoragePool.InstanceID="Raid Set # 001")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.argv[0] == "wbemcli" && !have("wbemcli")) continue;
        servertest::Run r = runProgram(c.argv);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(std::regex_search(r.output, pattern(c.expect))) << r.output;
    }
    // Plain HTTP on the HTTPS port gets no CIM answer.
    EXPECT_EQ(rawExchange(server.httpsPort(), cimPost(""), 2000).find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(server.stop(), 0) << server.log();
}
