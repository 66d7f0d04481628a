// How the wide command line becomes the program's arguments on Windows.
#include "app/win32/CommandLine.h"
#include "download/RequestBuilder.h"
#include "platform/win32/SystemText.h"
#include "update/LaunchSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvel {
namespace {

TEST(CommandLine, SplitsByBlanksAndQuotesWithoutEscapes)
{
    const struct
    {
        const char* name;
        // A std::wstring rather than a pointer, so that a row can hold a NUL: the one built with
        // length 5 keeps the b after it, which a plain literal would lose before the call.
        std::wstring line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {"program only", L"C:\\bin\\MorvelT_actual.exe", {}},
        {"empty line", L"", {}},
        {"quoted program name with blanks",
         L"\"C:\\Program Files\\m.exe\" http://h/a app.exe",
         {L"http://h/a", L"app.exe"}},
        {"runs of blanks, tabs and control characters separate",
         L"p \t a\x01\x1F b\r\n c",
         {L"a", L"b", L"c"}},
        {"characters above 32 belong to the item", L"p a\x7F\xA0b", {L"a\x7F\xA0b"}},
        {"quoted stretch keeps blanks, quotes dropped", L"p \"a b\" c", {L"a b", L"c"}},
        {"quoted stretch in the middle of an item", L"p ab\"c d\"ef", {L"abc def"}},
        {"unclosed quote runs to the end", L"p \"a b c", {L"a b c"}},
        {"backslash is ordinary", L"p a\\\"b c\" d\\\\", {L"a\\b c", L"d\\\\"}},
        {"empty quoted argument alone is none", L"p \"\"", {}},
        {"empty quoted argument in front is dropped",
         L"p \"\" http://h/a app.exe",
         {L"http://h/a", L"app.exe"}},
        {"several pairs at the start are skipped", L"p \"\"\"\" \"\"x", {L"x"}},
        {"a pair inside an item is an empty stretch", L"p a\"\"b", {L"ab"}},
        {"arguments end at the first empty item", L"p a \"", {L"a"}},
        {"nothing after a NUL", std::wstring(L"p a\0b", 5), {L"a"}},
        {"names stay Unicode",
         L"p \x00F1and\x00FA.exe \x4E2D\xD83D\xDE00",
         {L"\x00F1and\x00FA.exe", L"\x4E2D\xD83D\xDE00"}},
        {"further arguments are all kept", L"p a b c d", {L"a", L"b", L"c", L"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLineArguments(c.line), c.arguments);
    }
}

// The wide arguments reach the window as UTF-8, as on every other system, so a name outside ASCII goes
// on the wire as its UTF-8 bytes percent-encoded, a pair of surrogates as one character.
TEST(CommandLine, NamesOutsideAsciiGoOutAsTheirUtf8PercentEncoded)
{
    const struct
    {
        const char* name;
        std::wstring line;
        // Only the first line of the request, without its line end. U+00F1 is C3 B1 in UTF-8,
        // hence %C3%B1; the pair D83D DE00 is one character, F0 9F 98 80, not two of three bytes
        // each.
        const char* requestLine;
    } cases[] = {
        {"a folder with a letter outside ASCII", L"p http://h/dir/a\x00F1o app.2.exe",
         "GET /dir/a%C3%B1o/app.2.exe HTTP/1.1"},
        {"a name beyond the first plane and a blank", L"p http://h/\x4E2D \"\xD83D\xDE00 a.2.exe\"",
         "GET /%E4%B8%AD/%F0%9F%98%80%20a.2.exe HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CommandLineArguments leaves the program name out, so it is put back in front as argv[0];
        // both rows then give an argc of 3.
        std::vector<std::string> arguments{"MorvelT_actual"};
        for (const std::wstring& argument : CommandLineArguments(c.line))
            arguments.push_back(win32::Narrow(argument));
        // Filled only once arguments is complete: these pointers lead into its strings, and a
        // later push_back could move them.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        const LaunchSettings settings =
            LaunchSettings::FromArguments(static_cast<int>(argv.size()), argv.data());
        const std::string request =
            BuildGetRequest(ParseUrl(settings.DownloadUrl()), HttpRequestSettings{}, "");
        EXPECT_EQ(request.substr(0, request.find("\r\n")), c.requestLine);
    }
}

} // namespace
} // namespace morvel
