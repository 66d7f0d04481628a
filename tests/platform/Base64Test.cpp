// The base64 codec from tables: RFC 4648's vectors both ways, bytes of every value, and the texts the
// decoder refuses.
#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

TEST(Base64, EncodesAndDecodesTheVectorsOfRfc4648)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xfb\xff", 3), "APv/"},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(EncodeBase64(bytes), text);
        EXPECT_EQ(DecodeBase64(text), bytes);
    }
    std::string every;
    for (int value = 0; value < 256; ++value)
        every += static_cast<char>(value);
    EXPECT_EQ(DecodeBase64(EncodeBase64(every)), every);
}

TEST(Base64, RefusesAnythingButDigitsInFoursWithTheirPadding)
{
    for (const char* text : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zm=v", "=Zm9", "Zm9vYg==Zm9v",
                             "Zm9v====", "Zm9\n", " Zm9", "Zm 9", "Zm9vZg\r\n", "Zm9-", "Zm9_"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(DecodeBase64(text), std::nullopt);
    }
    EXPECT_EQ(DecodeBase64(std::string("Zm\0v", 4)), std::nullopt); // a NUL ends no text here
}

TEST(Base64, LooksOnlyAtTheBitsThatMakeBytes)
{
    // The last digit's unused low bits set: the same byte as "Zg==" spells.
    EXPECT_EQ(DecodeBase64("Zh=="), "f");
    EXPECT_EQ(DecodeBase64("Zm9="), "fo");
}

} // namespace
} // namespace morvel
