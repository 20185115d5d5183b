#pragma once
// Small owners of libdbus objects for the platform services that talk to the desktop's
// services over a private connection of their own.
#include <dbus/dbus.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace pelmorane::plateforme::linux_ {

class ErreurDBus {
 public:
  ErreurDBus() { dbus_error_init(&erreur_); }
  ~ErreurDBus() { dbus_error_free(&erreur_); }
  ErreurDBus(const ErreurDBus&) = delete;
  ErreurDBus& operator=(const ErreurDBus&) = delete;
  DBusError* operator&() { return &erreur_; }
  std::string texte() const {
    if (!dbus_error_is_set(&erreur_)) return "sans détail";
    return std::string(erreur_.name) + " : " + (erreur_.message != nullptr ? erreur_.message : "");
  }

 private:
  DBusError erreur_;
};

struct Message {
  DBusMessage* brut = nullptr;
  explicit Message(DBusMessage* m) : brut(m) {}
  ~Message() {
    if (brut != nullptr) dbus_message_unref(brut);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
};

// A private connection, closed with the object.
class ConnexionPrivee {
 public:
  explicit ConnexionPrivee(DBusConnection* brute) : brute_(brute) {}
  ~ConnexionPrivee() {
    dbus_connection_close(brute_);
    dbus_connection_unref(brute_);
  }
  ConnexionPrivee(const ConnexionPrivee&) = delete;
  ConnexionPrivee& operator=(const ConnexionPrivee&) = delete;
  DBusConnection* brute() const { return brute_; }

 private:
  DBusConnection* brute_;
};

// The user's session bus: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it
// exists, else empty. Never the library's "autolaunch:" default: no service of ours may
// start a bus.
inline std::string adresse_du_bus_de_session() {
  const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (adresse != nullptr && *adresse != '\0') return adresse;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code erreur;
  if (runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::string(runtime) + "/bus", erreur))
    return "unix:path=" + std::string(runtime) + "/bus";
  return {};
}

inline std::string adresse_du_bus_systeme() {
  const char* adresse = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return adresse != nullptr && *adresse != '\0' ? std::string(adresse)
                                                : std::string("unix:path=/run/dbus/system_bus_socket");
}

// Opens and registers a private connection to the bus at `adresse`; never starts a bus.
inline std::expected<std::unique_ptr<ConnexionPrivee>, std::string> connecter_en_prive(const std::string& adresse) {
  if (adresse.empty()) return std::unexpected(std::string("pas d'adresse de bus"));
  ErreurDBus erreur;
  DBusConnection* brute = dbus_connection_open_private(adresse.c_str(), &erreur);
  if (brute == nullptr) return std::unexpected(erreur.texte());
  auto connexion = std::make_unique<ConnexionPrivee>(brute);
  dbus_connection_set_exit_on_disconnect(brute, FALSE);
  if (!dbus_bus_register(brute, &erreur)) return std::unexpected(erreur.texte());
  return connexion;
}

// The answer to one call within `delai_ms`, or the bus's error as text.
inline std::expected<DBusMessage*, std::string> appeler(DBusConnection* connexion, DBusMessage* appel, int delai_ms) {
  if (appel == nullptr) return std::unexpected(std::string("mémoire épuisée"));
  ErreurDBus erreur;
  DBusMessage* reponse = dbus_connection_send_with_reply_and_block(connexion, appel, delai_ms, &erreur);
  if (reponse == nullptr) return std::unexpected(erreur.texte());
  return reponse;
}

}  // namespace pelmorane::plateforme::linux_
