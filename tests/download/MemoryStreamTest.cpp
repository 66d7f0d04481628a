#include "download/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morvel {
namespace {

std::string Content(const MemoryStream& stream)
{
    return stream.Size() == 0 ? "" : std::string(stream.Data(), static_cast<std::size_t>(stream.Size()));
}

TEST(MemoryStream, KeepsEveryByteWhileGrowingInSmallSteps)
{
    MemoryStream stream;
    std::string expected;
    // Far past the size from which storage is moved and asks for huge pages.
    for (int i = 0; expected.size() < 9u * 1024 * 1024; ++i) {
        const std::string piece = std::to_string(i) + ",";
        stream.Write(piece.data(), piece.size());
        expected += piece;
    }
    EXPECT_EQ(Content(stream), expected);
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(MemoryStream, WritesAtThePositionAndFillsGapsWithZeros)
{
    MemoryStream stream;
    stream.Write("abcdef", 6);
    stream.Seek(2);
    stream.Write("XY", 2);
    EXPECT_EQ(Content(stream), "abXYef");
    stream.Seek(8);
    stream.Write("z", 1);
    EXPECT_EQ(Content(stream), std::string("abXYef\0\0z", 9));
    stream.SetSize(3);
    EXPECT_EQ(Content(stream), "abX");
    EXPECT_EQ(stream.Position(), 3);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Data(), nullptr);
}

TEST(MemoryStream, CountsSpaceFilledInPlaceOnlyOnceCommitted)
{
    MemoryStream stream;
    char* space = stream.WriteSpace(10);
    std::memcpy(space, "hello", 5);
    EXPECT_EQ(stream.Size(), 0);
    stream.Commit(5);
    EXPECT_EQ(Content(stream), "hello");
    EXPECT_EQ(stream.Position(), 5);
}

TEST(MemoryStream, ReportsMemoryThatCannotBeHad)
{
    MemoryStream stream;
    EXPECT_THROW(stream.SetSize(INT64_MAX / 2), std::bad_alloc);
    EXPECT_EQ(stream.Size(), 0);
}

} // namespace
} // namespace morvel
