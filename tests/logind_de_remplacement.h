#pragma once
// A stand-in for logind on a private bus: it answers Inhibit with the read end of a pipe
// (whose write end tells whether someone still holds the inhibitor) and sends
// PrepareForShutdown when told.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmorane::test {

class LogindDeRemplacement {
 public:
  explicit LogindDeRemplacement(const std::string& adresse) {
    connexion_ = dbus_connection_open_private(adresse.c_str(), nullptr);
    if (connexion_ == nullptr || !dbus_bus_register(connexion_, nullptr)) return;
    dbus_bus_request_name(connexion_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    fil_ = std::thread([this] { servir(); });
  }
  ~LogindDeRemplacement() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    if (connexion_ != nullptr) {
      dbus_connection_close(connexion_);
      dbus_connection_unref(connexion_);
    }
    for (const auto& i : inhibiteurs_) ::close(i.ecriture);
  }
  LogindDeRemplacement(const LogindDeRemplacement&) = delete;
  LogindDeRemplacement& operator=(const LogindDeRemplacement&) = delete;

  // "what who why mode" of each Inhibit call, in order.
  std::vector<std::string> appels() {
    std::lock_guard verrou(mutex_);
    return appels_;
  }
  // The "why" of the inhibitors someone still holds, oldest first.
  std::vector<std::string> tenus() {
    std::lock_guard verrou(mutex_);
    std::vector<std::string> raisons;
    for (const auto& i : inhibiteurs_) {
      pollfd p{i.ecriture, 0, 0};
      if (::poll(&p, 1, 0) == 0) raisons.push_back(i.pourquoi);
    }
    return raisons;
  }
  void preparer_l_extinction(bool maintenant) {
    std::lock_guard verrou(mutex_);
    signaux_.push_back(maintenant);
  }

 private:
  struct Inhibiteur {
    int ecriture;
    std::string pourquoi;
  };

  void servir() {
    while (!arret_) {
      dbus_connection_read_write(connexion_, 20);
      {
        std::lock_guard verrou(mutex_);
        for (const bool maintenant : signaux_) {
          DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                        "PrepareForShutdown");
          dbus_bool_t valeur = maintenant ? TRUE : FALSE;
          dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &valeur, DBUS_TYPE_INVALID);
          dbus_connection_send(connexion_, signal, nullptr);
          dbus_message_unref(signal);
        }
        signaux_.clear();
        dbus_connection_flush(connexion_);
      }
      while (DBusMessage* m = dbus_connection_pop_message(connexion_)) {
        if (dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) {
          const char *quoi = "", *qui = "", *pourquoi = "", *mode = "";
          dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &quoi, DBUS_TYPE_STRING, &qui, DBUS_TYPE_STRING,
                                &pourquoi, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
          int tube[2];
          if (::pipe2(tube, O_CLOEXEC) == 0) {
            DBusMessage* reponse = dbus_message_new_method_return(m);
            dbus_message_append_args(reponse, DBUS_TYPE_UNIX_FD, &tube[0], DBUS_TYPE_INVALID);
            ::close(tube[0]);
            {
              std::lock_guard verrou(mutex_);
              appels_.push_back(std::string(quoi) + " " + qui + " " + pourquoi + " " + mode);
              inhibiteurs_.push_back({tube[1], pourquoi});
            }
            dbus_connection_send(connexion_, reponse, nullptr);
            dbus_connection_flush(connexion_);
            dbus_message_unref(reponse);
          }
        }
        dbus_message_unref(m);
      }
    }
  }

  DBusConnection* connexion_ = nullptr;
  std::atomic<bool> arret_{false};
  std::thread fil_;
  std::mutex mutex_;
  std::vector<std::string> appels_;
  std::vector<Inhibiteur> inhibiteurs_;
  std::vector<bool> signaux_;
};

}  // namespace pelmorane::test
