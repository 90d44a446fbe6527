#include "vk9gate/core/Config.h"

#include "transport/Printable.h"
#include "transport/SerialSettings.h"
#include "vk9gate/core/PjLink.h"

#include <toml++/toml.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace vk9::gate {

namespace {

bool validTopic(std::string_view topic) {
    std::size_t level = 0; // characters of the level so far
    for (const char c : topic) {
        if (c == '/') {
            if (level == 0) {
                return false;
            }
            level = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') {
            ++level;
        } else {
            return false;
        }
    }
    return level != 0;
}

// This computer's name, and the file's stem, as a client id may hold them.
std::string defaultClientId(const std::string& path) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string stem = path.substr(path.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind(".toml"));
    std::string id = "vk9gate-" + std::string(host) + "-" + stem;
    std::replace_if(
        id.begin(), id.end(),
        [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_';
        },
        '-');
    return id;
}

class Reader;
// A key of a table: its name, and how its value is read into the table's settings.
template <class Target> struct Key {
    std::string_view name;
    void (*read)(Reader& r, const toml::node& value, const std::string& key, Target& target);
};

// Reads the keys of tables, each by its row; an unknown key or a value of the wrong kind is
// an error naming the file, the line and the key.
class Reader {
public:
    Reader(std::string path, std::vector<std::string>& errors)
        : m_path(std::move(path)), m_errors(errors) {}

    std::string at(const toml::source_region& where) const {
        return m_path + ":" + std::to_string(where.begin.line);
    }
    void error(const toml::node& node, const std::string& key, const std::string& why) {
        m_errors.push_back(at(node.source()) + ": " + key + ": " + why);
    }

    template <class Target, std::size_t N>
    void read(const toml::node& node, const std::string& name,
              const std::array<Key<Target>, N>& keys, Target& target) {
        const auto* table = node.as_table();
        if (table == nullptr) {
            error(node, name, "a table, [" + name + "]");
            return;
        }
        for (const auto& [key, value] : *table) {
            const std::string full =
                name.empty() ? std::string(key.str()) : name + "." + std::string(key.str());
            const auto row = std::find_if(keys.begin(), keys.end(), [&](const Key<Target>& k) {
                return k.name == key.str();
            });
            if (row != keys.end()) {
                row->read(*this, value, full, target);
                continue;
            }
            std::vector<std::string_view> known;
            for (const Key<Target>& k : keys) {
                known.push_back(k.name);
            }
            std::sort(known.begin(), known.end());
            std::string list;
            for (const std::string_view k : known) {
                list += (list.empty() ? "" : ", ") + std::string(k);
            }
            m_errors.push_back(at(key.source()) + ": " + full + ": unknown key; " +
                               (name.empty() ? "the tables" : "the keys of " + name) + " are " +
                               list);
        }
    }

