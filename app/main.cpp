#include "app/RunApplication.h"
#include "platform/posix/ProcessStart.h"

int main(int argc, char** argv)
{
    // Before anything opens a file or changes the environment: see SettleProcessStart.
    morvel::posix::StartEnvironment given = morvel::posix::SettleProcessStart();
    return morvel::RunApplication(argc, argv, morvel::posix::MakeSystemServices(std::move(given)));
}
