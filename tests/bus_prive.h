#pragma once
// A private dbus-daemon for the tests that put stand-ins for the desktop's services
// (systemd's user manager, logind...) on a bus of their own, and what every stand-in shares:
// its connection under the service's name and the thread that answers its calls.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attente.h"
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
    // The socket's file comes before the daemon listens on it: ready once a connection is taken.
    pret_ = attendre_que([&] { return accepte_une_connexion(prise); });
  }
  ~BusPrive() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  BusPrive(const BusPrive&) = delete;
  BusPrive& operator=(const BusPrive&) = delete;
  const std::string& adresse() const { return adresse_; }
  bool pret() const { return pret_; }

 private:
  static bool accepte_une_connexion(const std::filesystem::path& prise) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::strncpy(adresse.sun_path, prise.c_str(), sizeof adresse.sun_path - 1);
    const bool connectee = ::connect(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0;
    ::close(s);
    return connectee;
  }

  pid_t pid_ = -1;
  std::string adresse_;
  bool pret_ = false;
};

// One service on the private bus: a connection of its own holding the service's well-known
// name, and a thread that hands each method call to `repondre` and sends the answer it gives
// (none: no answer). `a_chaque_tour`, run by that thread before each read, lets a stand-in
// send what it has to say on its own (signals). The calls are kept as text for the tests.
//
// A stand-in holds its service as its last member: destroyed first, the thread stops before
// the state its handlers use goes.
class ServiceDuBusPrive {
 public:
  using Repondre = std::function<DBusMessage*(DBusMessage*)>;
  using Tour = std::function<void(DBusConnection*)>;

  ServiceDuBusPrive(const std::string& adresse, const char* nom, Repondre repondre, Tour a_chaque_tour = {})
      : repondre_(std::move(repondre)), a_chaque_tour_(std::move(a_chaque_tour)) {
    connexion_ = dbus_connection_open_private(adresse.c_str(), nullptr);
    if (connexion_ == nullptr || !dbus_bus_register(connexion_, nullptr)) return;
    dbus_bus_request_name(connexion_, nom, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServiceDuBusPrive() { arreter(); }
  // Stops the thread and leaves the bus; a stand-in whose own clean-up must come after that
  // calls it first.
  void arreter() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    if (connexion_ != nullptr) {
      dbus_connection_close(connexion_);
      dbus_connection_unref(connexion_);
      connexion_ = nullptr;
    }
  }
  ServiceDuBusPrive(const ServiceDuBusPrive&) = delete;
  ServiceDuBusPrive& operator=(const ServiceDuBusPrive&) = delete;

  // The calls noted so far, in order.
  std::vector<std::string> appels() {
    std::lock_guard verrou(mutex_);
    return appels_;
  }
  void noter(std::string appel) {
    std::lock_guard verrou(mutex_);
    appels_.push_back(std::move(appel));
  }

  // The message's arguments as text, each after a space: strings as they are, booleans as
  // true/false, unsigned integers in decimal, arrays of strings between brackets.
  static std::string arguments(DBusMessage* m) {
    std::string texte;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it)) return texte;
    do {
      const int type = dbus_message_iter_get_arg_type(&it);
      if (type == DBUS_TYPE_STRING) {
        const char* s;
        dbus_message_iter_get_basic(&it, &s);
        texte += std::string(" ") + s;
      } else if (type == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t b;
        dbus_message_iter_get_basic(&it, &b);
        texte += b ? " true" : " false";
      } else if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t u;
        dbus_message_iter_get_basic(&it, &u);
        texte += " " + std::to_string(u);
      } else if (type == DBUS_TYPE_ARRAY) {
        DBusMessageIter dedans;
        dbus_message_iter_recurse(&it, &dedans);
        texte += " [";
        while (dbus_message_iter_get_arg_type(&dedans) == DBUS_TYPE_STRING) {
          const char* s;
          dbus_message_iter_get_basic(&dedans, &s);
          texte += s;
          dbus_message_iter_next(&dedans);
        }
        texte += "]";
      }
    } while (dbus_message_iter_next(&it));
    return texte;
  }

 private:
  void servir() {
    while (!arret_) {
      dbus_connection_read_write(connexion_, 20);
      if (a_chaque_tour_) a_chaque_tour_(connexion_);
      while (DBusMessage* m = dbus_connection_pop_message(connexion_)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
          if (DBusMessage* reponse = repondre_(m)) {
            dbus_connection_send(connexion_, reponse, nullptr);
            dbus_connection_flush(connexion_);
            dbus_message_unref(reponse);
          }
        }
        dbus_message_unref(m);
      }
    }
  }

  Repondre repondre_;
  Tour a_chaque_tour_;
  DBusConnection* connexion_ = nullptr;
  std::atomic<bool> arret_{false};
  std::mutex mutex_;
  std::vector<std::string> appels_;
  std::thread fil_;
};

}  // namespace pelmorane::test
