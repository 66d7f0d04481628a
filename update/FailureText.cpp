#include "update/FailureText.h"

namespace morvel {
namespace {

// Walks the chain of nested failures; each non-empty message on the way replaces the text so far.
void TakeMessages(const std::exception& failure, std::string& text)
{
    if (*failure.what() != '\0')
        text = failure.what();
    try {
        std::rethrow_if_nested(failure);
    } catch (const std::exception& inner) {
        TakeMessages(inner, text);
    } catch (...) { // an inner failure that carries no message leaves the text as it is
    }
}

} // namespace

std::string InnermostMessage(std::exception_ptr failure)
{
    std::string text;
    if (!failure)
        return text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        TakeMessages(e, text);
    } catch (...) { // a failure of no known kind has no message
    }
    return text;
}

std::string FailureText(std::exception_ptr failure)
{
    std::string text = InnermostMessage(failure);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace morvel
