// The desktop's proxy settings as the system's reader gives them: GNOME's, written into a settings file of
// the test's own, read through libproxy; the proxy variables kept out of libproxy's view; a reading that
// hangs given up.
#include "platform/SystemProxy.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace morvel {
namespace {

using test::WorkFolder;
using namespace std::chrono_literals;

// What the environment says about desktops and proxies, put back as it was when the test ends.
class ScopedEnvironment
{
  public:
    ScopedEnvironment()
    {
        for (const char* name :
             {"DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "XDG_CONFIG_HOME",
              "GSETTINGS_BACKEND", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
              "ALL_PROXY", "no_proxy", "NO_PROXY", "_PX_DEBUG_PACURL"}) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

bool Installed(const char* pattern)
{
    glob_t found{};
    const bool any = ::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

// "<scheme>://<host:port>" as the desktop named it, "nothing" when it names no proxy.
std::string Answer(SystemProxyReader& reader, std::string_view url, std::chrono::milliseconds timeout = 20s)
{
    const std::optional<SystemProxySetting> setting = reader.For(url, timeout);
    if (!setting)
        return "nothing";
    EXPECT_EQ(setting->From, SystemProxySetting::Source::DesktopSettings);
    EXPECT_FALSE(setting->Direct);
    EXPECT_TRUE(setting->BypassList.empty());
    return setting->ProxyList;
}

// A GNOME session whose settings live in a file of the test's own (GSettings' keyfile back end), which
// libproxy's GNOME module reads through its helper.
class DesktopProxySettings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!Installed("/usr/lib/*/libproxy/*/modules/config_gnome3.so") ||
            !std::filesystem::exists("/usr/share/glib-2.0/schemas/org.gnome.system.proxy.gschema.xml"))
            GTEST_SKIP()
                << "GNOME's proxy settings need libproxy1-plugin-gsettings and gsettings-desktop-schemas "
                   "(scripts/install-deps.sh installs them)";
        ScopedEnvironment::Set("XDG_CONFIG_HOME", folder_.Path() + "/config");
        ScopedEnvironment::Set("GSETTINGS_BACKEND", "keyfile");
        ScopedEnvironment::Set("DESKTOP_SESSION", "gnome");
    }

    // GNOME's proxy settings: the groups and keys of the settings file, as gsettings would write them.
    void WriteGnomeSettings(const std::string& keys) const
    {
        std::filesystem::create_directories(folder_.Path() + "/config/glib-2.0/settings");
        WorkFolder::Write("config/glib-2.0/settings/keyfile", keys);
    }