    // Typed values; a value of another type is an error naming what was wanted.
    bool text(const toml::node& node, const std::string& key, std::string& out) {
        if (const auto* v = node.as_string()) {
            out = v->get();
            return true;
        }
        error(node, key, "a text in quotes");
        return false;
    }
    template <class Number>
    void number(const toml::node& node, const std::string& key, long long least, long long most,
                Number& out) {
        const auto* v = node.as_integer();
        if (v == nullptr || v->get() < least || v->get() > most) {
            error(node, key,
                  "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
            return;
        }
        out = Number(v->get());
    }
    void boolean(const toml::node& node, const std::string& key, bool& out) {
        if (const auto* v = node.as_boolean()) {
            out = v->get();
        } else {
            error(node, key, "true or false");
        }
    }
    void listen(const toml::node& node, const std::string& key, ListenAddress& out,
                std::optional<int> defaultPort = std::nullopt) {
        std::string text;
        if (!this->text(node, key, text)) {
            return;
        }
        if (defaultPort) { // an address alone: "0.0.0.0", "::", "[::1]"
            unsigned char v6[16];
            const bool bare = inet_pton(AF_INET6, text.c_str(), v6) == 1;
            text = bare ? "[" + text + "]:" + std::to_string(*defaultPort)
                   : text.find(':') == std::string::npos || text.back() == ']'
                       ? text + ":" + std::to_string(*defaultPort)
                       : text;
        }
        if (const auto a = parseListenAddress(text)) {
            out = *a;
        } else {
            error(node, key,
                  defaultPort ? "ADDRESS:PORT or ADDRESS, such as 0.0.0.0:4352"
                              : "ADDRESS:PORT, such as 127.0.0.1:4001 or [::1]:4001");
        }
    }
    void password(const toml::node& node, const std::string& key, std::string& file,
                  std::string& out, std::size_t longest) {
        if (text(node, key, file) && !file.empty()) {
            const Password password = readPasswordFile(file, longest);
            out = password.text;
            if (!password.error.empty()) {
                error(node, key, password.error);
            }
        }
    }
    // Levels of a topic: names between single slashes, none empty.
    void topic(const toml::node& node, const std::string& key, std::string& out) {
        if (text(node, key, out) && !validTopic(out)) {
            error(node, key,
                  "levels of letters, digits, \"-\" and \"_\" between single \"/\", such "
                  "as \"vk9\" or \"building/vk9\"");
        }
    }
    // A name in topics: letters, digits and the characters allowed besides.
    void name(const toml::node& node, const std::string& key, std::string& out,
              std::string_view also) {
        if (text(node, key, out) &&
            (out.empty() || !std::all_of(out.begin(), out.end(), [&](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                        also.find(c) != std::string_view::npos;
             }))) {
            error(node, key, "letters, digits and \"" + std::string(also) + "\"");
        }
    }

private:
    std::string m_path;
    std::vector<std::string>& m_errors;
};

using Node = toml::node;
using Name = std::string;

// clang-format off
constexpr std::array kLineKeys{
    Key<GateConfig>{"port", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.text(n, k, c.line); }},
    Key<GateConfig>{"speed", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        if (const auto* v = n.as_integer(); v != nullptr && (v->get() == 19200 || v->get() == 9600)) {
            c.speed = int(v->get());
        } else {
            r.error(n, k, "19200 or 9600");
        }
    }},
    Key<GateConfig>{"listen", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.listen(n, k, c.listen); }},
    Key<GateConfig>{"max_clients", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.number(n, k, 1, 256, c.maxClients); }},
    Key<GateConfig>{"allow", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        const auto* list = n.as_array();
        for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
            const auto* text = (*list)[i].as_string();
            if (text == nullptr || !isSubnet(text->get())) {
                list = nullptr;
                break;
            }
            c.allow.push_back(text->get());
        }
        if (list == nullptr) {
            r.error(n, k, "addresses and networks that may connect, such as [\"192.0.2.0/24\", \"127.0.0.1\"]");
        }
    }},
    Key<GateConfig>{"insecure_open", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.boolean(n, k, c.insecureOpen); }},
    Key<GateConfig>{"max_wait_ms", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.number(n, k, 100, 60000, c.maxWait); }},
    Key<GateConfig>{"late_ms", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.number(n, k, 500, 60000, c.lateWindow); }},
    Key<GateConfig>{"probe_seconds", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.number(n, k, 1, 3600, c.probe); }},
    Key<GateConfig>{"traffic_log", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        if (r.text(n, k, c.trafficLog) && !c.trafficLog.empty() && c.trafficLog.front() != '/') {
            r.error(n, k, c.trafficLog + ": the file's full path");
        }
    }},
};

