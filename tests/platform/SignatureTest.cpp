// The system's hashes and Ed25519 check: published vectors, and files up to 100 MB that signed_files.py
// signed with openssl and hashed with Python for the run (MORVEL_SIGNED_FILES). Nothing here names a system.
#include "platform/Blake2b512Hash.h"
#include "platform/Ed25519Check.h"
#include "platform/Sha256Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace morvel {
namespace {

template <std::size_t N> std::array<unsigned char, N> FromHex(const char* hex)
{
    std::array<unsigned char, N> bytes{};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return bytes;
}

std::string ReadSigned(const std::string& name)
{
    const char* folder = std::getenv("MORVEL_SIGNED_FILES");
    if (folder == nullptr)
        throw std::runtime_error("MORVEL_SIGNED_FILES names no folder: run this through signed_files.py");
    std::ifstream in(std::string(folder) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the signed file " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <std::size_t N> std::array<unsigned char, N> ReadBytes(const std::string& name)
{
    const std::string content = ReadSigned(name);
    if (content.size() != N)
        throw std::runtime_error(name + " is not " + std::to_string(N) + " bytes");
    std::array<unsigned char, N> bytes{};
    std::copy(content.begin(), content.end(), bytes.begin());
    return bytes;
}

const char* const kSizes[] = {"1", "65535", "65536", "100000000"};

// The order L of Ed25519's group, least significant byte first.
const auto kOrder = FromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

TEST(Ed25519Signatures, PublishedVectorHoldsAndAnyChangeBreaksIt)
{
    // The second test vector of RFC 8032: the one-byte message 0x72.
    const auto key = FromHex<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    auto signature = FromHex<64>("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                 "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(IsEd25519Signature(key, signature, "\x72", 1));
    EXPECT_FALSE(IsEd25519Signature(key, signature, "\x73", 1));
    EXPECT_FALSE(IsEd25519Signature(key, signature, "\x72\x00", 2));
    signature[10] ^= 1;
    EXPECT_FALSE(IsEd25519Signature(key, signature, "\x72", 1));
}

TEST(Ed25519Signatures, FilesOfAnySizeVerifyAndRefuseEveryChange)
{
    const auto key = ReadBytes<32>("key.pub");
    const auto otherKey = ReadBytes<32>("other.pub");
    for (const std::string size : kSizes) {
        SCOPED_TRACE(size + " bytes");
        std::string file = ReadSigned(size);
        ASSERT_EQ(file.size(), std::stoul(size));
        const auto signature = ReadBytes<64>(size + ".sig");
        EXPECT_TRUE(IsEd25519Signature(key, signature, file.data(), file.size()));
        EXPECT_FALSE(IsEd25519Signature(otherKey, signature, file.data(), file.size()));
        // One byte of R, one of S.
        for (const std::size_t at : {std::size_t{5}, std::size_t{40}}) {
            auto changed = signature;
            changed[at] ^= 0x10;
            EXPECT_FALSE(IsEd25519Signature(key, changed, file.data(), file.size()))
                << "signature byte " << at;
        }
        EXPECT_FALSE(IsEd25519Signature(key, signature, file.data(), file.size() - 1));
        file[file.size() / 2] ^= 1;
        EXPECT_FALSE(IsEd25519Signature(key, signature, file.data(), file.size()));
    }
}

TEST(Ed25519Signatures, SWithTheGroupOrderAddedIsRefused)
{
    // S + L passes the equation as S does; only the range check refuses this second form of one signature.
    const auto key = ReadBytes<32>("key.pub");
    const std::string file = ReadSigned("1");
    auto signature = ReadBytes<64>("1.sig");
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + kOrder[i] + carry;
        signature[32 + i] = static_cast<unsigned char>(sum & 0xff);
        carry = sum >> 8;
    }
    ASSERT_EQ(carry, 0U);
    EXPECT_FALSE(IsEd25519Signature(key, signature, file.data(), file.size()));
}

TEST(Ed25519Signatures, KeysThatAreNoPointOrOfSmallOrderSignNothingAndNeverEndTheProcess)
{
    const std::string file = ReadSigned("1");
    const auto genuine = ReadBytes<64>("1.sig");
    // R = (0, 1), the neutral point, and S = 0: what the neutral point as a key "signs" for every message.
    const auto neutral = FromHex<64>("0100000000000000000000000000000000000000000000000000000000000000"
                                     "0000000000000000000000000000000000000000000000000000000000000000");
    // y = 2 has no x on the curve; y = 1 is the neutral point and y = 0 one of order 4, both with short
    // coordinates, which libgcrypt's own point check cannot take (Windows); all ones is y above the field's
    // prime.
    const char* const keys[] = {
        "0200000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    };
    for (const char* hex : keys) {
        SCOPED_TRACE(hex);
        for (const auto& signature : {genuine, neutral})
            EXPECT_FALSE(IsEd25519Signature(FromHex<32>(hex), signature, file.data(), file.size()));
    }
}

TEST(Hashes, PublishedVectorsHold)
{
    Sha256Hash sha256;
    sha256.Add("a", 1);
    sha256.Add("bc", 2);
    EXPECT_EQ(sha256.Digest(),
              FromHex<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    // RFC 7693's example, and the empty input.
    Blake2b512Hash abc;
    abc.Add("a", 1);
    abc.Add("bc", 2);
    EXPECT_EQ(abc.Digest(), FromHex<64>("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                        "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
    Blake2b512Hash empty;
    EXPECT_EQ(empty.Digest(),
              FromHex<64>("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
                          "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"));
    EXPECT_THROW(empty.Add("a", 1), std::runtime_error);
}

TEST(Hashes, Blake2bOfFilesInOddPiecesIsTheOneShotDigest)
{
    for (const std::string size : kSizes) {
        SCOPED_TRACE(size + " bytes");
        const std::string file = ReadSigned(size);
        const auto expected = ReadBytes<64>(size + ".b2");
        Blake2b512Hash whole;
        whole.Add(file.data(), file.size());
        EXPECT_EQ(whole.Digest(), expected);
        // Pieces that never line up with the hash's 128-byte blocks, empty ones among them.
        Blake2b512Hash pieces;
        std::size_t offset = 0;
        for (std::size_t piece = 0; offset < file.size(); piece = (piece * 7 + 13) % 70001) {
            const std::size_t take = std::min(piece, file.size() - offset);
            pieces.Add(file.data() + offset, take);
            offset += take;
        }
        EXPECT_EQ(pieces.Digest(), expected);
    }
}

} // namespace
} // namespace morvel
