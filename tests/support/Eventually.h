#pragma once

#include <chrono>
#include <thread>

namespace morvel::test {

// Waits for what another process brings about, such as a started program's first write. The bound is
// generous, since a busy machine, Wine above all, has taken over ten seconds to get a program that far;
// the wait ends as soon as the condition holds, so only a failing test pays for it.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace morvel::test