constexpr std::array kPjLinkKeys{
    Key<PjLinkConfig>{"listen", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.listen(n, k, c.listen, 4352); }},
    Key<PjLinkConfig>{"password_file", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.password(n, k, c.passwordFile, c.password, 32); }},
    Key<PjLinkConfig>{"inputs", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) {
        const auto* list = n.as_array();
        bool good = list != nullptr && list->size() == 4;
        for (std::size_t i = 0; good && i < 4; ++i) {
            const auto* code = (*list)[i].as_string();
            good = code != nullptr && code->get().size() == 2 && code->get()[0] >= '1' &&
                   code->get()[0] <= '5' && code->get()[1] >= '1' && code->get()[1] <= '9';
            c.inputs[i] = good ? code->get() : "";
        }
        if (!good) {
            r.error(n, k, "four PJLink inputs, such as [\"11\", \"12\", \"31\", \"32\"]");
        }
        for (std::size_t i = 0; good && i < 4; ++i) {
            if (std::count(c.inputs.begin(), c.inputs.end(), c.inputs[i]) > 1) {
                r.error(n, k, "\"" + c.inputs[i] + "\" is there twice; each input is one PJLink input");
                break;
            }
        }
    }},
    Key<PjLinkConfig>{"max_connections", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.number(n, k, 1, 64, c.maxConnections); }},
    Key<PjLinkConfig>{"insecure_no_password", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.boolean(n, k, c.insecureNoPassword); }},
    Key<PjLinkConfig>{"manufacturer", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.text(n, k, c.manufacturer); }},
    Key<PjLinkConfig>{"product", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.text(n, k, c.product); }},
    Key<PjLinkConfig>{"info", [](Reader& r, const Node& n, const Name& k, PjLinkConfig& c) { r.text(n, k, c.info); }},
};

constexpr std::array kProjectorKeys{
    Key<ProjectorConfig>{"address", [](Reader& r, const Node& n, const Name& k, ProjectorConfig& p) {
        static constexpr std::array<std::string_view, 5> kAddresses{"", "001", "002", "003", "004"};
        if (r.text(n, k, p.address) &&
            std::find(kAddresses.begin(), kAddresses.end(), p.address) == kAddresses.end()) {
            r.error(n, k, "\"001\" to \"004\", or \"\" for one projector without an address");
        }
    }},
    Key<ProjectorConfig>{"name", [](Reader& r, const Node& n, const Name& k, ProjectorConfig& p) { r.text(n, k, p.name); }},
    Key<ProjectorConfig>{"pjlink", [](Reader& r, const Node& n, const Name& k, ProjectorConfig& p) {
        r.read(n, k, kPjLinkKeys, p.pjlink.emplace());
    }},
};

constexpr std::array kMqttKeys{
    Key<MqttConfig>{"broker", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) {
        std::string text;
        if (!r.text(n, k, text)) {
            return;
        }
        if (const auto broker = parseBrokerAddress(text)) {
            m.host = broker->host;
            m.port = broker->port;
            m.tls = m.tls || broker->tls;
        } else {
            r.error(n, k, "HOST:PORT, HOST, mqtt://HOST:PORT or mqtts://HOST:PORT (TLS), such as 127.0.0.1:1883 or [::1]:1883");
        }
    }},
    Key<MqttConfig>{"client_id", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.name(n, k, m.clientId, "-_"); }},
    Key<MqttConfig>{"base_topic", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.topic(n, k, m.baseTopic); }},
    Key<MqttConfig>{"discovery_prefix", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.topic(n, k, m.discoveryPrefix); }},
    Key<MqttConfig>{"poll_seconds", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.number(n, k, 5, 3600, m.poll); }},
    Key<MqttConfig>{"user", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.text(n, k, m.user); }},
    Key<MqttConfig>{"password_file", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) { r.password(n, k, m.passwordFile, m.password, 256); }},
    Key<MqttConfig>{"ca_file", [](Reader& r, const Node& n, const Name& k, MqttConfig& m) {
        if (!r.text(n, k, m.caFile) || m.caFile.empty()) {
            return;
        }
        m.tls = true;
        const FileText file = readRegularFile(m.caFile, 4 << 20, true); // a link, as in /etc/ssl/certs
        if (m.caFile.front() != '/') {
            r.error(n, k, m.caFile + ": the file's full path");
        } else if (!file.error.empty()) {
            r.error(n, k, file.error);
        } else if (file.text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            r.error(n, k, m.caFile + ": holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")");
        }
    }},
};

