#pragma once
// A stand-in for logind on a private bus: it answers Inhibit with the read end of a pipe
// (whose write end tells whether someone still holds the inhibitor) and sends
// PrepareForShutdown when told.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "bus_prive.h"

namespace pelmorane::test {

class LogindDeRemplacement {
 public:
  explicit LogindDeRemplacement(const std::string& adresse)
      : service_(adresse, "org.freedesktop.login1", [this](DBusMessage* m) { return repondre(m); },
            [this](DBusConnection* connexion) { envoyer_les_signaux(connexion); }) {}
  ~LogindDeRemplacement() {
    service_.arreter();
    for (const auto& i : inhibiteurs_) ::close(i.ecriture);
  }
  LogindDeRemplacement(const LogindDeRemplacement&) = delete;
  LogindDeRemplacement& operator=(const LogindDeRemplacement&) = delete;

  // "what who why mode" of each Inhibit call, in order.
  std::vector<std::string> appels() { return service_.appels(); }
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

  void envoyer_les_signaux(DBusConnection* connexion) {
    std::lock_guard verrou(mutex_);
    for (const bool maintenant : signaux_) {
      DBusMessage* signal =
          dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown");
      dbus_bool_t valeur = maintenant ? TRUE : FALSE;
      dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &valeur, DBUS_TYPE_INVALID);
      dbus_connection_send(connexion, signal, nullptr);
      dbus_message_unref(signal);
    }
    signaux_.clear();
    dbus_connection_flush(connexion);
  }

  DBusMessage* repondre(DBusMessage* m) {
    if (!dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) return nullptr;
    const char *quoi = "", *qui = "", *pourquoi = "", *mode = "";
    dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &quoi, DBUS_TYPE_STRING, &qui, DBUS_TYPE_STRING, &pourquoi,
                          DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return nullptr;
    DBusMessage* reponse = dbus_message_new_method_return(m);
    dbus_message_append_args(reponse, DBUS_TYPE_UNIX_FD, &tube[0], DBUS_TYPE_INVALID);
    ::close(tube[0]);
    service_.noter(std::string(quoi) + " " + qui + " " + pourquoi + " " + mode);
    {
      std::lock_guard verrou(mutex_);
      inhibiteurs_.push_back({tube[1], pourquoi});
    }
    return reponse;
  }

  std::mutex mutex_;
  std::vector<Inhibiteur> inhibiteurs_;
  std::vector<bool> signaux_;
  // Last: its thread stops before the state above goes.
  ServiceDuBusPrive service_;
};

}  // namespace pelmorane::test
