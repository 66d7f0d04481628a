#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietUpdateRun.h"

#include "update/UpdateSequence.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho version 2.5, longer than the old\n";
const std::string kOlder = "#!/bin/sh\necho version 1.0, with a known hole\n";
const std::string kTool = "#!/bin/sh\necho another product of the same signer\n";
const std::string kRemoteName = "app.2.5.exe";

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the minisign command with arguments, its output dropped; its exit status.
int Minisign(const std::vector<std::string>& arguments)
{
    std::string command = "minisign";
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

const std::string kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string DecodeBase64(const std::string& text)
{
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        bits = (bits << 6) | static_cast<unsigned>(kBase64.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

std::string EncodeBase64(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= n ? kBase64[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return text;
}

// A signature file with its second line's bytes changed by edit.
template <typename Edit> std::string WithSignatureBytes(const std::string& minisig, Edit edit)
{
    std::vector<std::string> lines = LinesOf(minisig);
    std::string bytes = DecodeBase64(lines[1]);
    edit(bytes);
    lines[1] = EncodeBase64(bytes);
    return Joined(lines);
}

// Keys and signatures made by the minisign command in a folder of their own, as a release engineer makes
// them; none is ever committed.
class Signer
{
  public:
    Signer() : folder_(fs::temp_directory_path() / ("morvel-minisign-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
    }
    ~Signer() { fs::remove_all(folder_); }
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Makes a key pair without a password; its public key as minisign prints it.
    std::string MakeKey(const std::string& name)
    {
        const fs::path secret = folder_ / (name + ".key");
        const fs::path pub = folder_ / (name + ".pub");
        if (Minisign({"-G", "-W", "-p", pub, "-s", secret}) != 0)
            throw std::runtime_error("minisign -G failed");
        return LinesOf(ReadFile(pub)).at(1);
    }

    // The .minisig of content saved under fileName, signed by the key of that name with extra options.
    std::string Sign(const std::string& key, const std::string& fileName, const std::string& content,
                     std::vector<std::string> options = {})
    {
        const fs::path file = Release(fileName, content);
        const fs::path signature = folder_ / "signature.minisig";
        std::vector<std::string> arguments{"-S", "-s", folder_ / (key + ".key"), "-m", file, "-x", signature};
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (Minisign(arguments) != 0)
            throw std::runtime_error("minisign -S failed for " + fileName);
        return ReadFile(signature);
    }

    // Whether minisign itself accepts signature of content under key.
    bool MinisignAccepts(const std::string& key, const std::string& content, const std::string& signature)
    {
        const fs::path file = Release("checked", content);
        const fs::path signatureFile = folder_ / "checked.minisig";
        WriteFile(signatureFile, signature);
        return Minisign({"-V", "-q", "-m", file, "-x", signatureFile, "-P", key}) == 0;
    }

    // The global signature, in base64, that the key of that name makes of signatureLine's Ed25519 signature
    // followed by comment: the fourth line minisign would write, for comments minisign -S does not take (a
    // NUL, a carriage return, more than the 4 KiB it prints).
    std::string GlobalSignature(const std::string& key, const std::string& signatureLine,
                                const std::string& comment)
    {
        // A secret key made with -W is stored in the clear: after its algorithms, salt and limits (54 bytes)
        // and its key id come the 32 bytes of its Ed25519 seed.
        const std::string secret = DecodeBase64(LinesOf(ReadFile(folder_ / (key + ".key"))).at(1));
        const auto* seed = reinterpret_cast<const unsigned char*>(secret.data() + 62);
        const std::string message = DecodeBase64(signatureLine).substr(10) + comment;
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> secretKey(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32), EVP_PKEY_free);
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        if (!secretKey || !context ||
            EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, secretKey.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
            throw std::runtime_error("cannot sign a trusted comment with " + key);
        return EncodeBase64(signature);
    }

  private:
    fs::path Release(const std::string& name, const std::string& content)
    {
        const fs::path path = folder_ / "releases" / name;
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        return path;
    }

    fs::path folder_;
};

// Whole update runs against a scripted server, under signatures that minisign made, and the same
// signatures put to minisign itself: a release installs only under a genuine signature by the key that
// names the very file asked for; every other run leaves the folder as it was and starts the old program.
TEST(MinisignCheck, InstallsOnlyAReleaseSignedByTheKeyUnderTheNameAskedFor)
{
    if (Minisign({"-v"}) != 0)
        GTEST_SKIP() << "the minisign command is needed to make the signatures";
    Signer signer;
    const std::string key = signer.MakeKey("release");
    const std::string otherKey = signer.MakeKey("other");
    const std::string genuine = signer.Sign("release", kRemoteName, kNew);
    const std::string legacy = signer.Sign("release", kRemoteName, kNew, {"-l"});
    const std::string older = signer.Sign("release", "app.1.0.exe", kOlder);
    const std::string tool = signer.Sign("release", "tool.3.0.exe", kTool);
    const std::string noFile = signer.Sign("release", kRemoteName, kNew, {"-t", "timestamp:1\thashed"});
    const std::string twoFiles =
        signer.Sign("release", kRemoteName, kNew, {"-t", "file:" + kRemoteName + "\tfile:app.1.0.exe"});
    const std::string byOther = signer.Sign("other", kRemoteName, kNew);
    const std::string keyId = DecodeBase64(key).substr(2, 8);
    std::string changed = kNew;
    changed[12] ^= 1;

    std::vector<std::string> lines = LinesOf(genuine);
    const std::string commentEdited = [&] {
        auto edited = lines;
        edited[2].back() ^= 1;
        return Joined(edited);
    }();
    const std::string trailingBlank = [&] {
        auto edited = lines;
        edited[1] += " ";
        return Joined(edited);
    }();
    const std::string nonBase64 = [&] {
        auto edited = lines;
        edited[1][20] = '*';
        return Joined(edited);
    }();

    // A .minisig of genuine's signature line between the untrusted comment line and trusted comment given,
    // with the global signature of signedComment; each of the four lines followed by its end in ends.
    const std::array<std::string, 4> lf{"\n", "\n", "\n", "\n"};
    const auto madeOf = [&](const std::string& untrusted, const std::string& trusted,
                            const std::string& signedComment, const std::array<std::string, 4>& ends) {
        return untrusted + ends[0] + lines[1] + ends[1] + "trusted comment: " + trusted + ends[2] +
               signer.GlobalSignature("release", lines[1], signedComment) + ends[3];
    };
    const std::string comment = "timestamp:1\tfile:" + kRemoteName;
    const auto withEnds = [&](const std::array<std::string, 4>& ends) {
        return madeOf(lines[0], comment, comment, ends);
    };
    const auto untrustedLine = [](std::size_t size) {
        return "untrusted comment: " + std::string(size - 19, 'u');
    };
    // A trusted comment of size bytes that names the file asked for.
    const auto commentOf = [&](std::size_t size) {
        return comment + "\t" + std::string(size - comment.size() - 1, 'c');
    };
    const std::string signedComment = "; signed: \"timestamp:1\\x09file:app.2.5.exe";
    const std::string longUntrusted = "has an untrusted comment line longer than minisign reads";
    const std::string longTrusted = "has a trusted comment line longer than minisign reads";

    struct Case
    {
        const char* name;
        std::string body;
        std::optional<std::string> signature; // none: the server answers 404
        std::string key;
        bool installed;
        std::string record;                  // what the record line holds
        std::optional<bool> minisignAccepts; // none: minisign is not asked (nothing to verify)
    };
    const Case cases[] = {
        {"genuine ED signature", kNew, genuine, key, true, "; signed: \"timestamp:", true},
        {"genuine legacy Ed signature", kNew, legacy, key, true, "\\x09file:app.2.5.exe", true},
        {"genuine, with CRLF line ends", kNew, Joined(LinesOf(genuine), "\r\n"), key, true,
         "; signed: ", true},
        {"genuine, without the last line end", kNew, genuine.substr(0, genuine.size() - 1), key, true,
         "; signed: ", true},
        {"genuine, with lines after the fourth", kNew, genuine + "\nmore\n", key, true, "; signed: ", true},
        {"older release with its own signature under the new name", kOlder, older, key, false,
         "is signed for app.1.0.exe, not app.2.5.exe", true},
        {"another product's file", kTool, tool, key, false, "is signed for tool.3.0.exe, not app.2.5.exe",
         true},
        {"trusted comment edited by one byte", kNew, commentEdited, key, false,
         "has a trusted comment that its global signature does not cover", false},
        {"trusted comment without file:", kNew, noFile, key, false, "names no single file", true},
        {"trusted comment with two file: fields", kNew, twoFiles, key, false, "names no single file", true},
        {"another key", kNew, byOther, key, false, "is signed by another key (key id ", false},
        {"another key under this key's id", kNew,
         WithSignatureBytes(byOther, [&](std::string& b) { b.replace(2, 8, keyId); }), key, false,
         "does not match its signature", false},
        {"key id that differs", kNew, WithSignatureBytes(genuine, [](std::string& b) { b[5] ^= 1; }), key,
         false, "is signed by another key", false},
        {"signature of other bytes", changed, genuine, key, false, "does not match its signature", false},
        {"legacy signature of other bytes", changed, legacy, key, false, "does not match its signature",
         false},
        {"no .minisig (404)", kNew, std::nullopt, key, false, ".minisig: the server answered 404 Not Found",
         std::nullopt},
        {"truncated to three lines", kNew, Joined({lines[0], lines[1], lines[2]}), key, false,
         "has 3 of its 4 lines", false},
        {"truncated in its signature line", kNew, genuine.substr(0, lines[0].size() + 40), key, false,
         "has 2 of its 4 lines", false},
        {"signature line not base64", kNew, nonBase64, key, false, "has no signature on its second line",
         false},
        {"blank after the signature line", kNew, trailingBlank, key, false,
         "has no signature on its second line", false},
        {"algorithm other than Ed and ED", kNew,
         WithSignatureBytes(genuine, [](std::string& b) { b[1] = 'x'; }), key, false,
         "is of an algorithm other than Ed and ED", false},
        {"ED signature marked Ed", kNew, WithSignatureBytes(genuine, [](std::string& b) { b[1] = 'd'; }), key,
         false, "does not match its signature", false},
        {"malformed key", kNew, genuine, key.substr(1), false, "is not a minisign public key", false},
        {"signature file too large, though genuine", kNew, genuine + std::string(100 * 1024, '\n'), key,
         false, ".minisig", true},
        // minisign reads each line with fgets() into a buffer of its own and wants the line feed inside it:
        // the untrusted comment's line may hold 1022 bytes before it, the signature's 101, the trusted
        // comment's 8190 with "trusted comment: ", carriage returns counted.
        {"untrusted comment line of 1022 bytes", kNew, madeOf(untrustedLine(1022), comment, comment, lf), key,
         true, signedComment, true},
        {"untrusted comment line of 1021 bytes and CR LF", kNew,
         madeOf(untrustedLine(1021), comment, comment, {"\r\n", "\n", "\n", "\n"}), key, true, signedComment,
         true},
        {"untrusted comment line of 1022 bytes and CR LF", kNew,
         madeOf(untrustedLine(1022), comment, comment, {"\r\n", "\n", "\n", "\n"}), key, false, longUntrusted,
         false},
        {"untrusted comment line of 1021 bytes and CR CR LF", kNew,
         madeOf(untrustedLine(1021), comment, comment, {"\r\r\n", "\n", "\n", "\n"}), key, false,
         longUntrusted, false},
        {"untrusted comment line of 1023 bytes", kNew, madeOf(untrustedLine(1023), comment, comment, lf), key,
         false, longUntrusted, false},
        {"CR CR LF after the untrusted comment", kNew, withEnds({"\r\r\n", "\n", "\n", "\n"}), key, true,
         signedComment, true},
        {"CR CR LF after the signature line", kNew, withEnds({"\n", "\r\r\n", "\n", "\n"}), key, false,
         "has a signature line longer than minisign reads", false},
        {"CR CR LF after the trusted comment", kNew, withEnds({"\n", "\n", "\r\r\n", "\n"}), key, true,
         signedComment, true},
        {"CR CR LF after the global signature", kNew, withEnds({"\n", "\n", "\n", "\r\r\n"}), key, true,
         signedComment, true},
        {"trusted comment of 8173 bytes", kNew, madeOf(lines[0], commentOf(8173), commentOf(8173), lf), key,
         true, signedComment + "\\x09ccc", true},
        {"trusted comment of 8172 bytes and CR LF", kNew,
         madeOf(lines[0], commentOf(8172), commentOf(8172), {"\n", "\n", "\r\n", "\n"}), key, true,
         signedComment + "\\x09ccc", true},
        {"trusted comment of 8173 bytes and CR LF", kNew,
         madeOf(lines[0], commentOf(8173), commentOf(8173), {"\n", "\n", "\r\n", "\n"}), key, false,
         longTrusted, false},
        {"trusted comment of 8174 bytes", kNew, madeOf(lines[0], commentOf(8174), commentOf(8174), lf), key,
         false, longTrusted, false},
        {"trusted comment of 8200 bytes", kNew, madeOf(lines[0], commentOf(8200), commentOf(8200), lf), key,
         false, longTrusted, false},
        // minisign's strings end at a NUL, so its trim() then sees no line feed in the first three lines; a
        // carriage return ends a line's text wherever it stands, and the global signature covers the trusted
        // comment up to there.
        {"NUL in the trusted comment, signed whole", kNew,
         madeOf(lines[0], comment + "\t\0x"s, comment + "\t\0x"s, lf), key, false,
         "has a NUL byte in its third line", false},
        {"NUL in the trusted comment, signed up to it", kNew,
         madeOf(lines[0], comment + "\t\0x"s, comment + "\t", lf), key, false,
         "has a NUL byte in its third line", false},
        {"NUL in the untrusted comment", kNew, madeOf(lines[0] + "\0x"s, comment, comment, lf), key, false,
         "has a NUL byte in its first line", false},
        {"NUL after the signature line's base64", kNew, withEnds({"\n", "\0\n"s, "\n", "\n"}), key, false,
         "has a NUL byte in its second line", false},
        {"NUL and other bytes after the global signature", kNew, withEnds({"\n", "\n", "\n", "\0x\n"s}), key,
         true, signedComment, true},
        {"CR within the untrusted comment", kNew, madeOf(lines[0] + "\rx", comment, comment, lf), key, true,
         signedComment, true},
        {"CR within the trusted comment, signed up to it", kNew,
         madeOf(lines[0], comment + "\rx", comment, lf), key, true, signedComment + "\";", true},
        {"CR within the trusted comment, signed whole", kNew,
         madeOf(lines[0], comment + "\t\rx", comment + "\t\rx", lf), key, false,
         "has a trusted comment that its global signature does not cover", false},
        {"CR and other bytes after the global signature", kNew, withEnds({"\n", "\n", "\n", "\rx\n"}), key,
         true, signedComment, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        std::vector<ScriptedResponse> script{HttpReplyWithLength(200, "OK", {}, c.body)};
        script.push_back(c.signature ? HttpReplyWithLength(200, "OK", {}, *c.signature)
                                     : HttpReplyWithLength(404, "Not Found", {}, "no"));
        ScriptedServer server(script);
        QuietUpdateRun run;
        const LaunchSettings settings{server.Url("/dir"), kRemoteName, "minisign:" + c.key};

        const std::string record = run.Run(settings).Line();

        EXPECT_EQ(WorkFolder::Read("app.exe"), c.installed ? c.body : kOld);
        EXPECT_EQ(WorkFolder::Read("app.bak"), c.installed ? std::optional(kOld) : std::nullopt);
        EXPECT_EQ(run.launcher.started, std::vector<std::optional<std::string>>{c.installed ? c.body : kOld});
        EXPECT_EQ(WorkFolder::Listing().size(), c.installed ? 2u : 1u) << "a temporary file was left";
        EXPECT_NE(record.find(c.record), std::string::npos) << record;
        EXPECT_EQ(record.starts_with("updated "), c.installed) << record;
        const bool keyRead = c.key == key;
        EXPECT_EQ(server.Requests().size(), keyRead ? 2u : 0u)
            << "a malformed key stops the run before the GET";
        if (keyRead) {
            EXPECT_EQ(server.Requests()[1].Head.substr(0, 34), "GET /dir/app.2.5.exe.minisig HTTP/");
            EXPECT_EQ(run.transfers.Told("WorkBegin"), 1u) << "the signature's fetch reached the window";
        }
        if (c.minisignAccepts) {
            EXPECT_EQ(signer.MinisignAccepts(c.key, c.body, c.signature.value_or("")), *c.minisignAccepts)
                << "minisign -V disagrees on the signature itself";
        }
    }
}

// A signature lost to a reset is fetched again, so that the file fetched before it is not lost with it.
TEST(MinisignCheck, ASignatureFetchThatBreaksOffIsTriedAgain)
{
    if (Minisign({"-v"}) != 0)
        GTEST_SKIP() << "the minisign command is needed to make the signatures";
    Signer signer;
    const std::string key = signer.MakeKey("release");
    const std::string genuine = signer.Sign("release", kRemoteName, kNew);
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    // Each on a connection of its own: a reset of a connection used again is no failed try, only a
    // connection the server had closed.
    ScriptedServer server(
        {ScriptedResponse(HttpReplyWithLength(200, "OK", {{"Connection", "close"}}, kNew)).Close(),
         ScriptedResponse().Reset(), HttpReplyWithLength(200, "OK", {}, genuine)});
    QuietUpdateRun run;
    const std::string record = run.Run({server.Url("/dir"), kRemoteName, "minisign:" + key}).Line();
    EXPECT_EQ(WorkFolder::Read("app.exe"), kNew) << record;
    EXPECT_NE(record.find("; after 3 tries (signature: reset at 0 bytes, waited 0.5 s); signed: "),
              std::string::npos)
        << record;
    EXPECT_EQ(server.Requests().size(), 3u);
}

// The signature's tries spend the same budget as the program's: its waits are counted with theirs, and
// the record counts every try of the run.
TEST(MinisignCheck, TheSignaturesTriesShareTheRunsBudget)
{
    if (Minisign({"-v"}) != 0)
        GTEST_SKIP() << "the minisign command is needed to make the signatures";
    Signer signer;
    const std::string key = signer.MakeKey("release");
    const std::string genuine = signer.Sign("release", kRemoteName, kNew);
    const auto busy = HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "55"}}, "");
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({busy, HttpReplyWithLength(200, "OK", {}, kNew), busy, busy,
                           HttpReplyWithLength(200, "OK", {}, genuine)});
    QuietUpdateRun run;
    run.pacing.draw = 0;
    const std::string record = run.Run({server.Url("/dir"), kRemoteName, "minisign:" + key}).Line();
    EXPECT_EQ(WorkFolder::Read("app.exe"), kOld) << record;
    EXPECT_NE(
        record.find("; after 4 tries (503, waited 55.0 s; signature: 503, waited 55.0 s; signature: 503); "
                    "not tried again: the waits of the run would pass 120 s; "),
        std::string::npos)
        << record;
    EXPECT_EQ(server.Requests().size(), 4u);
}

} // namespace
} // namespace morvel::test
