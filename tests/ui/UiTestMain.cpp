#include "ui/qt/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The window tests are written for the offscreen platform; test discovery runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    morvel::Application application(argc, argv);
    application.Title = "MorvelT_actual";
    return RUN_ALL_TESTS();
}
