// Puts a test authority into the Wine prefix's ROOT store, or takes it out, for the end-to-end runs of
// the program over https:
//
//     trust_authority.exe add|remove BASE64_DER
#include "tests/win32/TrustedAuthority.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: trust_authority.exe add|remove BASE64_DER\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "add") == 0)
            morvel::test::TrustAuthority(argv[2]);
        else
            morvel::test::UntrustAuthority(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trust_authority: %s\n", error.what());
        return 1;
    }
    return 0;
}
