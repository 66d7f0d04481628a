// The .minisig reader and the check after it: no crash and no undefined behaviour on any file, and a file
// it reads names its signed file, if at all, as one whole tab-separated field of the trusted comment.
#include "update/MinisignSignature.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A public key as minisign prints it; the seeds carry its key id, so that the check goes on past it.
    static const MinisignKey key =
        MinisignKey::FromBase64("RWQxut/VSqW/tixSTKIPUKm9F4mYIXhoV3wVNQsP88LSnGPSJztggZyU");
    try {
        (void)MinisignKey::FromBase64(text.substr(0, text.find('\n')));
    } catch (const std::invalid_argument&) {
    }
    try {
        const MinisignSignature signature = MinisignSignature::Parse(text, "http://host/app.exe");
        if (const auto name = SignedFileName(signature.TrustedComment)) {
            const std::string_view comment = signature.TrustedComment;
            const auto at = name->data() - comment.data();
            if (at < 5 || static_cast<std::size_t>(at) + name->size() > comment.size() ||
                comment.substr(static_cast<std::size_t>(at) - 5, 5) != "file:" ||
                name->find('\t') != std::string_view::npos)
                std::abort();
        }
        VerifyMinisign(key, signature, text, "app.exe", "http://host/app.exe");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
