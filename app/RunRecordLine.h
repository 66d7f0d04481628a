#pragma once

#include <string>

namespace morvel {

// Writes the one line that tells a deployer what the run did to standard error: "MorvelT_actual: "
// followed by record. A run that left no record was closed before its update began, and says so.
void WriteRunRecord(const std::string& record);

} // namespace morvel
