#include "app/RunRecordLine.h"

#include "update/RunRecord.h"

#include <cstdio>

namespace morvel {

void WriteRunRecord(const std::string& record)
{
    const std::string line =
        "MorvelT_actual: " + (record.empty() ? RecordClosedBeforeUpdate() : record) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace morvel