    ScopedEnvironment environment_;
    WorkFolder folder_;
};

TEST_F(DesktopProxySettings, GnomesManualProxyForEachSchemeAndTheHostsItIgnores)
{
    WriteGnomeSettings("[system/proxy]\nmode='manual'\nignore-hosts=['skip.test', '10.0.0.0/8']\n\n"
                       "[system/proxy/http]\nhost='127.0.0.1'\nport=3128\n\n"
                       "[system/proxy/https]\nhost='127.0.0.1'\nport=3129\n");
    SystemProxyReader reader;
    EXPECT_EQ(Answer(reader, "http://updates.test:80/app.2.exe"), "http://127.0.0.1:3128");
    EXPECT_EQ(Answer(reader, "https://updates.test:443/app.2.exe"), "http://127.0.0.1:3129");
    EXPECT_EQ(Answer(reader, "https://skip.test:443/app.2.exe"), "nothing");
    EXPECT_EQ(Answer(reader, "http://10.1.2.3:80/app.2.exe"), "nothing");
}

// GNOME's own programs read "manual" the same way: the http proxy is for http alone, and an https URL goes
// direct where the https field is empty.
TEST_F(DesktopProxySettings, GnomesManualProxyForHttpAloneLeavesHttpsDirect)
{
    WriteGnomeSettings("[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=3128\n");
    SystemProxyReader reader;
    EXPECT_EQ(Answer(reader, "http://updates.test/app.2.exe"), "http://127.0.0.1:3128");
    EXPECT_EQ(Answer(reader, "https://updates.test/"), "nothing");
}

TEST_F(DesktopProxySettings, AScriptsFirstAnswerOfAnyScheme)
{
    if (!Installed("/usr/lib/*/libproxy/*/modules/pacrunner_*.so"))
        GTEST_SKIP() << "a configuration script needs libproxy1-plugin-webkit (or -mozjs where there is one)";
    WorkFolder::Write("proxy.pac", "function FindProxyForURL(url, host) {\n"
                                   "  if (host == 'updates.test') return 'PROXY 127.0.0.1:4000; DIRECT';\n"
                                   "  if (host == 'socks.test') return 'SOCKS5 127.0.0.1:1080';\n"
                                   "  return 'DIRECT';\n"
                                   "}\n");
    WriteGnomeSettings("[system/proxy]\nmode='auto'\nautoconfig-url='file://" + folder_.Path() +
                       "/proxy.pac'\n");
    SystemProxyReader reader;
    EXPECT_EQ(Answer(reader, "https://updates.test:443/app.2.exe"), "http://127.0.0.1:4000");
    EXPECT_EQ(Answer(reader, "https://socks.test:443/app.2.exe"), "socks5://127.0.0.1:1080");
    EXPECT_EQ(Answer(reader, "https://other.test:443/app.2.exe"), "nothing");
}

// Why the desktop's answer cannot be used, "usable" when it can.
std::string Unusable(SystemProxyReader& reader, std::string_view url)
{
    const std::optional<SystemProxySetting> setting = reader.For(url, 20s);
    if (!setting)
        return "usable: nothing";
    return setting->Unusable.empty() ? "usable: " + setting->ProxyList : setting->Unusable;
}

// libproxy drops what it cannot read in a script's answer and answers direct:// once nothing is left, as
// for DIRECT, and for an answer that is not text. The reader takes the answer as the script gave it.
TEST_F(DesktopProxySettings, AScriptsAnswerThatNamesNoUsableProxyIsNeverTakenAsDirect)
{
    if (!Installed("/usr/lib/*/libproxy/*/modules/pacrunner_*.so"))
        GTEST_SKIP() << "a configuration script needs libproxy1-plugin-webkit (or -mozjs where there is one)";
    WorkFolder::Write("proxy.pac", "function FindProxyForURL(url, host) {\n"
                                   "  if (host == 'https.test') return 'HTTPS 127.0.0.1:4443';\n"
                                   "  if (host == 'http.test') return ' http 127.0.0.1:4000 ;DIRECT';\n"
                                   "  if (host == 'bare.test') return 'PROXY';\n"
                                   "  if (host == 'word.test') return 'NONSENSE 127.0.0.1:4000';\n"
                                   "  if (host == 'two.test') return 'PROXY 127.0.0.1:4000 127.0.0.1:4001';\n"
                                   "  if (host == 'long.test') {\n"
                                   "    var s = 'PROXY ';\n"
                                   "    while (s.length < 70000) s += 'a';\n"
                                   "    return s + ':1';\n"
                                   "  }\n"
                                   "  if (host == 'number.test') return 42;\n"
                                   "  if (host == 'empty.test') return '';\n"
                                   "  return 'DIRECT';\n"
                                   "}\n");
    WriteGnomeSettings("[system/proxy]\nmode='auto'\nautoconfig-url='file://" + folder_.Path() +
                       "/proxy.pac'\n");
    SystemProxyReader reader;
    // HTTPS names a proxy of a scheme the caller refuses by name.
    EXPECT_EQ(Unusable(reader, "https://https.test/"), "usable: https://127.0.0.1:4443");
    EXPECT_EQ(Unusable(reader, "https://http.test/"), "usable: http://127.0.0.1:4000");
    EXPECT_EQ(Unusable(reader, "https://bare.test/"),
              "the configuration script answered \"PROXY\", which names neither a proxy nor DIRECT");
    EXPECT_EQ(Unusable(reader, "https://word.test/"),
              "the configuration script answered \"NONSENSE 127.0.0.1:4000\", which names neither a proxy "
              "nor DIRECT");
    EXPECT_EQ(Unusable(reader, "https://two.test/"),
              "the configuration script answered \"PROXY 127.0.0.1:4000 127.0.0.1:4001\", which names "
              "neither a proxy nor DIRECT");
    EXPECT_EQ(Unusable(reader, "https://long.test/"),
              "the configuration script's answer is longer than 16384 bytes");
    EXPECT_EQ(Unusable(reader, "https://other.test/"), "usable: nothing");

    EXPECT_EQ(Unusable(reader, "https://number.test/"), "the configuration script's answer is not text");
    EXPECT_EQ(Unusable(reader, "https://empty.test/"),
              "the configuration script answered \"\", which names neither a proxy nor DIRECT");
    EXPECT_EQ(Unusable(reader, "https://other.test/"), "usable: nothing");
}

// libproxy would take HTTP_PROXY for an http URL, and http_proxy for an https one, which the launcher's own
// rules refuse; and a script named by _PX_DEBUG_PACURL. With no desktop module that answers, it falls back
// on them: the reader must show it none, and leave them to this process.
TEST_F(DesktopProxySettings, TheProxyVariablesAreKeptOutOfLibproxysView)
{
    ::unsetenv("DESKTOP_SESSION");
    WorkFolder::Write("proxy.pac",
                      "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:4000'; }\n");
    ScopedEnvironment::Set("HTTP_PROXY", "http://127.0.0.1:3128");
    ScopedEnvironment::Set("http_proxy", "http://127.0.0.1:3128");
    ScopedEnvironment::Set("all_proxy", "http://127.0.0.1:3128");
    ScopedEnvironment::Set("_PX_DEBUG_PACURL", "file://" + folder_.Path() + "/proxy.pac");
    SystemProxyReader reader;
    EXPECT_EQ(Answer(reader, "http://updates.test:80/app.2.exe"), "nothing");
    EXPECT_EQ(Answer(reader, "https://updates.test:443/app.2.exe"), "nothing");
    EXPECT_STREQ(std::getenv("HTTP_PROXY"), "http://127.0.0.1:3128");
    EXPECT_STREQ(std::getenv("_PX_DEBUG_PACURL"), ("file://" + folder_.Path() + "/proxy.pac").c_str());
}

// A listening socket that never accepts: a connection to it is made by the system, and then nothing is
// ever answered on it.
class SilentServer
{
  public:
    SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port_; }

  private:
    int socket_;
    int port_ = 0;
};

// libproxy waits for a script's server without end; the reader gives up at the time-out, and does not
// ask again for as long as it lives, so that each request of a run does not wait as long once more.
TEST_F(DesktopProxySettings, AReadingThatRunsOutOfTimeIsGivenUpAndNotRepeated)
{
    const SilentServer server;
    WriteGnomeSettings("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:" +
                       std::to_string(server.Port()) + "/proxy.pac'\n");
    SystemProxyReader reader;
    EXPECT_EQ(Answer(reader, "https://updates.test:443/app.2.exe", 300ms), "nothing");

    WriteGnomeSettings(
        "[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=3129\n");
    EXPECT_EQ(Answer(reader, "https://updates.test:443/app.2.exe"), "nothing");
    SystemProxyReader another;
    EXPECT_EQ(Answer(another, "https://updates.test:443/app.2.exe"), "http://127.0.0.1:3129");
}

} // namespace
} // namespace morvel
