#pragma once

namespace morvel::test {

// The TLS versions a test server speaks.
enum class TlsVersions { FromTls12, Tls12Only, Tls13Only };

} // namespace morvel::test
