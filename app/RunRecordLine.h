#pragma once

#include <string>

namespace morvel {

// Writes the one line that tells a deployer what the run did to standard error: "MorvelT_actual: "
// followed by record. A run that left no record was closed before its update began, and says so.
void WriteRunRecord(const std::string& record);

// Writes a failure that ends the program before any run, as a line of the same beginning on standard
// error: "MorvelT_actual: " followed by message.
void WriteFailureLine(const std::string& message);

} // namespace morvel
