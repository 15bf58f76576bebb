// GET /metrics on tovra-cimd as a monitoring system meets it: the HTTP rules
// under each authentication mode, the shape of the exposition in both
// formats, the series each component publishes on the default scenario, a
// check by promtool, and a real Prometheus server scraping it.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

extern char **environ;

using namespace servertest;

namespace {

constexpr const char *kReader = "Basic cmVhZGVyOnNlY3JldA==";  // reader:secret, level 1
constexpr const char *kOpenMetrics = "application/openmetrics-text; version=1.0.0; charset=utf-8";
constexpr const char *kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";

std::regex pattern(const std::string &text) {
    return std::regex(std::regex_replace(text, std::regex(R"(\.\.\.)"), R"([\s\S]*)"));
}

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string request(const std::string &method, const std::string &path, const Headers &headers) {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers) r += name + ": " + value + "\r\n";
    return r + "\r\n";
}

std::string body(const std::string &reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::string scrape(int port, const Headers &headers = {{"Authorization", kReader}}) {
    return rawExchange(port, request("GET", "/metrics", headers));
}

// ---- the HTTP rules, by authentication mode ------------------------------------

enum class Mode { Users, MetricsNoAuth, NoAuth };

std::vector<std::string> argsOf(Mode mode) {
    switch (mode) {
        case Mode::Users: return {"--users", usersFile()};
        case Mode::MetricsNoAuth: return {"--users", usersFile(), "--metrics-no-auth"};
        case Mode::NoAuth: return {"--no-auth"};
    }
    return {};
}

struct HttpCase {
    const char *name;
    Mode mode;
    std::string request;
    std::string head;  // over the status line and headers; "..." is any text
    std::string body = {};  // text the body holds
};

std::vector<HttpCase> httpCases() {
    const std::string text = std::string("^HTTP/1.1 200 ...Content-Type: ") + kPrometheusText;
    const std::string om = std::string("^HTTP/1.1 200 ...Content-Type: ") + kOpenMetrics;
    const Headers reader = {{"Authorization", kReader}};
    auto with = [&](Headers more) {
        more.insert(more.begin(), reader.begin(), reader.end());
        return more;
    };
    const std::string cim = cimPost(intrinsicBody(
        "EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)"), {}, false);
    return {
        // Credentials: any user of the file, whatever its level.
        {"a reader", Mode::Users, request("GET", "/metrics", reader), text, "\n# TYPE tovra_disk_state gauge\n"},
        {"no credentials", Mode::Users, request("GET", "/metrics", {}),
         R"(^HTTP/1.1 401 ...WWW-Authenticate: Basic realm="tovra-cimd")"},
        {"a wrong password", Mode::Users, request("GET", "/metrics", {{"Authorization", "Basic cmVhZGVyOndyb25n"}}),
         "^HTTP/1.1 401 "},
        {"a user that does not exist", Mode::Users,
         request("GET", "/metrics", {{"Authorization", "Basic bm9ib2R5OnNlY3JldA=="}}), "^HTTP/1.1 401 "},
        {"--metrics-no-auth: nobody", Mode::MetricsNoAuth, request("GET", "/metrics", {}), text},
        {"--metrics-no-auth: CIM still needs credentials", Mode::MetricsNoAuth, cim, "^HTTP/1.1 401 "},
        {"--no-auth: nobody", Mode::NoAuth, request("GET", "/metrics", {}), text},
        // The format: OpenMetrics when asked for, as Prometheus asks.
        {"Accept as Prometheus sends it", Mode::Users,
         request("GET", "/metrics",
                 with({{"Accept", "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
                                  "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1"}})),
         om, "\n# TYPE tovra_disk_state stateset\n"},
        {"Accept OpenMetrics with q=0", Mode::Users,
         request("GET", "/metrics", with({{"Accept", "application/openmetrics-text; q=0, text/plain"}})), text},
        {"Accept text only", Mode::Users, request("GET", "/metrics", with({{"Accept", "text/plain"}})), text},
        {"a query string", Mode::Users, request("GET", "/metrics?format=x", reader), text},
        // GET without a body (the head's rules are HttpRulesTest's), checked before the credentials.
        {"POST", Mode::Users, request("POST", "/metrics", with({{"Content-Length", "0"}})),
         "^HTTP/1.1 405 ...Allow: GET"},
        {"HEAD", Mode::NoAuth, request("HEAD", "/metrics", {}), "^HTTP/1.1 405 ...Allow: GET"},
        {"PUT, unauthenticated", Mode::Users, request("PUT", "/metrics", {{"Content-Length", "0"}}), "^HTTP/1.1 405 "},
        {"a body", Mode::Users, request("GET", "/metrics", with({{"Content-Length", "5"}})) + "hello", "^HTTP/1.1 400 "},
        {"an empty body", Mode::Users, request("GET", "/metrics", with({{"Content-Length", "0"}})), text},
        {"HTTP/1.0", Mode::NoAuth, "GET /metrics HTTP/1.0\r\n\r\n", "^HTTP/1.[01] 200 "},
        {"another path stays CIM", Mode::Users, request("GET", "/metrics/", reader), "^HTTP/1.1 405 ...Allow: POST"},
    };
}

// ---- the exposition's shape ------------------------------------------------------

// What is wrong with an exposition: a family without HELP and TYPE (HELP
// first), declared twice, a UNIT that does not end its name, a sample of
// another family, a series given twice, a missing "# EOF".
std::vector<std::string> shapeProblems(const std::string &text, bool openMetrics) {
    std::vector<std::string> problems;
    std::set<std::string> declared, series;
    std::string family, type;
    bool helped = false;
    std::istringstream in(text);
    std::string line, last;
    auto suffixes = [&]() -> std::vector<std::string> {
        if (type == "histogram") return {"_bucket", "_sum", "_count"};
        if (openMetrics && type == "counter") return {"_total"};
        if (openMetrics && type == "info") return {"_info"};
        return {""};
    };
    while (std::getline(in, line)) {
        last = line;
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(# HELP ([a-z_]+) \S.*)"))) {
            if (!declared.insert(m[1]).second) problems.push_back("declared twice: " + line);
            family = m[1];
            helped = true;
            type.clear();
        } else if (std::regex_match(line, m, std::regex(R"(# TYPE ([a-z_]+) (\w+))"))) {
            if (!helped || m[1] != family) problems.push_back("TYPE without its HELP: " + line);
            type = m[2];
            helped = false;
        } else if (std::regex_match(line, m, std::regex(R"(# UNIT ([a-z_]+) (\w+))"))) {
            if (!openMetrics || m[1] != family || !family.ends_with("_" + m[2].str()))
                problems.push_back("UNIT not ending its family's name: " + line);
        } else if (std::regex_match(line, m, std::regex(R"(([a-z_]+)(\{[^}]*\})? \S+)"))) {
            std::vector<std::string> ends = suffixes();
            bool ours = type.size() > 0 && std::any_of(ends.begin(), ends.end(), [&](const std::string &s) {
                            return m[1] == family + s;
                        });
            if (!ours) problems.push_back("sample outside its family " + family + ": " + line);
            if (!series.insert(m[1].str() + m[2].str()).second) problems.push_back("series twice: " + line);
        } else if (!(openMetrics && line == "# EOF")) {
            problems.push_back("not a line of the format: " + line);
        }
    }
    if (openMetrics && last != "# EOF") problems.push_back("no # EOF at the end");
    return problems;
}

// ---- programs the test runs -----------------------------------------------------

std::string tempDir() {
    char name[] = "/tmp/tovra-metrics-test-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

bool have(const char *program) { return runProgram({"sh", "-c", std::string("command -v ") + program}).status == 0; }

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// A Prometheus server on loopback scraping one target every second, its
// storage in a directory of its own; stopped and removed with the object.
class Prometheus {
public:
    Prometheus(int targetPort, const std::string &user, const std::string &password) : dir_(tempDir()) {
        port_ = freePort();
        std::ofstream(dir_ + "/prometheus.yml")
            << "global: {scrape_interval: 1s, scrape_timeout: 1s}\n"
            << "scrape_configs: [{job_name: tovra, basic_auth: {username: " << user << ", password: " << password
            << "}, static_configs: [{targets: ['127.0.0.1:" << targetPort << "']}]}]\n";
        std::vector<std::string> argv = {"prometheus", "--config.file=" + dir_ + "/prometheus.yml",
                                         "--storage.tsdb.path=" + dir_ + "/data",
                                         "--web.listen-address=127.0.0.1:" + std::to_string(port_)};
        std::vector<char *> args;
        for (std::string &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir_ + "/log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Prometheus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!dir_.empty()) runProgram({"rm", "-rf", dir_});
    }
    bool started() const { return pid_ > 0 && port_ > 0 && !dir_.empty(); }

    // The body of an HTTP API answer.
    std::string api(const std::string &pathAndQuery) const {
        return body(rawExchange(port_, request("GET", pathAndQuery, {}), 5000));
    }
    std::string log() const {
        std::ifstream in(dir_ + "/log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string dir_;
    int port_ = -1;
    pid_t pid_ = -1;
};

std::string urlEncoded(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

}  // namespace

TEST(Metrics, HttpRulesUnderEachAuthenticationMode) {
    std::map<Mode, std::unique_ptr<ServerProcess>> servers;
    for (const HttpCase &c : httpCases()) {
        SCOPED_TRACE(c.name);
        auto &server = servers[c.mode];
        if (!server) server = std::make_unique<ServerProcess>(argsOf(c.mode));
        const std::string reply = rawExchange(server->port(), c.request);
        const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
        EXPECT_TRUE(std::regex_search(head, pattern(c.head))) << head;
        EXPECT_NE(body(reply).find(c.body), std::string::npos) << body(reply).substr(0, 600);
    }
    for (auto &[mode, server] : servers) EXPECT_EQ(server->stop(), 0) << server->log();
}

TEST(Metrics, EveryFamilyIsDeclaredInBothFormats) {
    ServerProcess server({"--users", usersFile()});
    rawExchange(server.port(), cimPost(intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_DiskDrive"/></IPARAMVALUE>)")));
    const struct {
        const char *name;
        Headers headers;
        bool openMetrics;
    } formats[] = {
        {"Prometheus text", {{"Authorization", kReader}}, false},
        {"OpenMetrics", {{"Authorization", kReader}, {"Accept", "application/openmetrics-text"}}, true},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        const std::string text = body(scrape(server.port(), f.headers));
        ASSERT_NE(text.find("# HELP tovra_"), std::string::npos) << text;
        std::vector<std::string> problems = shapeProblems(text, f.openMetrics);
        EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
    }
}

TEST(Metrics, EachComponentKindHasItsSeries) {
    ServerProcess server({"--users", usersFile()});
    // Requests the server's own counters show: a success, a failure, an
    // operation it does not serve (counted under a fixed name), a refusal.
    rawExchange(server.port(), cimPost(intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)")));
    rawExchange(server.port(), cimPost(intrinsicBody("GetInstance", R"(<IPARAMVALUE NAME="InstanceName"><INSTANCENAME CLASSNAME="Tovra_StoragePool"><KEYBINDING NAME="InstanceID"><KEYVALUE>Raid Set # 009</KEYVALUE></KEYBINDING></INSTANCENAME></IPARAMVALUE>)")));
    rawExchange(server.port(), cimPost(intrinsicBody("ClientText", "")));
    rawExchange(server.port(), request("GET", "/metrics", {}));
    const std::string text = body(scrape(server.port()));
    const struct {
        const char *component;
        const char *series;  // a whole line, as a regular expression
    } expected[] = {
        {"adapter", R"(tovra_adapter_info\{model="TV-1883i-16",serial="TV12A0005531",firmware="V1.56 2023-04-12",boot="V1.56 2023-04-12",driver="tovdrv",driver_version="v1.40.00.00-20230131"\} 1)"},
        {"failed disk", R"(tovra_disk_state\{enclosure="1",slot="7",tovra_disk_state="failed"\} 1)"},
        {"failed disk, not normal", R"(tovra_disk_state\{enclosure="1",slot="7",tovra_disk_state="normal"\} 0)"},
        {"member disk", R"(tovra_disk_usage\{enclosure="1",slot="1",tovra_disk_usage="member"\} 1)"},
        {"hot spare", R"(tovra_disk_usage\{enclosure="1",slot="5",tovra_disk_usage="hot_spare"\} 1)"},
        {"disk capacity", R"(tovra_disk_capacity_bytes\{enclosure="1",slot="6"\} 1000204886016)"},
        {"disk temperature", R"(tovra_disk_temperature_celsius\{enclosure="2",slot="4"\} 34)"},
        {"disk media errors", R"(tovra_disk_media_errors_total\{enclosure="1",slot="7"\} 112)"},
        {"disk identity", R"(tovra_disk_info\{enclosure="1",slot="7",serial="Z1Z0A1C9",model="ST4000NM0023",firmware="0004",type="SAS"\} 1)"},
        {"RAID set state", R"(tovra_raid_set_state\{raid_set="1",tovra_raid_set_state="normal"\} 1)"},
        {"RAID set capacity", R"(tovra_raid_set_capacity_bytes\{raid_set="0"\} 16003148120064)"},
        {"RAID set free", R"(tovra_raid_set_free_bytes\{raid_set="1"\} 3751196491776)"},
        {"volume state", R"(tovra_volume_state\{volume="3",tovra_volume_state="normal"\} 1)"},
        {"volume capacity", R"(tovra_volume_capacity_bytes\{volume="3"\} 1500000000000)"},
        {"volume layout", R"(tovra_volume_info\{volume="2",raid_set="0",raid_level="6"\} 1)"},
        {"battery charge", R"(tovra_battery_charge_ratio\{battery="Battery0"\} 1)"},
        {"battery voltage", R"(tovra_battery_voltage_volts\{battery="Battery0"\} 4.11)"},
        {"battery temperature", R"(tovra_battery_temperature_celsius\{battery="Battery0"\} 29)"},
        {"battery state", R"(tovra_battery_state\{battery="Battery0",tovra_battery_state="normal"\} 1)"},
        {"fan", R"(tovra_sensor_fan_speed_rpm\{enclosure="2",sensor="Fan 2"\} 5350)"},
        {"voltage sensor", R"(tovra_sensor_voltage_volts\{enclosure="1",sensor="12V"\} 12.08)"},
        {"temperature sensor", R"(tovra_sensor_temperature_celsius\{enclosure="1",sensor="Controller"\} 48)"},
        {"power sensor", R"(tovra_sensor_power_on\{enclosure="2",sensor="Power 1"\} 1)"},
        {"class read", R"(tovra_class_up\{class="Tovra_Chassis"\} 1)"},
        {"CIM success", R"(tovra_cim_requests_total\{operation="EnumerateInstanceNames",cim_status="0"\} 1)"},
        {"CIM not found", R"(tovra_cim_requests_total\{operation="GetInstance",cim_status="6"\} 1)"},
        {"an operation not served", R"(tovra_cim_requests_total\{operation="unsupported",cim_status="7"\} 1)"},
        {"refused scrape", R"(tovra_http_responses_total\{code="401"\} 1)"},
        {"durations", R"(tovra_request_duration_seconds_count\{handler="cim"\} 3)"},
        {"no provider error", R"(tovra_provider_errors_total 0)"},
        {"this connection", R"(tovra_open_connections [1-9][0-9]*)"},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.component);
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("(^|\n)") + e.series + "\n"))) << text.substr(0, 300);
    }
    EXPECT_EQ(text.find("ClientText"), std::string::npos) << "a client's text became a label value";
}

TEST(Metrics, AnAdapterThatCannotBeOpenedIsReported) {
    ServerProcess server({"--users", usersFile()}, {"TOVRA_SIM_FAULTS=kind=openfail"});
    const std::string reply = scrape(server.port());
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    for (const char *line : {R"(tovra_class_up{class="Tovra_DiskDrive"} 0)", R"(tovra_class_up{class="Tovra_Chassis"} 0)",
                             "tovra_provider_errors_total 7", "tovra_open_connections 1"})
        EXPECT_NE(reply.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << body(reply);
    EXPECT_EQ(reply.find("\ntovra_disk_state{"), std::string::npos);
}

TEST(Metrics, ScrapesMeetTheConnectionLimits) {
    ServerProcess server({"--users", usersFile(), "--max-connections-per-address", "1"});
    Connection held(server.port(), "127.0.0.2");
    ASSERT_TRUE(held.open());
    Connection second(server.port(), "127.0.0.2");
    second.send(request("GET", "/metrics", {{"Authorization", kReader}}));
    EXPECT_EQ(second.rest(std::chrono::seconds(10)).rfind("HTTP/1.1 503 ", 0), 0u);
    const std::string text = body(scrape(server.port()));
    EXPECT_NE(text.find("\ntovra_connections_refused_total 1\n"), std::string::npos) << text;
}

TEST(Metrics, PromtoolFindsNoProblem) {
    ASSERT_TRUE(have("promtool")) << "promtool is missing: scripts/install-deps.sh installs it (Debian package prometheus)";
    ServerProcess server({"--users", usersFile()}, {"TOVRA_SIM_SCENARIO=full"});
    rawExchange(server.port(), cimPost(intrinsicBody("EnumerateInstanceNames", R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME="Tovra_StoragePool"/></IPARAMVALUE>)")));
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/metrics") << body(scrape(server.port()));
    const servertest::Run check = runProgram({"sh", "-c", "promtool check metrics < " + dir + "/metrics"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "");
    runProgram({"rm", "-rf", dir});
}

TEST(Metrics, PrometheusScrapesTheFailedDisk) {
    ASSERT_TRUE(have("prometheus")) << "prometheus is missing: scripts/install-deps.sh installs it (Debian package prometheus)";
    ServerProcess server({"--users", usersFile()});
    Prometheus prometheus(server.port(), "reader", "secret");
    ASSERT_TRUE(prometheus.started());
    const std::string query =
        "/api/v1/query?query=" + urlEncoded(R"(tovra_disk_state{tovra_disk_state="failed"} == 1)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::string answer;
    while (std::chrono::steady_clock::now() < deadline) {
        answer = prometheus.api(query);
        if (answer.find("\"result\":[{") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(std::regex_search(answer, std::regex(R"("enclosure":"1",.*"slot":"7","tovra_disk_state":"failed"\},"value":\[[0-9.]+,"1"\])")))
        << answer << "\ntargets: " << prometheus.api("/api/v1/targets") << "\n" << prometheus.log();
    // Scraped with the credentials of its configuration.
    EXPECT_NE(server.log().find(" reader GET metrics - http=200 "), std::string::npos) << server.log();
    EXPECT_EQ(server.stop(), 0) << server.log();
}
