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
                           bool laterRuns, std::chrono::system_clock::time_point now)
    : files_(files), path_(HiddenNameBeside(target, "partial")), addressDigest_(AddressDigestOf(url)),
      laterRuns_(laterRuns), now_(now)
{
    const auto text = files_.ReadSmallFile(path_, PartialDescription::kMaximumSize);
    // A name that stands for anything, a file too large or one that cannot be read included, is removed.
    if (!text && !files_.IdentityOf(path_))
        return;
    described_ = formerRuns_ = true;
    auto description = text ? PartialDescription::Parse(*text) : std::nullopt;
    const std::int64_t age = SecondsOf(now) - (description ? description->SavedAt : 0);
    if (!laterRuns_ || !description || description->AddressDigest != addressDigest_ || age < 0 ||
        age > std::chrono::duration_cast<std::chrono::seconds>(kKeptFor).count()) {
        Forget();
        return;
    }
    found_ = std::move(description);
}

void KeptDownload::Describe(const std::string& fileName, const ResumePoint& point, std::int64_t stored)
{
    if (!laterRuns_)
        return;
    const PartialDescription description{.AddressDigest = addressDigest_,
                                         .FileName = fileName,
                                         .Point = point,
                                         .Stored = stored,
                                         .SavedAt = SecondsOf(now_)};
    const std::string text = description.Text();
    // What the next run would not take (a file longer than a download may be) is not kept for it.
    if (PartialDescription::Parse(text) != description) {
        Forget();
        return;
    }
    try {
        files_.WriteWholeFile(path_, text);
        described_ = true;
        formerRuns_ = false;
    } catch (const std::exception&) { // a partial download that cannot be described is not kept
        described_ = true;
        Forget();
    }
}

void KeptDownload::Forget()
{
    found_.reset();
    if (described_ && files_.Remove(path_) && formerRuns_)
        ++leftoversRemoved_;
    described_ = formerRuns_ = false;
}

} // namespace morvel
