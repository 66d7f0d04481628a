#include "update/ProgramCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace morvel {
namespace {

// The third argument as callers write it, slips included: a check's name is read whatever its case and
// the blanks around it, any other name before a colon is refused (the run then stops before the GET),
// and only text without a colon asks for no check. The same table holds on both systems.
TEST(ProgramCheck, ReadsTheThirdArgumentSoThatNoSlipTurnsACheckOff)
{
    const std::string digits(64, 'a');
    // "Ed", the key id 01..08, the key 09..28 (hexadecimal), in base64 as minisign prints a public key.
    const std::string key = "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";
    using Kind = ProgramCheck::Kind;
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
        {"minisign:" + key, Kind::Minisign},
        {"MiniSign:" + key, Kind::Minisign},
        {" minisign : " + key + "\t", Kind::Minisign},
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
        // The bare Ed25519 check is retired, whatever its value.
        {"ed25519:" + digits, std::nullopt},
        {"Ed25519:" + digits, std::nullopt},
        {"minisign:", std::nullopt},
        {"minisign:abc", std::nullopt},
        {"minisign:" + key.substr(1), std::nullopt},
        {"minisign:" + key + "A", std::nullopt},
        {"minisign:" + key + "=", std::nullopt},
        {"minisign:" + key.substr(0, 20) + " " + key.substr(20), std::nullopt},
        {"minisign:" + key.substr(0, 55) + "-", std::nullopt},  // the URL-safe alphabet's 62
        {"minisign:" + key.substr(0, 55) + "_", std::nullopt},  // and 63
        {"minisign:RUQ" + key.substr(3), std::nullopt},         // "ED": no key's algorithm
        {"minisign:" + key.substr(0, 54) + "==", std::nullopt}, // 41 bytes, padded
        {"minisign:untrusted comment: minisign public key", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.argument + "\"");
        if (!c.read) {
            EXPECT_THROW(ProgramCheck::FromArgument(c.argument), std::invalid_argument);
            continue;
        }
        const ProgramCheck check = ProgramCheck::FromArgument(c.argument);
        EXPECT_EQ(check.Of, *c.read);
        if (check.Of == Kind::Sha256) {
            const unsigned char expected = c.argument.find('F') != std::string::npos ? 0xFF : 0xAA;
            EXPECT_EQ(check.Digest[0], expected);
            EXPECT_EQ(check.Digest[31], expected);
        }
        if (check.Of == Kind::Minisign) {
            EXPECT_EQ(check.Key.Id, (MinisignKeyId{1, 2, 3, 4, 5, 6, 7, 8}));
            EXPECT_EQ(check.Key.Key[0], 9);
            EXPECT_EQ(check.Key.Key[31], 40);
        }
    }
}

// A caller still passing the retired check learns what replaces it.
TEST(ProgramCheck, TheRetiredEd25519CheckNamesItsReplacement)
{
    try {
        ProgramCheck::FromArgument("ed25519:" + std::string(64, '0'));
        FAIL() << "the retired check was read";
    } catch (const std::invalid_argument& refused) {
        EXPECT_NE(std::string(refused.what()).find("minisign:"), std::string::npos) << refused.what();
    }
}

} // namespace
} // namespace morvel
