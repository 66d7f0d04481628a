#include "update/DownloadCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace morvel {
namespace {

// The third argument as callers write it, slips included: a check's name is read whatever its case and
// the blanks around it, any other name before a colon is refused (the run then stops before the GET),
// and only text without a colon asks for no check. The same table holds on both systems.
TEST(DownloadCheck, ReadsTheThirdArgumentSoThatNoSlipTurnsACheckOff)
{
    const std::string digits(64, 'a');
    using Kind = DownloadCheck::Kind;
    struct Case
    {
        std::string argument;
        std::optional<Kind> read; // none: refused
    };
    const Case cases[] = {
        {"", Kind::None},
        {"sha256" + digits, Kind::None},
        {"--verbose", Kind::None},
        {"sha256:" + digits, Kind::Sha256},
        {"SHA256:" + digits, Kind::Sha256},
        {"Sha256:" + std::string(64, 'F'), Kind::Sha256},
        {" sha256:" + digits, Kind::Sha256},
        {"\tsha256 : " + digits + " ", Kind::Sha256},
        {"ed25519:" + digits, Kind::Ed25519},
        {"Ed25519:" + digits, Kind::Ed25519},
        {"sha-256:" + digits, std::nullopt},
        {"sha_256:" + digits, std::nullopt},
        {"sha 256:" + digits, std::nullopt},
        {"md5:0123456789abcdef0123456789abcdef", std::nullopt},
        {"x:", std::nullopt},
        {"C:\\updates\\app.exe", std::nullopt},
        {":" + digits, std::nullopt},
        {"http://example.invalid/key", std::nullopt},
        {"sha256:", std::nullopt},
        {"sha256:" + digits.substr(1), std::nullopt},
        {"sha256:" + digits.substr(1) + "g", std::nullopt},
        {"sha256:" + digits + "aa", std::nullopt},
        {"sha256:" + digits.substr(0, 32) + " " + digits.substr(32), std::nullopt},
        {"ed25519:abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.argument + "\"");
        if (!c.read) {
            EXPECT_THROW(DownloadCheck::FromArgument(c.argument), std::invalid_argument);
            continue;
        }
        const DownloadCheck check = DownloadCheck::FromArgument(c.argument);
        EXPECT_EQ(check.Of, *c.read);
        if (check.Of != Kind::None) {
            const unsigned char expected = c.argument.find('F') != std::string::npos ? 0xFF : 0xAA;
            EXPECT_EQ(check.Value[0], expected);
            EXPECT_EQ(check.Value[31], expected);
        }
    }
}

} // namespace
} // namespace morvel
