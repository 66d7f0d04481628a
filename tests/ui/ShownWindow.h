#pragma once

#include "tests/ui/ScreenLog.h"
#include "ui/qt/MainWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace morvel::test {

// A main window built with two arguments, shown and painted, its paints logged. The pause at the end of
// a body read is short, so the handlers can be driven quickly.
class ShownWindow : public testing::Test
{
  protected:
    static constexpr std::chrono::milliseconds Pause{50};

    void SetUp() override;
    void TearDown() override;
    // Serves what the event loop has pending, the paints included, and starts the counts afresh.
    void Settle();

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ScreenLog> screen;
};

} // namespace morvel::test
