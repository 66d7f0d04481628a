#include "platform/Ed25519Check.h"

#include "platform/win32/Gcrypt.h"

#include <algorithm>
#include <stdexcept>

namespace morvel {
namespace {

using win32::GcryptContext;
using win32::GcryptHash;
using win32::GcryptNumber;
using win32::GcryptPoint;

// Ed25519 writes its numbers least significant byte first; libgcrypt reads them the other way round.
template <std::size_t N> GcryptNumber FromLittleEndian(const unsigned char* bytes)
{
    std::array<unsigned char, N> bigEndian{};
    std::reverse_copy(bytes, bytes + N, bigEndian.begin());
    gcry_mpi_t number = nullptr;
    if (gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bigEndian.data(), N, nullptr) != 0)
        throw std::runtime_error("cannot read a number of a signature");
    return GcryptNumber(number);
}

GcryptPoint NewPoint()
{
    return GcryptPoint(gcry_mpi_point_new(0));
}

GcryptNumber NewNumber()
{
    return GcryptNumber(gcry_mpi_new(0));
}

// A point in Ed25519's own 32 bytes: y least significant byte first, the top bit the parity of x.
std::array<unsigned char, 32> Encode(gcry_mpi_point_t point, gcry_ctx_t curve)
{
    const GcryptNumber x = NewNumber();
    const GcryptNumber y = NewNumber();
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve) != 0)
        throw std::runtime_error("cannot encode a point of Ed25519");
    std::array<unsigned char, 32> bigEndian{};
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &written, y.get()) != 0)
        throw std::runtime_error("cannot encode a point of Ed25519");
    std::array<unsigned char, 32> encoded{};
    std::reverse_copy(bigEndian.begin(), bigEndian.begin() + static_cast<std::ptrdiff_t>(written),
                      encoded.begin());
    if (gcry_mpi_test_bit(x.get(), 0) != 0)
        encoded[31] |= 0x80;
    return encoded;
}

// Whether a decoded point lies on the curve, a x^2 + y^2 = 1 + d x^2 y^2 (libgcrypt names d "b"). The
// decoding takes any y and does not check that x exists. The library's own check of a point ends the
// process on a point whose coordinates are short numbers, so this one uses its plain modular arithmetic.
bool IsOnCurve(gcry_mpi_point_t point, gcry_ctx_t curve)
{
    const GcryptNumber p(gcry_mpi_ec_get_mpi("p", curve, 1));
    const GcryptNumber a(gcry_mpi_ec_get_mpi("a", curve, 1));
    const GcryptNumber d(gcry_mpi_ec_get_mpi("b", curve, 1));
    const GcryptNumber x = NewNumber();
    const GcryptNumber y = NewNumber();
    const GcryptNumber z = NewNumber();
    if (!p || !a || !d)
        throw std::runtime_error("cannot check an Ed25519 signature: libgcrypt does not offer the curve");
    gcry_mpi_point_get(x.get(), y.get(), z.get(), point);
    if (gcry_mpi_cmp_ui(z.get(), 1) != 0)
        return false;
    const GcryptNumber xx = NewNumber();
    const GcryptNumber yy = NewNumber();
    const GcryptNumber left = NewNumber();
    const GcryptNumber right = NewNumber();
    gcry_mpi_mulm(xx.get(), x.get(), x.get(), p.get());
    gcry_mpi_mulm(yy.get(), y.get(), y.get(), p.get());
    gcry_mpi_mulm(left.get(), a.get(), xx.get(), p.get());
    gcry_mpi_addm(left.get(), left.get(), yy.get(), p.get());
    gcry_mpi_mulm(right.get(), d.get(), xx.get(), p.get());
    gcry_mpi_mulm(right.get(), right.get(), yy.get(), p.get());
    gcry_mpi_add_ui(right.get(), right.get(), 1);
    gcry_mpi_mod(right.get(), right.get(), p.get());
    return gcry_mpi_cmp(left.get(), right.get()) == 0;
}

