#include "AlertSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace servertest {

namespace {

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath(const std::string &name) {
    const char *dir = std::getenv("TMPDIR");
    static int serial = 0;
    return std::string(dir != nullptr ? dir : "/tmp") + "/tovra-alert-test-" + std::to_string(getpid()) + "-" +
           std::to_string(++serial) + "-" + name;
}

const std::string kInterop = R"(<LOCALNAMESPACEPATH><NAMESPACE NAME="root"/><NAMESPACE NAME="interop"/></LOCALNAMESPACEPATH>)";

std::string keys(const std::string &cls, const std::string &name) {
    return R"(<INSTANCENAME CLASSNAME=")" + cls +
           R"("><KEYBINDING NAME="SystemCreationClassName"><KEYVALUE>CIM_ComputerSystem</KEYVALUE></KEYBINDING>)"
           R"(<KEYBINDING NAME="SystemName"><KEYVALUE>alerthost</KEYVALUE></KEYBINDING>)"
           R"(<KEYBINDING NAME="CreationClassName"><KEYVALUE>)" + cls +
           R"(</KEYVALUE></KEYBINDING><KEYBINDING NAME="Name"><KEYVALUE>)" + name +
           "</KEYVALUE></KEYBINDING></INSTANCENAME>";
}

std::string property(const std::string &name, const std::string &value) {
    std::string text;
    for (char c : value) text += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return R"(<PROPERTY NAME=")" + name + R"(" TYPE="string"><VALUE>)" + text + "</VALUE></PROPERTY>";
}

std::string reference(const std::string &name, const std::string &instanceName) {
    return R"(<PROPERTY.REFERENCE NAME=")" + name + R"("><VALUE.REFERENCE><LOCALINSTANCEPATH>)" + kInterop +
           instanceName + "</LOCALINSTANCEPATH></VALUE.REFERENCE></PROPERTY.REFERENCE>";
}

std::string newInstance(const std::string &cls, const std::string &props) {
    return interopBody("CreateInstance", R"(<IPARAMVALUE NAME="NewInstance"><INSTANCE CLASSNAME=")" + cls + R"(">)" +
                                             props + "</INSTANCE></IPARAMVALUE>");
}

}  // namespace

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ListenerProcess::ListenerProcess(std::vector<std::string> extraArgs) {
    outPath_ = tempPath("listen-out");
    errPath_ = tempPath("listen-err");
    std::vector<std::string> argv = {TOVRA_CIM, "listen", "--port", "0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
    auto pointers = [](std::vector<std::string> &items) {
        std::vector<char *> out;
        for (std::string &s : items) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto args = pointers(argv);
    auto envp = pointers(env);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start tovra-cim listen");
    const std::string banner = "listening on http://127.0.0.1:";
    if (!eventually([&] { return fileText(errPath_).find(banner) != std::string::npos; })) {
        wait(std::chrono::milliseconds(0));
        throw std::runtime_error("tovra-cim listen did not start: " + fileText(errPath_));
    }
    const std::string err = fileText(errPath_);
    port_ = std::atoi(err.c_str() + err.find(banner) + banner.size());
}

ListenerProcess::~ListenerProcess() {
    if (pid_ >= 0) kill(pid_, SIGTERM);
    wait(std::chrono::seconds(10));
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

std::string ListenerProcess::output() const { return fileText(outPath_); }
std::string ListenerProcess::errors() const { return fileText(errPath_); }

std::size_t ListenerProcess::count(const std::string &text) const {
    std::istringstream lines(output());
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

int ListenerProcess::wait(std::chrono::milliseconds limit) {
    if (pid_ < 0) return -1;
    int status = 0;
    if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
        kill(pid_, SIGTERM);
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> alertServerArgs(const std::string &subscriptionFile, std::vector<std::string> more) {
    std::vector<std::string> args = {"--mof", TOVRA_MOF_DIR, "--users", usersFile(), "--subscriptions", subscriptionFile};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string interopBody(const std::string &method, const std::string &params) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"11\" "
           "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"" +
           method + "\">" + kInterop + params + "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}

std::string interopPost(const std::string &body, const std::string &user) {
    std::vector<std::pair<std::string, std::string>> headers = {{"CIMObject", "root%2Finterop"}};
    if (user == "reader") headers.emplace_back("Authorization", "Basic cmVhZGVyOnNlY3JldA==");  // reader:secret
    return cimPost(body, headers);
}

std::string createFilter(const std::string &name, const std::string &query, const std::string &language) {
    return newInstance("CIM_IndicationFilter", property("SystemName", "alerthost") + property("Name", name) +
                                                   property("Query", query) + property("QueryLanguage", language));
}

std::string createDestination(const std::string &name, const std::string &url) {
    return newInstance("CIM_ListenerDestinationCIMXML",
                       property("SystemName", "alerthost") + property("Name", name) + property("Destination", url));
}

std::string createSubscription(const std::string &filter, const std::string &destination) {
    return newInstance("CIM_IndicationSubscription",
                       reference("Filter", filterName(filter)) + reference("Handler", destinationName(destination)));
}

std::string filterName(const std::string &name) { return keys("CIM_IndicationFilter", name); }
std::string destinationName(const std::string &name) { return keys("CIM_ListenerDestinationCIMXML", name); }

std::string subscriptionName(const std::string &filter, const std::string &destination) {
    auto ref = [&](const std::string &key, const std::string &inner) {
        return R"(<KEYBINDING NAME=")" + key + R"("><VALUE.REFERENCE><LOCALINSTANCEPATH>)" + kInterop + inner +
               "</LOCALINSTANCEPATH></VALUE.REFERENCE></KEYBINDING>";
    };
    return R"(<INSTANCENAME CLASSNAME="CIM_IndicationSubscription">)" + ref("Filter", filterName(filter)) +
           ref("Handler", destinationName(destination)) + "</INSTANCENAME>";
}

std::string instanceParam(const std::string &instanceName) {
    return R"(<IPARAMVALUE NAME="InstanceName">)" + instanceName + "</IPARAMVALUE>";
}

std::string classParam(const std::string &cls) {
    return R"(<IPARAMVALUE NAME="ClassName"><CLASSNAME NAME=")" + cls + R"("/></IPARAMVALUE>)";
}

int deadPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace servertest
