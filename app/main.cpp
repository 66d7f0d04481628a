#include "app/RunApplication.h"

int main(int argc, char** argv)
{
    return morvel::RunApplication(argc, argv);
}
