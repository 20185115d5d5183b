#pragma once
// A private dbus-daemon for the tests that put stand-ins for the desktop's services
// (systemd's user manager, logind...) on a bus of their own.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "outils.h"

namespace pelmorane::test {

inline std::string trouver_le_programme(const char* programme) {
  for (const char* dossier : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string chemin = std::string(dossier) + "/" + programme;
    if (::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return {};
}

class BusPrive {
 public:
  BusPrive(const std::string& dbus_daemon, const std::filesystem::path& dossier) {
    const auto prise = dossier / "bus";
    adresse_ = "unix:path=" + prise.string();
    const auto configuration = dossier / "bus.conf";
    ecrire_le_fichier(configuration,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>" + adresse_ +
                          "</listen><auth>EXTERNAL</auth>"
                          "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int nul = ::open("/dev/null", O_RDWR);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
      const std::string option = "--config-file=" + configuration.string();
      ::execl(dbus_daemon.c_str(), "dbus-daemon", option.c_str(), "--nofork", "--nopidfile", nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(prise); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~BusPrive() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  BusPrive(const BusPrive&) = delete;
  BusPrive& operator=(const BusPrive&) = delete;
  const std::string& adresse() const { return adresse_; }
  bool pret() const { return std::filesystem::exists(adresse_.substr(std::string("unix:path=").size())); }

 private:
  pid_t pid_ = -1;
  std::string adresse_;
};

}  // namespace pelmorane::test
