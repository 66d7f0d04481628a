#include "update/KeptDownload.h"

#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace morvel {
namespace {

std::int64_t SecondsOf(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

} // namespace

KeptDownload::KeptDownload(FileSystem& files, const std::string& target, const std::string& url,
                           std::chrono::system_clock::time_point now)
    : files_(files), path_(HiddenNameBeside(target, "partial")), addressDigest_(AddressDigestOf(url)),
      now_(now)
{
    const auto text = files_.ReadSmallFile(path_, PartialDescription::kMaximumSize);
    if (!text)
        return;
    described_ = true;
    auto description = PartialDescription::Parse(*text);
    const std::int64_t age = SecondsOf(now) - (description ? description->SavedAt : 0);
    if (!description || description->AddressDigest != addressDigest_ || age < 0 ||
        age > std::chrono::duration_cast<std::chrono::seconds>(kKeptFor).count()) {
        Forget();
        return;
    }
    found_ = std::move(description);
}

void KeptDownload::Describe(const std::string& fileName, const ResumePoint& point, std::int64_t stored)
{
    const PartialDescription description{.AddressDigest = addressDigest_,
                                         .FileName = fileName,
                                         .Point = point,
                                         .Stored = stored,
                                         .SavedAt = SecondsOf(now_)};
    described_ = true;
    try {
        files_.WriteWholeFile(path_, description.Text());
    } catch (const std::exception&) { // a partial download that cannot be described is not kept
        Forget();
    }
}

void KeptDownload::Forget()
{
    found_.reset();
    if (described_)
        files_.Remove(path_);
    described_ = false;
}

} // namespace morvel
