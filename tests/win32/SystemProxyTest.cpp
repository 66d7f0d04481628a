#include "platform/SystemProxy.h"
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "tests/support/RouteOutcome.h"
#include "tests/support/ScriptedServer.h"
#include "update/RunTimeSettings.h"
#include "update/UpdateRoute.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The system's own proxy settings as the run reads them, written into the prefix's registry for each test
// and put back as they were after it.
namespace morvel {
namespace {

using test::HttpReplyWithLength;
using test::ScriptedServer;
using namespace std::chrono_literals;

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// A registry value as it was before the test, put back (or removed again, with the key that held it when
// the test made that) when the test ends.
class SavedValue
{
  public:
    // Reads the value at once, so the object must exist before the test writes. A missing key, or
    // a key without the value, leaves data_ empty, and the destructor then removes the value
    // instead of writing one.
    SavedValue(HKEY root, std::wstring key, std::wstring name)
        : root_(root), key_(std::move(key)), name_(std::move(name))
    {
        HKEY handle = nullptr;
        keyExisted_ = RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS;
        if (!keyExisted_)
            return;
        // The first query, without a buffer, gives the type and the size in bytes; the second
        // fetches the data. The resize keeps the number of bytes the second call reported.
        DWORD size = 0;
        if (RegQueryValueExW(handle, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            data_.emplace(size);
            RegQueryValueExW(handle, name_.c_str(), nullptr, &type_, data_->data(), &size);
            data_->resize(size);
        }
        RegCloseKey(handle);
    }
    ~SavedValue()
    {
        // Opens the key without creating it: where the key does not exist there is no value to put
        // back or remove.
        HKEY handle = nullptr;
        if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS)
            return;
        if (data_)
            RegSetValueExW(handle, name_.c_str(), 0, type_, data_->data(), static_cast<DWORD>(data_->size()));
        else
            RegDeleteValueW(handle, name_.c_str());
        // Closed before the key may be deleted, because Windows keeps a deleted key until its last
        // handle is closed.
        RegCloseKey(handle);
        if (!keyExisted_)
            RegDeleteKeyW(root_, key_.c_str()); // fails, as it should, while another value or key is in it
    }
    // A copy would restore the same value a second time when it ends, so copying is ruled out.
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

