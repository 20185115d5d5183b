#pragma once
// Waiting in a test for something another thread or process does: the condition is polled
// until it holds, on the steady clock. The bound only ends a test that would hang; CI may run
// on two cores beside other work, where a step done in milliseconds here can take seconds.
#include <chrono>
#include <functional>
#include <thread>

namespace pelmorane::test {

inline constexpr std::chrono::seconds kPatience{30};

inline bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience,
                         std::chrono::milliseconds pas = std::chrono::milliseconds(10)) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (condition()) return true;
    std::this_thread::sleep_for(pas);
  }
  return condition();
}

}  // namespace pelmorane::test
