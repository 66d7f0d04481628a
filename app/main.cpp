#include "app/RunApplication.h"
#include "platform/posix/ProcessStart.h"

int main(int argc, char** argv)
{
    // Before anything opens a file: see SettleProcessStart.
    morvel::posix::SettleProcessStart();
    return morvel::RunApplication(argc, argv);
}
