#pragma once

#include <gcrypt.h>

#include <memory>

namespace morvel::win32 {

// libgcrypt, linked in statically, gives what the system's own cryptography lacks (Ed25519, BLAKE2b).
// Its start-up runs once, on first use; raises std::runtime_error when the library cannot start.
void StartGcrypt();

// Owners of libgcrypt's handles, each released by the library's own call.
struct GcryptRelease
{
    void operator()(gcry_mpi_t number) const { gcry_mpi_release(number); }
    void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
    void operator()(gcry_md_hd_t hash) const { gcry_md_close(hash); }
};
using GcryptNumber = std::unique_ptr<gcry_mpi, GcryptRelease>;
using GcryptPoint = std::unique_ptr<gcry_mpi_point, GcryptRelease>;
using GcryptContext = std::unique_ptr<gcry_context, GcryptRelease>;
using GcryptHash = std::unique_ptr<gcry_md_handle, GcryptRelease>;

} // namespace morvel::win32
