/*
 * Answers a proxy's logon challenges as the signed-in user, through the system's security packages
 * (SSPI), with tokens passed in and out as base64. Constructing the logon takes the credentials;
 * FirstToken then opens a security context, and NextToken feeds each challenge into that same
 * context. Both go through Step, which alone creates the context and records whether the exchange
 * is over. The order therefore matters: FirstToken comes first, then NextToken for each challenge
 * until it returns nothing. A refusal by the package leaves as a NetworkError whose text names the
 * proxy and the scheme.
 */
#include "platform/ProxyLogon.h"

#include "platform/Base64.h"
#include "platform/NetworkError.h"
#include "platform/win32/SystemText.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <security.h>

#include <cstdio>

namespace morvel {

namespace {

// The logon is bound to the connection it runs on, as NTLM requires.
constexpr unsigned long kContextRequest = ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION;

// The system's words for status with its code; Wine has no words for the security packages' codes, and
// for those the common ones are named here.
std::string StatusText(SECURITY_STATUS status)
{
    // "0x", eight digits and the closing null take 11 of the 16 characters.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    std::string words = win32::ErrorText(static_cast<unsigned long>(status));
    // ErrorText begins with "error " when the system has no words for a code. SEC_E_LOGON_DENIED
    // then comes as "error 2148074252" and leaves here as "the logon was denied (0x8009030C)".
    if (words.starts_with("error ")) {
        switch (status) {
        case SEC_E_SECPKG_NOT_FOUND:
            words = "the security package is not available";
            break;
        case SEC_E_NO_CREDENTIALS:
            words = "no credentials are available in the security package";
            break;
        case SEC_E_INVALID_TOKEN:
            words = "the token is not valid";
            break;
        case SEC_E_LOGON_DENIED:
            words = "the logon was denied";
            break;
        default:
            // Returns at once, since the line after the switch would put the same code in the text
            // twice.
            return "error " + std::string(code);
        }
    }
    return words + " (" + code + ")";
}

// An empty challenge is refused like a malformed one. The error does not name the proxy; NextToken
// puts that in front.
std::string BytesOf(std::string_view base64)
{
    std::optional<std::string> bytes = DecodeBase64(base64);
    if (base64.empty() || !bytes)
        throw NetworkError("the proxy's challenge is not base64");
    return std::move(*bytes);
}

// A token the system allocated, freed on every path.
struct ContextBuffer
{
    // Starts with no memory of its own: ISC_REQ_ALLOCATE_MEMORY has the package allocate the token
    // and set the pointer.
    SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};
    ~ContextBuffer()
    {
        if (buffer.pvBuffer != nullptr)
            FreeContextBuffer(buffer.pvBuffer);
    }
};

class SspiProxyLogon final : public ProxyLogon
{
  public:
    // The target is the service name a ticket is asked for: proxy.example gives
    // HTTP/proxy.example. If this throws, the destructor does not run, so a credentials handle
    // that was never acquired is not freed.
    SspiProxyLogon(std::string_view scheme, const std::string& proxyHost)
        : package_(win32::Widen(scheme)), target_(L"HTTP/" + win32::Widen(proxyHost)),
          failure_("cannot log on to the proxy " + proxyHost + " by " + std::string(scheme) + ": ")
    {
        TimeStamp expiry{};
        // No identity given: the package takes the signed-in user's own.
        const SECURITY_STATUS status =
            AcquireCredentialsHandleW(nullptr, package_.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                      nullptr, nullptr, &credentials_, &expiry);
        if (status != SEC_E_OK)
            throw NetworkError(failure_ +
                               "cannot take the signed-in user's credentials: " + StatusText(status));
    }
    ~SspiProxyLogon() override
    {
        // The context goes before the credentials it was made from, and only if a step has created
        // one.
        if (haveContext_)
            DeleteSecurityContext(&context_);
        FreeCredentialsHandle(&credentials_);
    }
    // A copy would delete the same context and credentials a second time.
    SspiProxyLogon(const SspiProxyLogon&) = delete;
    SspiProxyLogon& operator=(const SspiProxyLogon&) = delete;

    std::string FirstToken() override { return Step(nullptr); }

    std::optional<std::string> NextToken(std::string_view challengeBase64) override
    {
        // Once the package has finished, a further challenge has no answer.
        if (complete_)
            return std::nullopt;
        std::string challenge;
        try {
            challenge = BytesOf(challengeBase64);
        } catch (const NetworkError& error) {
            throw NetworkError(failure_ + error.Message());
        }
        // The buffer points into challenge, which must stay alive and unchanged until Step
        // returns.
        SecBuffer input{static_cast<unsigned long>(challenge.size()), SECBUFFER_TOKEN, challenge.data()};
        SecBufferDesc inputs{SECBUFFER_VERSION, 1, &input};
        std::string token = Step(&inputs);
        // The package may finish on the proxy's last token without one of its own, which leaves
        // nothing to send.
        if (token.empty())
            return std::nullopt;
        return token;
    }

  private:
    std::string Step(SecBufferDesc* input)
    {
        ContextBuffer output;
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output.buffer};
        unsigned long attributes = 0;
        TimeStamp expiry{};
        // The first call passes no context and has the new one written to context_; later calls
        // pass context_ as both source and result.
        SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials_, haveContext_ ? &context_ : nullptr, target_.data(), kContextRequest, 0,
            SECURITY_NATIVE_DREP, input, 0, &context_, &outputs, &attributes, &expiry);
        // Set before CompleteAuthToken can throw, so that the destructor still deletes the
        // context.
        if (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED ||
            status == SEC_I_COMPLETE_AND_CONTINUE)
            haveContext_ = true;
        if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
            const SECURITY_STATUS completion = CompleteAuthToken(&context_, &outputs);
            if (completion != SEC_E_OK)
                throw NetworkError(failure_ + StatusText(completion));
            // With completion done, only the question of another round is left: COMPLETE_NEEDED
            // becomes OK, COMPLETE_AND_CONTINUE becomes CONTINUE_NEEDED.
            status = status == SEC_I_COMPLETE_NEEDED ? SEC_E_OK : SEC_I_CONTINUE_NEEDED;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
            throw NetworkError(failure_ + StatusText(status));
        // The token of the finishing step is still returned, as the proxy needs it; only the next
        // call to NextToken sees the flag.
        complete_ = status == SEC_E_OK;
        return EncodeBase64(
            std::string_view(static_cast<const char*>(output.buffer.pvBuffer), output.buffer.cbBuffer));
    }

    std::wstring package_;
    std::wstring target_;
    std::string failure_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveContext_ = false;
    bool complete_ = false;
};

} // namespace

// The scheme is used as the name of the security package. Missing credentials raise here, before a
// token is asked for.
std::unique_ptr<ProxyLogon> StartSystemProxyLogon(std::string_view scheme, const std::string& proxyHost)
{
    return std::make_unique<SspiProxyLogon>(scheme, proxyHost);
}

} // namespace morvel
