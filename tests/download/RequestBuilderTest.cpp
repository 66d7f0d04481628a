#include "download/RequestBuilder.h"
#include "download/HttpError.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

HttpRequestSettings RunTimeSettings()
{
    HttpRequestSettings settings;
    settings.UserAgent = "Mozilla/4.0";
    settings.Connection = "Keep-Alive";
    settings.ProxyConnection = "Keep-Alive";
    settings.CacheControl = "no-cache";
    return settings;
}

TEST(BuildGetRequest, WritesTheHeadersInTheirOrder)
{
    EXPECT_EQ(BuildGetRequest(ParseUrl("http://H/dir/file.exe"), RunTimeSettings(), ""),
              "GET /dir/file.exe HTTP/1.1\r\n"
              "Connection: Keep-Alive\r\n"
              "Cache-control: no-cache\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Host: H\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Mozilla/4.0\r\n"
              "\r\n");
}

TEST(BuildGetRequest, AddsCookiesLastAndLeavesEmptySettingsOut)
{
    HttpRequestSettings settings;
    settings.Accept.clear();
    settings.UserAgent = "Agent";
    EXPECT_EQ(BuildGetRequest(ParseUrl("http://H:8080/f?q"), settings, "a=1; b=2"),
              "GET /f?q HTTP/1.1\r\n"
              "Host: H:8080\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Agent\r\n"
              "Cookie: a=1; b=2\r\n"
              "\r\n");
}

TEST(BuildGetRequest, AsksForAPartBeforeTheCookiesAndKeepsEachValueOnItsLine)
{
    const UrlParts url = ParseUrl("http://H/f");
    HttpRequestSettings settings;
    settings.UserAgent = "Agent";
    EXPECT_EQ(BuildGetRequest(url, settings, "a=1", std::nullopt, {.Range = "bytes=5-", .IfRange = "\"v1\""}),
              "GET /f HTTP/1.1\r\n"
              "Host: H\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Agent\r\n"
              "Range: bytes=5-\r\n"
              "If-Range: \"v1\"\r\n"
              "Cookie: a=1\r\n"
              "\r\n");
    // A validator a server sent must not add a header of its own to the request.
    const std::string values[] = {"\"v1\"\r\nX-Evil: 1", "\"v1\"\nX: 1", std::string("\"v1\"\0X", 6)};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        EXPECT_THROW(BuildGetRequest(url, {}, "", std::nullopt, {.Range = "bytes=5-", .IfRange = value}),
                     HttpError);
        EXPECT_THROW(BuildGetRequest(url, {}, "", std::nullopt, {.Range = value, .IfRange = ""}), HttpError);
    }
}

TEST(BuildGetRequest, SendsTheTargetPercentEncoded)
{
    const std::string request =
        BuildGetRequest(ParseUrl("http://H\\d\xc3\xa9j\\a b%20c.exe?q r"), RunTimeSettings(), "");
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /d%C3%A9j/a%20b%20c.exe?q%20r HTTP/1.1");
}

} // namespace
} // namespace morvel