constexpr std::array kWebKeys{
    Key<WebConfig>{"listen", [](Reader& r, const Node& n, const Name& k, WebConfig& w) { r.listen(n, k, w.listen); }},
    Key<WebConfig>{"password_file", [](Reader& r, const Node& n, const Name& k, WebConfig& w) { r.password(n, k, w.passwordFile, w.password, 128); }},
    Key<WebConfig>{"cert_file", [](Reader& r, const Node& n, const Name& k, WebConfig& w) {
        if (!r.text(n, k, w.certFile) || w.certFile.empty()) {
            return;
        }
        const FileText file = readRegularFile(w.certFile, 1 << 20, true);
        w.certificate = file.text;
        if (w.certFile.front() != '/') {
            r.error(n, k, w.certFile + ": the file's full path");
        } else if (!file.error.empty()) {
            r.error(n, k, file.error);
        } else if (file.text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            r.error(n, k, w.certFile + ": holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")");
        }
    }},
    Key<WebConfig>{"key_file", [](Reader& r, const Node& n, const Name& k, WebConfig& w) {
        if (!r.text(n, k, w.keyFile) || w.keyFile.empty()) {
            return;
        }
        const Password file = readSecretFile(w.keyFile, 1 << 16);
        w.key = file.text;
        if (!file.error.empty()) {
            r.error(n, k, file.error);
        } else if (file.text.find("PRIVATE KEY-----") == std::string::npos) {
            r.error(n, k, w.keyFile + ": holds no private key (PEM, \"-----BEGIN PRIVATE KEY-----\")");
        }
    }},
    Key<WebConfig>{"max_clients", [](Reader& r, const Node& n, const Name& k, WebConfig& w) { r.number(n, k, 1, 256, w.maxClients); }},
    Key<WebConfig>{"insecure_no_password", [](Reader& r, const Node& n, const Name& k, WebConfig& w) { r.boolean(n, k, w.insecureNoPassword); }},
};

constexpr std::array kMetricsKeys{
    Key<GateConfig>{"listen", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.listen(n, k, *c.metrics); }},
};

constexpr std::array kTables{
    Key<GateConfig>{"line", [](Reader& r, const Node& n, const Name& k, GateConfig& c) { r.read(n, k, kLineKeys, c); }},
    Key<GateConfig>{"projector", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        const auto* list = n.as_array();
        if (list == nullptr || !list->is_array_of_tables()) {
            r.error(n, k, "tables, each [[projector]]");
            return;
        }
        for (const toml::node& each : *list) {
            ProjectorConfig& p = c.projectors.emplace_back();
            p.line = int(each.source().begin.line);
            r.read(each, k, kProjectorKeys, p);
            if (!each.as_table()->contains("address")) {
                r.error(each, k + ".address", "missing");
            }
        }
    }},
    Key<GateConfig>{"mqtt", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        r.read(n, k, kMqttKeys, c.mqtt.emplace());
    }},
    Key<GateConfig>{"web", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        r.read(n, k, kWebKeys, c.web.emplace());
    }},
    Key<GateConfig>{"metrics", [](Reader& r, const Node& n, const Name& k, GateConfig& c) {
        c.metrics.emplace(ListenAddress{"127.0.0.1", 9640});
        r.read(n, k, kMetricsKeys, c);
    }},
};
// clang-format on

} // namespace

std::string ProjectorConfig::title() const {
    return "projector " + (address.empty() ? std::string("without an address") : address) +
           (name.empty() ? "" : " (" + name + ")");
}

FileText readRegularFile(const std::string& path, std::size_t longest, bool followLink) {
    // Opened once, waiting on no FIFO, and checked on what was opened.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int error = errno;
        return {{},
                path + ": " +
                    (error == ELOOP && !followLink
                         ? std::string("a symbolic link; give the file itself")
                     : error == EACCES ? "permission denied to user " + std::to_string(::geteuid())
                                       : std::string(std::strerror(error))),
                0,
                error == ENOENT,
                error == EACCES};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    ::fstat(fd, &info);
    if (!S_ISREG(info.st_mode)) {
        return {{},
                path + (S_ISDIR(info.st_mode)    ? ": a folder, not a file"
                        : S_ISFIFO(info.st_mode) ? ": a FIFO, not a file"
                                                 : ": not a regular file")};
    }
    if (std::size_t(info.st_size) > longest) {
        return {{}, path + ": over " + std::to_string(longest) + " bytes"};
    }
    std::string text(std::size_t(info.st_size), '\0');
    const unsigned mode = info.st_mode;
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0) {
            return {{},
                    path + ": cannot be read" +
                        (n < 0 ? " (" + std::string(std::strerror(errno)) + ")" : "")};
        }
        got += std::size_t(n);
    }
    return {text, {}, mode};
}

