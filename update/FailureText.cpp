/*
 * Gets the message out of a stored exception by rethrowing it, and can finish it with a full stop
 * for display.
 */
#include "update/FailureText.h"

#include "platform/MessageError.h"

namespace morvel {

std::string FailureMessage(std::exception_ptr failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const MessageError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) { // a failure of no known kind has no message
    }
    return {};
}

std::string FailureText(std::exception_ptr failure)
{
    std::string text = FailureMessage(failure);
    // A final "l" (108) gets the dot, "!" (33) does not; the cast keeps UTF-8 bytes above 127 from
    // comparing as negative.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace morvel
