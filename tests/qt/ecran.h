#pragma once
// A private X server for tests that open windows, on a display number it chooses itself
// (so that tests run side by side), stopped at the end of the test.
#include <string>
#include <vector>
#include <sys/types.h>

namespace pelmorane::test {

class EcranVirtuel {
 public:
  EcranVirtuel();
  ~EcranVirtuel();
  EcranVirtuel(const EcranVirtuel&) = delete;
  EcranVirtuel& operator=(const EcranVirtuel&) = delete;
  // ":N", empty when the server could not start.
  const std::string& affichage() const { return affichage_; }

 private:
  pid_t pid_ = -1;
  std::string affichage_;
};

// Runs a program with extra environment variables (NAME=value), its output in a file; gives
// its exit code, or -1 when it had to be killed after `secondes`.
int executer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement,
             const std::string& sortie, int secondes);

}  // namespace pelmorane::test
