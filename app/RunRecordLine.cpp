/*
 * Writes one-line messages to standard error, all through WriteLine, which adds the prefix and the
 * line end.
 */
#include "app/RunRecordLine.h"

#include "update/RunRecord.h"

#include <cstdio>

namespace morvel {

namespace {

void WriteLine(const std::string& text)
{
    // Joined first, so the whole line goes out in one fwrite.
    const std::string line = "MorvelT_actual: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void WriteRunRecord(const std::string& record)
{
    WriteLine(record.empty() ? RecordClosedBeforeUpdate() : record);
}

void WriteFailureLine(const std::string& message)
{
    WriteLine(message);
}

} // namespace morvel
