#include "download/body/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace morvel {
namespace {

TEST(MemoryStream, KeepsEveryByteWhileGrowingInSmallSteps)
{
    MemoryStream stream;
    std::string expected;
    // Past the largest body the stream takes, in pieces that make it grow many times.
    for (int i = 0; expected.size() < 2u * 1024 * 1024; ++i) {
        const std::string piece = std::to_string(i) + ",";
        stream.Write(piece.data(), piece.size());
        expected += piece;
    }
    EXPECT_EQ(stream.View(), expected);
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(expected.size()));
}

TEST(MemoryStream, CountsSpaceFilledInPlaceOnlyOnceCommitted)
{
    MemoryStream stream;
    stream.Expect(3);
    stream.Write("ab", 2);
    char* space = stream.WriteSpace(10);
    std::memcpy(space, "hello", 5);
    EXPECT_EQ(stream.Size(), 2);
    stream.Commit(5);
    EXPECT_EQ(stream.View(), "abhello");
}

TEST(MemoryStream, RefusesToGrowPastItsMaximum)
{
    MemoryStream stream;
    EXPECT_THROW(stream.Expect(INT64_MAX / 2), std::bad_alloc);
    stream.Write("ab", 2);
    EXPECT_THROW(stream.Expect(MemoryStream::kMaximumSize - 1), std::bad_alloc);
    EXPECT_THROW(stream.WriteSpace(MemoryStream::kMaximumSize - 1), std::bad_alloc);
    EXPECT_EQ(stream.View(), "ab");
}

} // namespace
} // namespace morvel
