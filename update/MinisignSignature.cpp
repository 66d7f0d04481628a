#include "update/MinisignSignature.h"

#include "platform/Base64.h"
#include "platform/MessageError.h"

#include <algorithm>
#include <stdexcept>

namespace morvel {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kFileField = "file:";
constexpr std::size_t kKeySize = 2 + 8 + 32;
constexpr std::size_t kSignatureLineSize = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureSize = 64;

// minisign 0.11 reads each line of a .minisig with fgets() into a buffer of its own, whose size, its
// terminating NUL included, bounds what it accepts; these are those sizes, so that both agree on every file.
// The untrusted comment's: minisign's COMMENTMAXBYTES.
constexpr std::size_t kUntrustedCommentBuffer = 1024;
// The signature line's: its base64 (100 characters) and terminator, and the 2 minisign adds for a line end.
constexpr std::size_t kSignatureLineBuffer = (kSignatureLineSize + 2) / 3 * 4 + 1 + 2;
// The trusted comment's, "trusted comment: " included: minisign's TRUSTEDCOMMENTMAXBYTES.
constexpr std::size_t kTrustedCommentBuffer = 8192;
// The global signature line's, sized the same way: its base64 (88 characters), terminator and 2 more.
constexpr std::size_t kGlobalSignatureLineBuffer = (kGlobalSignatureSize + 2) / 3 * 4 + 1 + 2;

// The size bytes that text spells in base64 with its "=" padding, or nothing.
std::optional<std::vector<unsigned char>> FromBase64(std::string_view text, std::size_t size)
{
    const std::optional<std::string> bytes = DecodeBase64(text);
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

std::string Hex(const MinisignKeyId& id)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // minisign shows a key id as a number, its bytes read from the last.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        hex += kDigits[*byte >> 4];
        hex += kDigits[*byte & 15];
    }
    return hex;
}

// What minisign's fgets() into a buffer of bufferSize bytes takes from the front of rest, which loses it:
// the bytes up to and with the first "\n", at most bufferSize - 1 of them (the rest of a longer line is the
// next read), or what is left at the end; nothing once rest is empty.
std::optional<std::string_view> ReadLine(std::string_view& rest, std::size_t bufferSize)
{
    if (rest.empty())
        return std::nullopt;
    const std::size_t end = rest.substr(0, bufferSize - 1).find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? bufferSize - 1 : end + 1);
    rest.remove_prefix(line.size());
    return line;
}

// A line as minisign's trim() leaves it. minisign's strings end at the first NUL; trim() clears every "\r"
// and "\n" before it, so the text ends at the first of those, wherever it stands, and says whether a "\n"
// was among them: minisign refuses any of the first three lines without one, as a line read in part.
struct TrimmedLine
{
    std::string_view Text;
    bool Whole = false;
};

TrimmedLine Trim(std::string_view line)
{
    const std::string_view string = line.substr(0, line.find('\0'));
    return {string.substr(0, string.find_first_of("\r\n")), string.find('\n') != std::string_view::npos};
}

// The .minisig's lines in turn, read as minisign reads them; failures name the file as name.
class SignatureLines
{
  public:
    SignatureLines(std::string_view text, const std::string& name) : rest_(text), name_(name) {}

    // The text of one of the first three lines, which minisign needs whole; what (for instance "a trusted
    // comment line") names the line when it is longer than minisign reads.
    std::string_view Whole(std::size_t bufferSize, const std::string& what)
    {
        const std::string_view line = Next(bufferSize);
        const TrimmedLine trimmed = Trim(line);
        if (trimmed.Whole)
            return trimmed.Text;
        static const char* const kOrdinals[] = {"first", "second", "third"};
        if (line.find('\0') != std::string_view::npos)
            throw MessageError(name_ + " has a NUL byte in its " + kOrdinals[read_ - 1] + " line");
        if (line.size() == bufferSize - 1)
            throw MessageError(name_ + " has " + what + " longer than minisign reads: at most " +
                               std::to_string(bufferSize - 2) +
                               " bytes before the line feed, carriage returns included");
        throw MessageError(name_ + " has " + std::to_string(read_) + " of its 4 lines");
    }

    // The text of the fourth line, which needs no line end.
    std::string_view Last(std::size_t bufferSize) { return Trim(Next(bufferSize)).Text; }

  private:
    std::string_view Next(std::size_t bufferSize)
    {
        const auto line = ReadLine(rest_, bufferSize);
        if (!line)
            throw MessageError(name_ + " has " + std::to_string(read_) + " of its 4 lines");
        ++read_;
        return *line;
    }