Password readSecretFile(const std::string& given, std::size_t longest) {
    if (given.empty()) {
        return {{}, "an empty name"};
    }
    // A name without a folder is a credential systemd hands the service (LoadCredential=).
    const bool credential = given.find('/') == std::string::npos;
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (credential && (credentials == nullptr || *credentials == '\0')) {
        return {{},
                given + ": a credential, but the gate was given none: LoadCredential=" + given +
                    ":PATH in its unit, or the file's full path"};
    }
    if (!credential && given.front() != '/') {
        return {{}, given + ": the file's full path, or a credential's name (without a folder)"};
    }
    const std::string path = credential ? std::string(credentials) + "/" + given : given;
    const FileText file = readRegularFile(path, longest, false);
    if (!file.error.empty()) {
        return {{},
                file.error + (credential && file.missing ? ": no such credential; LoadCredential=" +
                                                               given + ":PATH in the unit gives it"
                              : file.denied ? ": a credential (LoadCredential=) needs none"
                                            : "")};
    }
    if ((file.mode & (S_IRWXO | S_IWGRP)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", file.mode & 07777);
        return {{},
                path + ": " +
                    ((file.mode & S_IRWXO) != 0 ? "readable by others" : "writable by its group") +
                    " (mode " + mode + "): chmod 600 " + path};
    }
    return {file.text, {}};
}

Password readPasswordFile(const std::string& given, std::size_t longest) {
    Password file = readSecretFile(given, 4096);
    if (!file.error.empty()) {
        return file;
    }
    const std::string text = file.text.substr(0, file.text.find('\n'));
    if (text.empty() || text.size() > longest || !allPrintable(text)) {
        const bool credential = given.find('/') == std::string::npos;
        const std::string path =
            credential ? std::string(std::getenv("CREDENTIALS_DIRECTORY")) + "/" + given : given;
        return {{},
                path + ": a password is 1 to " + std::to_string(longest) +
                    " printable characters, on the first line"};
    }
    return {text, {}};
}

bool ListenAddress::loopback() const {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string ListenAddress::hostAddress() const {
    return host == "localhost" ? "127.0.0.1" : host;
}

std::string ListenAddress::text() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(port);
    unsigned char address[16];
    const bool ip = inet_pton(AF_INET, host.c_str(), address) == 1 ||
                    inet_pton(AF_INET6, host.c_str(), address) == 1 || host == "localhost";
    if (!ip || number < 1 || number > 65535) {
        return std::nullopt;
    }
    return ListenAddress{host, number};
}

std::optional<BrokerAddress> parseBrokerAddress(const std::string& text) {
    BrokerAddress broker;
    std::string rest = text;
    if (rest.rfind("mqtt://", 0) == 0) {
        rest = rest.substr(7);
    } else if (rest.rfind("mqtts://", 0) == 0) {
        rest = rest.substr(8);
        broker.tls = true;
        broker.port = 8883;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back(); // "mqtt://host:1883/", as people write it
    }
    unsigned char v6[16]; // in brackets only: "::1:1883" could be either
    const auto close = rest.find(']');
    const auto colon = rest.find(':', close == std::string::npos ? 0 : close);
    broker.host = rest.substr(0, colon);
    if (broker.host.size() > 2 && broker.host.front() == '[' && broker.host.back() == ']') {
        broker.host = broker.host.substr(1, broker.host.size() - 2);
        if (inet_pton(AF_INET6, broker.host.c_str(), v6) != 1) {
            return std::nullopt;
        }
    }
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
            std::stoi(port) > 65535) {
            return std::nullopt;
        }
        broker.port = std::stoi(port);
    }
    const bool named = !broker.host.empty() &&
                       broker.host.find_first_of("/@?#[] \t") == std::string::npos &&
                       allPrintable(broker.host);
    return named ? std::optional(broker) : std::nullopt;
}

