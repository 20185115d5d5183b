#pragma once
// The program's entry: the choice of run, and the normal run assembled on the window layer.
#include <string>
#include <vector>

namespace pelmorane::coquille {

// `arguments`: the program path first. The process exit code when the run comes back.
int principal(const std::vector<std::string>& arguments);

// The normal run: comes back only when the close-after-update rule ends it at once.
int run();

// The send-only run.
int run_envoi_seul();

}  // namespace pelmorane::coquille
