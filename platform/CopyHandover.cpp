/*
 * Packs and unpacks the two messages as length-prefixed fields, the first being a tag that tells
 * an environment from a record. Both packers build on AddField and both unpackers on Fields, which
 * checks the framing alone; tag, field count and names are checked by its callers. A malformed
 * environment raises, while a malformed record only yields nothing.
 */
#include "platform/CopyHandover.h"

#include "platform/Environment.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace morvel {
namespace {

constexpr std::string_view kEnvironmentTag = "environment";
constexpr std::string_view kRecordTag = "record";

void AddField(std::string& message, std::string_view field)
{
    // A field of 300 bytes gets the length bytes 2C 01 00 00, whatever the machine's own byte
    // order.
    const auto length = static_cast<std::uint32_t>(field.size());
    for (int shift = 0; shift < 32; shift += 8)
        message += static_cast<char>((length >> shift) & 0xFF);
    message.append(field);
}

std::optional<std::vector<std::string>> Fields(std::string_view message, std::size_t maximumFields)
{
    if (message.size() > kHandoverMessageMaximum)
        return std::nullopt;
    std::vector<std::string> fields;
    while (!message.empty()) {
        // Checked before the field is read, so the list never grows past maximumFields. An empty
        // message skips the loop and gives an empty list, not a refusal.
        if (message.size() < 4 || fields.size() == maximumFields)
            return std::nullopt;
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | static_cast<unsigned char>(message[static_cast<std::size_t>(i)]);
        message.remove_prefix(4);
        // Compared with what is left after the length itself; without this, substr would quietly
        // shorten the field.
        if (length > message.size())
            return std::nullopt;
        fields.emplace_back(message.substr(0, length));
        message.remove_prefix(length);
    }
    return fields;
}

} // namespace

std::string PackEnvironment(const HandedEnvironment& environment)
{
    std::string message;
    AddField(message, kEnvironmentTag);
    for (const auto& [name, value] : environment) {
        AddField(message, name);
        AddField(message, value);
    }
    // Raises instead of cutting, since a shortened value would be another setting.
    if (message.size() > kHandoverMessageMaximum)
        throw std::runtime_error("the proxy variables are too long to hand to the copy with administrator "
                                 "rights");
    return message;
}

HandedEnvironment UnpackEnvironment(std::string_view message)
{
    const std::optional<std::vector<std::string>> fields =
        Fields(message, 1 + 2 * kRunEnvironmentNames.size());
    // The tag plus whole name and value pairs is an odd count; the tag alone is a valid
    // environment with nothing set. The test for empty must come before the first field is looked
    // at.
    if (!fields || fields->empty() || (*fields)[0] != kEnvironmentTag || fields->size() % 2 != 1)
        throw std::runtime_error("the asking run's environment came malformed");
    HandedEnvironment environment;
    for (std::size_t i = 1; i < fields->size(); i += 2) {
        const std::string& name = (*fields)[i];
        // Letter case counts: "https_proxy" and "HTTPS_PROXY" are two variables, and "HTTP_PROXY"
        // is refused.
        const bool known = std::find(kRunEnvironmentNames.begin(), kRunEnvironmentNames.end(), name) !=
                           kRunEnvironmentNames.end();
        const bool again = std::any_of(environment.begin(), environment.end(),
                                       [&](const auto& variable) { return variable.first == name; });
        if (!known || again || name.find('\0') != std::string::npos ||
            (*fields)[i + 1].find('\0') != std::string::npos)
            throw std::runtime_error("the asking run's environment came malformed");
        environment.emplace_back(name, (*fields)[i + 1]);
    }
    return environment;
}

std::string PackRecord(std::string_view record)
{
    std::string message;
    AddField(message, kRecordTag);
    // The tag field takes 10 bytes and this length 4, which leaves 65522 for the record.
    AddField(message, record.substr(0, kHandoverMessageMaximum - message.size() - 4));
    return message;
}

std::optional<std::string> UnpackRecord(std::string_view message)
{
    const std::optional<std::vector<std::string>> fields = Fields(message, 2);
    if (!fields || fields->size() != 2 || (*fields)[0] != kRecordTag)
        return std::nullopt;
    return (*fields)[1];
}

} // namespace morvel