bool isSubnet(const std::string& text) {
    const auto slash = text.find('/');
    const std::string host = text.substr(0, slash);
    unsigned char address[16];
    const bool v4 = inet_pton(AF_INET, host.c_str(), address) == 1;
    if (!v4 && inet_pton(AF_INET6, host.c_str(), address) != 1) {
        return false;
    }
    if (slash == std::string::npos) {
        return true;
    }
    const std::string bits = text.substr(slash + 1);
    return !bits.empty() && bits.size() <= 3 &&
           bits.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(bits) <= (v4 ? 32 : 128);
}

std::vector<std::string> checkGateConfig(const GateConfig& config) {
    std::vector<std::string> errors;
    const std::string where = config.file.empty() ? "" : config.file + ": ";
    if (config.line.empty()) {
        errors.push_back(where + "line.port: no line named");
    } else if (const auto parsed = parseLineAddress(config.line); !parsed.address) {
        errors.push_back(where + "line.port: " + parsed.error);
    } else if (parsed.address->kind == LineAddress::Kind::Gate) {
        errors.push_back(where + "line.port: " + config.line +
                         ": a gate's line is a device, tcp:// or rfc2217://; gate:// is how "
                         "clients reach a gate");
    }
    const auto at = [&](const ProjectorConfig& p) {
        return config.file.empty()
                   ? std::string()
                   : config.file + (p.line > 0 ? ":" + std::to_string(p.line) : "") + ": ";
    };
    if (!config.listen.loopback() && config.allow.empty() && !config.insecureOpen) {
        errors.push_back(
            config.file.empty()
                ? "--listen " + config.listen.text() +
                      " is open beyond this computer to anyone: give --allow with each address "
                      "or network that may connect (192.0.2.0/24, 127.0.0.1), or --insecure-open"
                : where + "line.listen " + config.listen.text() +
                      " is open beyond this computer to anyone: set line.allow = "
                      "[\"192.0.2.0/24\", \"127.0.0.1\"], the addresses that may connect, or "
                      "line.insecure_open = true");
    }
    if (config.mqtt && !config.mqtt->passwordFile.empty() && config.mqtt->user.empty()) {
        errors.push_back(where + "mqtt.password_file: set mqtt.user too; a broker takes a "
                                 "password only with a user's name");
    }
    if (config.web) {
        const WebConfig& w = *config.web;
        if (w.certFile.empty() != w.keyFile.empty()) {
            errors.push_back(where + "web: TLS needs both web.cert_file and web.key_file");
        }
        if (w.password.empty() && !w.listen.loopback() && !w.insecureNoPassword) {
            errors.push_back(where + "web.listen " + w.listen.text() +
                             " is open beyond this computer without a password: set "
                             "web.password_file, or web.insecure_no_password = true");
        }
    }
    if (!config.trafficLog.empty()) {
        const std::string& log = config.trafficLog;
        const auto slash = log.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : log.substr(0, std::max<std::size_t>(slash, 1));
        struct stat info {};
        const bool there = ::stat(log.c_str(), &info) == 0;
        const std::string why =
            there                                 ? (S_ISDIR(info.st_mode)              ? "a folder, not a file"
                                                     : ::access(log.c_str(), W_OK) == 0 ? ""
                                                                                        : std::strerror(errno))
            : ::stat(folder.c_str(), &info) != 0  ? folder + ": " + std::strerror(errno)
            : !S_ISDIR(info.st_mode)              ? folder + ": not a folder"
            : ::access(folder.c_str(), W_OK) != 0 ? folder + ": " + std::strerror(errno)
                                                  : "";
        if (!why.empty()) {
            errors.push_back(where + (config.file.empty() ? "--log " : "line.traffic_log ") + log +
                             ": cannot be written (" + why + ")");
        }
    }
    std::set<std::string> addresses;
    for (const ProjectorConfig& p : config.projectors) {
        if (!addresses.insert(p.address).second) {
            errors.push_back(at(p) + "projector.address: \"" + p.address + "\" is there twice");
        }
    }
    // Two listeners on one port clash when they share a host, or either listens on all.
    std::vector<ListenAddress> listening{config.listen};
    const auto clashes = [&](const ListenAddress& a) {
        const auto all = [](const std::string& h) { return h == "0.0.0.0" || h == "::"; };
        return std::any_of(listening.begin(), listening.end(), [&](const ListenAddress& b) {
            return a.port == b.port &&
                   (a.hostAddress() == b.hostAddress() || all(a.host) || all(b.host));
        });
    };
    for (const ProjectorConfig& p : config.projectors) {
        if (!p.pjlink) {
            continue;
        }
        if (clashes(p.pjlink->listen)) {
            errors.push_back(at(p) + p.title() + ": pjlink.listen " + p.pjlink->listen.text() +
                             " is taken by another listener");
        }
        listening.push_back(p.pjlink->listen);
        if (p.pjlink->password.empty() && !p.pjlink->listen.loopback() &&
            !p.pjlink->insecureNoPassword) {
            errors.push_back(at(p) + p.title() + ": pjlink.listen " + p.pjlink->listen.text() +
                             " is open beyond this computer without a password: set "
                             "pjlink.password_file, or pjlink.insecure_no_password = true");
        }
        struct Text {
            const char* key;
            const std::string& text;
            std::size_t longest;
        };
        const Text texts[] = {{"name", p.name, pjlink::kLongestName},
                              {"pjlink.manufacturer", p.pjlink->manufacturer, pjlink::kLongestInfo},
                              {"pjlink.product", p.pjlink->product, pjlink::kLongestInfo},
                              {"pjlink.info", p.pjlink->info, pjlink::kLongestInfo}};
        for (const auto& [key, text, longest] : texts) {
            if (!allPrintable(text)) {
                errors.push_back(at(p) + p.title() + ": " + key +
                                 ": PJLink texts are printable ASCII");
            } else if (text.size() > longest) {
                errors.push_back(at(p) + p.title() + ": " + key + ": " +
                                 std::to_string(text.size()) + " characters; PJLink carries " +
                                 std::to_string(longest));
            }
        }
    }
    if (config.metrics && clashes(*config.metrics)) {
        errors.push_back(where + "metrics.listen " + config.metrics->text() +
                         " is taken by another listener");
    }
    if (config.metrics && !config.metrics->loopback() && config.allow.empty() &&
        !config.insecureOpen) {
        errors.push_back(where + "metrics.listen " + config.metrics->text() +
                         " is open beyond this computer to anyone: set line.allow, the "
                         "addresses that may connect, or line.insecure_open = true");
    }
    if (config.metrics) {
        listening.push_back(*config.metrics);
    }
    if (config.web && clashes(config.web->listen)) {
        errors.push_back(where + "web.listen " + config.web->listen.text() +
                         " is taken by another listener");
    }
    if (addresses.count("") != 0 && addresses.size() > 1) {
        errors.push_back(where + "projector: address \"\" (one projector without an address) "
                                 "cannot share the line with addressed projectors");
    }
    return errors;
}

