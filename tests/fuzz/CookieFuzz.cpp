// The cookie store: no crash, no undefined behaviour, never more than its bound, and no Cookie header
// that could add a line to a request.
#include "download/CookieStore.h"
#include "download/HttpError.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    // Each line is one Set-Cookie value, received from the origin in the first line.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto firstEnd = text.find('\n');
    UrlParts origin;
    try {
        origin = ParseUrl(text.substr(0, firstEnd));
    } catch (const HttpError&) {
        origin = ParseUrl("http://www.example.org/dir/app.exe");
    }
    text = firstEnd == std::string_view::npos ? std::string_view() : text.substr(firstEnd + 1);
    CookieStore store;
    const std::time_t now = 1'700'000'000;
    while (!text.empty()) {
        const auto end = text.find('\n');
        store.Store(text.substr(0, end), origin, now);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (store.Count() > CookieStore::kMaxCookies)
        std::abort();
    for (const std::time_t when : {now, now + 1'000'000'000}) {
        const std::string header = store.CookieHeader(origin, when);
        for (const char c : header) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                std::abort();
        }
    }
    return 0;
}