    std::string_view rest_;
    const std::string& name_;
    std::size_t read_ = 0;
};

template <std::size_t N>
void CopyInto(std::array<unsigned char, N>& to, const std::vector<unsigned char>& from, std::size_t offset)
{
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

bool IsSignatureBy(const Ed25519Key& key, const Ed25519Signature& signature, std::string_view bytes,
                   const std::string& shownUrl)
{
    try {
        return IsEd25519Signature(key, signature, bytes.data(), bytes.size());
    } catch (const std::runtime_error& failure) {
        throw MessageError("cannot check the signature of " + shownUrl + ": " + failure.what());
    }
}

} // namespace

MinisignKey MinisignKey::FromBase64(std::string_view text)
{
    const auto bytes = morvel::FromBase64(text, kKeySize);
    if (!bytes)
        throw std::invalid_argument(
            "is not a minisign public key (the base64 of 42 bytes, as \"RW\" and 54 more "
            "characters)");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        throw std::invalid_argument("is a minisign public key of an algorithm other than Ed25519");
    MinisignKey key;
    CopyInto(key.Id, *bytes, 2);
    CopyInto(key.Key, *bytes, 10);
    return key;
}

MinisignSignature MinisignSignature::Parse(std::string_view text, const std::string& shownUrl)
{
    const std::string name = "the signature " + shownUrl + ".minisig";
    SignatureLines lines(text, name);
    if (!lines.Whole(kUntrustedCommentBuffer, "an untrusted comment line").starts_with(kUntrustedPrefix))
        throw MessageError(name + " does not begin with \"untrusted comment: \"");
    const auto signature =
        morvel::FromBase64(lines.Whole(kSignatureLineBuffer, "a signature line"), kSignatureLineSize);
    if (!signature)
        throw MessageError(name + " has no signature on its second line (the base64 of 74 bytes)");
    const std::string_view trusted = lines.Whole(kTrustedCommentBuffer, "a trusted comment line");
    if (!trusted.starts_with(kTrustedPrefix))
        throw MessageError(name + " has no \"trusted comment: \" on its third line");
    const auto global = morvel::FromBase64(lines.Last(kGlobalSignatureLineBuffer), kGlobalSignatureSize);
    if (!global)
        throw MessageError(name + " has no global signature on its fourth line (the base64 of 64 bytes)");

    MinisignSignature parsed;
    const unsigned char first = (*signature)[0];
    const unsigned char second = (*signature)[1];
    if (first != 'E' || (second != 'd' && second != 'D'))
        throw MessageError(name + " is of an algorithm other than Ed and ED");
    parsed.Prehashed = second == 'D';
    CopyInto(parsed.KeyId, *signature, 2);
    CopyInto(parsed.Signature, *signature, 10);
    parsed.TrustedComment = std::string(trusted.substr(kTrustedPrefix.size()));
    CopyInto(parsed.GlobalSignature, *global, 0);
    return parsed;
}

std::optional<std::string_view> SignedFileName(std::string_view trustedComment)
{
    std::optional<std::string_view> name;
    std::string_view rest = trustedComment;
    for (;;) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.starts_with(kFileField)) {
            if (name)
                return std::nullopt;
            name = field.substr(kFileField.size());
        }
        if (tab == std::string_view::npos)
            return name;
        rest.remove_prefix(tab + 1);
    }
}

void VerifyMinisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view signedBytes,
                    std::string_view fileName, const std::string& shownUrl)
{
    const std::string download = "the download from " + shownUrl;
    if (signature.KeyId != key.Id)
        throw MessageError(download + " is signed by another key (key id " + Hex(signature.KeyId) + ", not " +
                           Hex(key.Id) + ")");
    if (!IsSignatureBy(key.Key, signature.Signature, signedBytes, shownUrl))
        throw MessageError(download +
                           " does not match its signature: other bytes were signed, or another key signed");
    std::string global(signature.Signature.begin(), signature.Signature.end());
    global += signature.TrustedComment;
    if (!IsSignatureBy(key.Key, signature.GlobalSignature, global, shownUrl))
        throw MessageError(download + " has a trusted comment that its global signature does not cover");
    const auto signedName = SignedFileName(signature.TrustedComment);
    if (!signedName)
        throw MessageError(download + " is signed with a trusted comment that names no single file: " +
                           "it must keep one tab-separated \"file:NAME\"");
    if (*signedName != fileName)
        throw MessageError(download + " is signed for " + std::string(*signedName) + ", not " +
                           std::string(fileName));
}

} // namespace morvel