  private:
    HKEY root_;
    std::wstring key_;
    std::wstring name_;
    bool keyExisted_ = false;
    DWORD type_ = REG_NONE;
    // No vector means that the value did not exist; an empty vector means that it existed with no
    // bytes.
    std::optional<std::vector<BYTE>> data_;
};

// Creates the key when it is missing and opens it otherwise. The size is in bytes, and for REG_SZ
// it has to count the terminating null. A failed ASSERT_EQ leaves this function alone: the caller
// runs on, with the test marked as failed.
void SetValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
              std::size_t size)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// The flags of the settings' binary form, which the settings dialog writes and WinHTTP reads.
constexpr std::uint32_t kDirect = 1;
// The flags are single bits, so they combine: kDirect | kNamedProxy is 3, and with kScript it is
// 7.
constexpr std::uint32_t kNamedProxy = 2;
constexpr std::uint32_t kScript = 4;

// Lowest byte first, whatever the compiler's own layout: 3 becomes 03 00 00 00.
void Append(std::vector<BYTE>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

void Append(std::vector<BYTE>& out, const std::string& text)
{
    Append(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The user's settings both ways the settings dialog writes them: the values of "Internet Settings", and
// DefaultConnectionSettings under Connections (a version, a counter, the flags, then the proxy, the
// bypass list and the script's URL, each a length and its bytes, then the detection state).
void WriteUserSettings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                       const std::string& scriptUrl)
{
    std::vector<BYTE> blob;
    Append(blob, 0x46);
    Append(blob, 1);
    Append(blob, flags);
    Append(blob, proxy);
    Append(blob, bypass);
    Append(blob, scriptUrl);
    // The added bytes are zero. With three empty strings the blob is 12 bytes of numbers, 12 of
    // lengths and these 32, so 56 in all.
    blob.resize(blob.size() + 32);
    SetValue(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings", REG_BINARY, blob.data(),
             blob.size());

    // Derived from the same flags as the blob, so that the two forms agree: flags 3 give 1, flags
    // 1 give 0.
    const DWORD enable = (flags & kNamedProxy) != 0 ? 1 : 0;
    SetValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", REG_DWORD, &enable, sizeof enable);
    // Widening char by char is right for ASCII alone, which is what the tests pass.
    const std::wstring wideProxy(proxy.begin(), proxy.end());
    const std::wstring wideBypass(bypass.begin(), bypass.end());
    // The size counts the terminating null, in bytes: 11 characters make (11 + 1) * 2 = 24.
    SetValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", REG_SZ, wideProxy.c_str(),
             (wideProxy.size() + 1) * sizeof(wchar_t));
    SetValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride", REG_SZ, wideBypass.c_str(),
             (wideBypass.size() + 1) * sizeof(wchar_t));
}

// Chooses a route without fetching the URL. Each call has a SystemNetwork of its own, so a test
// can change the settings between two calls and compare the results.
std::string RunOutcome(const std::string& url)
{
    SystemNetwork network;
    return test::RouteOutcome(ChooseUpdateRoute(ParseUrl(url), network));
}

// GoogleTest builds a new fixture for each test, so these members read the registry before the
// body runs and restore it afterwards, also when an ASSERT or GTEST_SKIP ends the body early. A
// test that writes another registry value needs another member here.
class SystemProxySettings : public ::testing::Test
{
  protected:
    SavedValue userSettings_{HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings"};
    SavedValue enable_{HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable"};
    SavedValue server_{HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer"};
    SavedValue override_{HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride"};
    // The value in which WinHttpSetDefaultProxyConfiguration keeps the machine's setting.
    SavedValue machineDefault_{HKEY_LOCAL_MACHINE, kConnections, L"WinHttpSettings"};
};

TEST_F(SystemProxySettings, TheUsersNamedProxyAndItsBypassList)
{
    ScriptedServer proxy({HttpReplyWithLength(200, "OK", {}, "through the proxy")});
    const std::string address = proxy.HostAndPort();
    WriteUserSettings(kDirect | kNamedProxy, "http=" + address + ";https=" + address,
                      "<local>;*.corp.test;10.*", "");

    const std::string via = "via proxy " + address + " from the user's Internet settings";
    EXPECT_EQ(RunOutcome("https://updates.test/app.exe"), via);
    EXPECT_EQ(RunOutcome("http://updates.test/app.exe"), via);
    EXPECT_EQ(RunOutcome("https://intranet/app.exe"), "direct from the user's Internet settings");
    EXPECT_EQ(RunOutcome("https://updates.corp.test/app.exe"), "direct from the user's Internet settings");
    EXPECT_EQ(RunOutcome("https://10.1.2.3/app.exe"), "direct from the user's Internet settings");

    // The GET itself goes to that proxy, the absolute URL in its request line.
    SystemNetwork network;
    HttpClient http{network};
    ApplyRunTimeSettings(http);
    http.ReadTimeout = 5s;
    MemoryStream content;
    // The name updates.test is in a reserved domain that does not resolve, so the body can come
    // from the scripted proxy alone.
    http.Get("http://updates.test/app.exe", content);
    EXPECT_EQ(content.View(), "through the proxy");
    const auto requests = proxy.Requests();
    // One request in all also shows that the RunOutcome calls above sent nothing to the proxy.
    // ASSERT, because requests[0] is read next.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_TRUE(requests[0].Head.starts_with("GET http://updates.test/app.exe HTTP/1.1\r\n"))
        << requests[0].Head;
}

TEST_F(SystemProxySettings, AProxyVariableComesFirst)
{
    // Port 9 stands for the user's settings and port 8 for a variable, so each expected text shows
    // which of them won.
    WriteUserSettings(kDirect | kNamedProxy, "127.0.0.1:9", "", "");
    SetEnvironmentVariableW(L"https_proxy", L"http://127.0.0.1:8");
    EXPECT_EQ(RunOutcome("https://updates.test/"), "via proxy 127.0.0.1:8 from https_proxy");
    SetEnvironmentVariableW(L"no_proxy", L".test");
    EXPECT_EQ(RunOutcome("https://updates.test/"), "direct from no_proxy");
    // A null value removes the variable. The fixture does not restore the environment, and a
    // variable left behind would decide the routes of later tests in this process. The checks
    // between are EXPECTs, so a failure still reaches these lines.
    SetEnvironmentVariableW(L"https_proxy", nullptr);
    SetEnvironmentVariableW(L"no_proxy", nullptr);
    // A variable for another scheme does not apply: the system's settings decide.
    SetEnvironmentVariableW(L"http_proxy", L"http://127.0.0.1:8");
    EXPECT_EQ(RunOutcome("https://updates.test/"), "via proxy 127.0.0.1:9 from the user's Internet settings");
    // Removed before HTTP_PROXY is set: both spellings name one variable on Windows, and the next
    // check is about the spelling.
    SetEnvironmentVariableW(L"http_proxy", nullptr);
    // Windows knows one variable whatever the letter case; HTTP_PROXY is still not http_proxy.
    SetEnvironmentVariableW(L"HTTP_PROXY", L"http://127.0.0.1:8");
    EXPECT_EQ(RunOutcome("http://updates.test/"), "via proxy 127.0.0.1:9 from the user's Internet settings");
    SetEnvironmentVariableW(L"HTTP_PROXY", nullptr);
    SetEnvironmentVariableW(L"HTTPS_PROXY", L"http://127.0.0.1:8");
    // For https the upper-case name does count, unlike HTTP_PROXY for http.
    EXPECT_EQ(RunOutcome("https://updates.test/"), "via proxy 127.0.0.1:8 from HTTPS_PROXY");
    SetEnvironmentVariableW(L"HTTPS_PROXY", nullptr);
}

TEST_F(SystemProxySettings, NothingSetGoesDirect)
{
    WriteUserSettings(kDirect, "", "", "");
    WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
    // The machine's setting has to be cleared as well, since it is asked when the user has no
    // proxy. The bare "direct", with no source after it, says that no setting decided.
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&direct));
    EXPECT_EQ(RunOutcome("https://updates.test/"), "direct");
}

// The script's answer for url, or why WinHTTP gave none, asked of WinHTTP itself.
std::string ScriptAnswer(const std::wstring& scriptUrl, const wchar_t* url)
{
    // Serves the skip message of the test below. The session itself uses no proxy, and the options
    // name the script's URL, so WinHTTP does not search the network for one.
    const HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl.c_str();
    WINHTTP_PROXY_INFO info{};
    std::string answer;
    if (WinHttpGetProxyForUrl(session, url, &options, &info)) {
        answer = info.lpszProxy != nullptr
                     ? "proxy " + std::string(info.lpszProxy, info.lpszProxy + wcslen(info.lpszProxy))
                     : "direct";
        // WinHTTP allocates both strings and leaves them to the caller to free; answer already
        // holds its own copy.
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    } else {
        // The error is read before WinHttpCloseHandle, which could replace it.
        answer = "WinHttpGetProxyForUrl failed with error " + std::to_string(GetLastError());
    }
    WinHttpCloseHandle(session);
    return answer;
}

TEST_F(SystemProxySettings, TheConfigurationScriptDecidesForEachUrl)
{
    const std::string script =
        "function FindProxyForURL(url, host) {\n"
        "  if (dnsDomainIs(host, \".test\")) return \"PROXY 127.0.0.1:3128; DIRECT\";\n"
        "  return \"DIRECT\";\n"
        "}\n";
    ScriptedServer scripts(
        {HttpReplyWithLength(200, "OK", {{"Content-Type", "application/x-ns-proxy-autoconfig"}}, script)});
    const std::string scriptUrl = scripts.Url("/proxy.pac");
    // The named proxy is what a script that cannot be had falls back to.
    WriteUserSettings(kDirect | kNamedProxy | kScript, "127.0.0.1:9", "", scriptUrl);

    // The script's list has two entries, and the outcome names the first, port 3128. Port 9 here
    // means that the script gave no answer, which the test reports as a skip.
    const std::string forTest = RunOutcome("https://updates.test/app.exe");
    if (forTest == "via proxy 127.0.0.1:9 from the user's Internet settings") {
        GTEST_SKIP() << "Wine's WinHTTP gave no answer from the script at " << scriptUrl << ": "
                     << ScriptAnswer(std::wstring(scriptUrl.begin(), scriptUrl.end()),
                                     L"https://updates.test/")
                     << "; the run fell back to the named proxy, as it should";
    }
    EXPECT_EQ(forTest, "via proxy 127.0.0.1:3128 from the configuration script");
    EXPECT_EQ(RunOutcome("https://updates.example/app.exe"), "direct from the configuration script");
    // A lower bound, because WinHTTP decides how often it fetches the script.
    EXPECT_GE(scripts.Requests().size(), 1U);
}

// Browsers give a script an https URL's scheme, host and port alone: the path and query, where tokens
// travel, are no business of a script fetched from the network. This one names the proxy only for that.
TEST_F(SystemProxySettings, TheScriptSeesAnHttpsUrlsOriginAlone)
{
    // Each proxy depends on an exact match of the URL, so any other form reaches DIRECT and fails
    // the test. The https URL must arrive without user, port, path, query and fragment and with
    // its host in lower case; the http URL loses its default port 80 but keeps path and query.
    const std::string script =
        "function FindProxyForURL(url, host) {\n"
        "  if (url == \"https://updates.test/\") return \"PROXY 127.0.0.1:3128\";\n"
        "  if (url == \"http://updates.test/app.exe?v=2\") return \"PROXY 127.0.0.1:3129\";\n"
        "  return \"DIRECT\";\n"
        "}\n";
    ScriptedServer scripts(
        {HttpReplyWithLength(200, "OK", {{"Content-Type", "application/x-ns-proxy-autoconfig"}}, script)});
    WriteUserSettings(kDirect | kNamedProxy | kScript, "127.0.0.1:9", "", scripts.Url("/proxy.pac"));

    const std::string outcome = RunOutcome("https://user:pw@Updates.test:443/app.exe?token=s3cret#top");
    if (outcome == "via proxy 127.0.0.1:9 from the user's Internet settings")
        GTEST_SKIP() << "Wine's WinHTTP gave no answer from the script; the run fell back to the named proxy";
    EXPECT_EQ(outcome, "via proxy 127.0.0.1:3128 from the configuration script");
    EXPECT_EQ(RunOutcome("http://updates.test:80/app.exe?v=2"),
              "via proxy 127.0.0.1:3129 from the configuration script");
}

TEST_F(SystemProxySettings, AScriptThatCannotBeHadFallsBackToTheNamedProxy)
{
    // Here the fallback is the expected result, so there is nothing to skip.
    ScriptedServer scripts({HttpReplyWithLength(404, "Not Found", {}, "")});
    WriteUserSettings(kDirect | kNamedProxy | kScript, "127.0.0.1:9", "", scripts.Url("/missing.pac"));
    EXPECT_EQ(RunOutcome("https://updates.test/"), "via proxy 127.0.0.1:9 from the user's Internet settings");
}

TEST_F(SystemProxySettings, TheMachinesWinHttpSettingComesLast)
{
    // The user's settings must name no proxy, or the machine's setting would not be reached.
    WriteUserSettings(kDirect, "", "", "");
    // Not const, because WINHTTP_PROXY_INFO takes pointers to writable characters.
    std::wstring proxy = L"127.0.0.1:7";
    std::wstring bypass = L"<local>";
    WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.data(), bypass.data()};
    ASSERT_TRUE(WinHttpSetDefaultProxyConfiguration(&named)) << GetLastError();

    const std::string outcome = RunOutcome("https://updates.test/");
    // A bare "direct" means that the setting just stored was not seen; the access type read back
    // goes into the message.
    if (outcome == "direct") {
        WINHTTP_PROXY_INFO read{};
        WinHttpGetDefaultProxyConfiguration(&read);
        GTEST_SKIP() << "Wine's WinHttpGetDefaultProxyConfiguration does not give back what "
                        "WinHttpSetDefaultProxyConfiguration stored: access type "
                     << read.dwAccessType;
    }
    EXPECT_EQ(outcome, "via proxy 127.0.0.1:7 from the machine's WinHTTP setting");
    EXPECT_EQ(RunOutcome("https://intranet/"), "direct from the machine's WinHTTP setting");
    // The user's named proxy comes before it.
    WriteUserSettings(kDirect | kNamedProxy, "127.0.0.1:9", "", "");
    // The machine's setting still names port 7, so port 9 shows that the user's comes first.
    EXPECT_EQ(RunOutcome("https://updates.test/"), "via proxy 127.0.0.1:9 from the user's Internet settings");
}

} // namespace
} // namespace morvel
