#include "update/FailureText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace morvel {
namespace {

std::exception_ptr Failure(const char* message)
{
    return std::make_exception_ptr(std::runtime_error(message));
}

// Raises outer with inner as its nested cause and hands back what was raised.
std::exception_ptr Chain(const char* inner, const char* outer)
{
    try {
        try {
            throw std::runtime_error(inner);
        } catch (...) {
            std::throw_with_nested(std::runtime_error(outer));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(FailureText, AppendsADotOnlyAfterCharactersAboveIt)
{
    struct Case
    {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Cannot open file", "Cannot open file."}, {"Ends in a digit 7", "Ends in a digit 7."},
        {"Ends in a slash/", "Ends in a slash/."}, {"Already ends.", "Already ends."},
        {"Ends in a blank ", "Ends in a blank "},  {"Ends in a bang!", "Ends in a bang!"},
        {"Ends in a comma,", "Ends in a comma,"},  {"Ends in a hyphen-", "Ends in a hyphen-"},
        {"(in brackets)", "(in brackets)"},        {"line\n", "line\n"},
        {"acento \xc3\xb3", "acento \xc3\xb3."},   {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(FailureText(Failure(c.message)), c.shown);
    }
}

TEST(FailureText, TakesTheInnermostNonEmptyMessage)
{
    EXPECT_EQ(FailureText(Chain("disk full", "cannot save")), "disk full.");
    EXPECT_EQ(FailureText(Chain("", "cannot save")), "cannot save.");
}

TEST(FailureText, UnknownKindsShowNothing)
{
    EXPECT_EQ(FailureText(std::make_exception_ptr(42)), "");
    EXPECT_EQ(FailureText(nullptr), "");
}

} // namespace
} // namespace morvel