// Whether eight times the point is the neutral one (0, 1). Such a key has no secret behind it: the identity
// "signs" every message with R = (0, 1) and S = 0. minisign's own check refuses these keys too.
bool HasSmallOrder(gcry_mpi_point_t point, gcry_ctx_t curve)
{
    const GcryptNumber eight(gcry_mpi_set_ui(nullptr, 8));
    const GcryptPoint multiple = NewPoint();
    gcry_mpi_ec_mul(multiple.get(), eight.get(), point, curve);
    const GcryptNumber x = NewNumber();
    const GcryptNumber y = NewNumber();
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), multiple.get(), curve) != 0)
        return true; // no affine form: the point at infinity, which Edwards curves never reach
    return gcry_mpi_cmp_ui(x.get(), 0) == 0;
}

} // namespace

// libgcrypt's own Ed25519 check takes the message as one S-expression item, whose length it keeps in 16
// bits: 64 KiB and more is refused or ends the process. So the check is RFC 8032's, put together from the
// library's curve and hash: with k = SHA-512(R || A || M) mod L, the signature (R, S) holds when S < L and
// [S]B - [k]A encodes as R. The message reaches the library only through the streamed hash, at any size.
bool IsEd25519Signature(const Ed25519Key& key, const Ed25519Signature& signature, const char* data,
                        std::size_t size)
{
    win32::StartGcrypt();
    gcry_ctx_t curveHandle = nullptr;
    if (gcry_mpi_ec_new(&curveHandle, nullptr, "Ed25519") != 0)
        throw std::runtime_error("cannot check an Ed25519 signature: libgcrypt does not offer the curve");
    const GcryptContext curve(curveHandle);
    const GcryptPoint base(gcry_mpi_ec_get_point("g", curve.get(), 1));
    const GcryptNumber order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
    if (!base || !order)
        throw std::runtime_error("cannot check an Ed25519 signature: libgcrypt does not offer the curve");

    // A key that names no point of the curve signs nothing.
    const GcryptNumber encodedKey(
        gcry_mpi_set_opaque_copy(nullptr, key.data(), static_cast<unsigned int>(8 * key.size())));
    const GcryptPoint publicKey = NewPoint();
    if (!encodedKey || gcry_mpi_ec_decode_point(publicKey.get(), encodedKey.get(), curve.get()) != 0 ||
        !IsOnCurve(publicKey.get(), curve.get()) || HasSmallOrder(publicKey.get(), curve.get()))
        return false;

    const unsigned char* r = signature.data();
    const GcryptNumber s = FromLittleEndian<32>(signature.data() + 32);
    if (gcry_mpi_cmp(s.get(), order.get()) >= 0)
        return false;

    gcry_md_hd_t hashHandle = nullptr;
    if (gcry_md_open(&hashHandle, GCRY_MD_SHA512, 0) != 0)
        throw std::runtime_error("cannot check an Ed25519 signature: libgcrypt does not offer SHA-512");
    const GcryptHash hash(hashHandle);
    gcry_md_write(hash.get(), r, 32);
    gcry_md_write(hash.get(), key.data(), key.size());
    gcry_md_write(hash.get(), data, size);
    const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA512);
    if (digest == nullptr)
        throw std::runtime_error("cannot check an Ed25519 signature: the SHA-512 failed");
    const GcryptNumber k = FromLittleEndian<64>(digest);
    gcry_mpi_mod(k.get(), k.get(), order.get());

    const GcryptPoint sB = NewPoint();
    const GcryptPoint kA = NewPoint();
    const GcryptPoint candidate = NewPoint();
    gcry_mpi_ec_mul(sB.get(), s.get(), base.get(), curve.get());
    gcry_mpi_ec_mul(kA.get(), k.get(), publicKey.get(), curve.get());
    gcry_mpi_ec_sub(candidate.get(), sB.get(), kA.get(), curve.get());
    return std::equal(r, r + 32, Encode(candidate.get(), curve.get()).begin());
}

} // namespace morvel
