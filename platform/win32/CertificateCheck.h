#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <string>

namespace morvel::win32 {

// What is wrong with the certificate a server presented for host, checked against the Windows certificate
// store: "" when its chain leads to a trusted root, every certificate in it is valid now and for servers,
// and it names host (a name among its DNS names, an IP address among its IP entries). Otherwise the
// reason, worded as OpenSSL words it on Linux.
std::string CertificateProblem(PCCERT_CONTEXT certificate, const std::string& host);

} // namespace morvel::win32
