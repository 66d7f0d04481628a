#pragma once

#include <string>

namespace morvel::test {

// A test certificate authority (DER, in base64) in the current user's ROOT store of the Wine prefix, where
// the Windows client looks for trust. Adding an authority that is there already, or removing one that is
// not, does nothing. Raises std::runtime_error when the store refuses.
void TrustAuthority(const std::string& base64Der);
void UntrustAuthority(const std::string& base64Der);

// Trusts an authority for its own lifetime.
class TrustedAuthorityScope
{
  public:
    explicit TrustedAuthorityScope(std::string base64Der) : der_(std::move(base64Der))
    {
        TrustAuthority(der_);
    }
    ~TrustedAuthorityScope() { UntrustAuthority(der_); }
    TrustedAuthorityScope(const TrustedAuthorityScope&) = delete;
    TrustedAuthorityScope& operator=(const TrustedAuthorityScope&) = delete;

  private:
    std::string der_;
};

} // namespace morvel::test