ReadConfig readGateConfig(const std::string& path) {
    ReadConfig read;
    toml::table table;
    const FileText file = readRegularFile(path, 1 << 20, true);
    if (!file.error.empty()) {
        read.errors.push_back(file.error);
        return read;
    }
    try {
        table = toml::parse(file.text, path);
    } catch (const toml::parse_error& e) {
        read.errors.push_back(path + ":" + std::to_string(e.source().begin.line) + ": " +
                              std::string(e.description()));
        return read;
    }
    GateConfig config;
    config.file = path;
    Reader r(path, read.errors);
    r.read(table, "", kTables, config);
    if (config.mqtt) {
        char* real = ::realpath(path.c_str(), nullptr);
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        config.mqtt->gate = std::string(host) + ":" + (real != nullptr ? real : path);
        std::free(real);
        if (config.mqtt->clientId.empty()) {
            config.mqtt->clientId = defaultClientId(path);
        }
    }
    if (!table.contains("line")) {
        read.errors.push_back(path +
                              ": [line]: missing; it names the line: port = \"/dev/ttyUSB0\"");
    }
    if (read.errors.empty()) {
        for (std::string& e : checkGateConfig(config)) {
            read.errors.push_back(std::move(e));
        }
    }
    if (read.errors.empty()) {
        read.config = std::move(config);
    }
    return read;
}

} // namespace vk9::gate
