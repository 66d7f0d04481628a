#include "platform/win32/Gcrypt.h"

#include <stdexcept>

namespace morvel::win32 {

void StartGcrypt()
{
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
        // Nothing secret passes through here: public keys, signatures and downloads only.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready)
        throw std::runtime_error("cannot start the cryptography library libgcrypt");
}

} // namespace morvel::win32
