// An Env whose sleeps do not wait: each is recorded, in order, and returns at once.
#pragma once

#include <vector>

#include "platform/env.h"

namespace tolvex_test {

class RecordedSleeps : public platform::EnvWrapper {
 public:
  void SleepMilliseconds(unsigned milliseconds) override { sleeps.push_back(milliseconds); }
  std::vector<unsigned> sleeps;
};

}  // namespace tolvex_test
