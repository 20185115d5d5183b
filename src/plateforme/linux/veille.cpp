#include "plateforme/veille.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plateforme/journal.h"

namespace pelmorane::plateforme {

namespace {

constexpr int kDelaiDBusMs = 2000;
constexpr const char* kApplication = "Pelmorane";
constexpr const char* kRaison = "mode borne";

std::string variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur != nullptr ? std::string(valeur) : std::string();
}

// Never the bus's "autolaunch:" default: keeping the PC awake must not start a bus.
std::string adresse_du_bus_de_session() {
  std::string adresse = variable("DBUS_SESSION_BUS_ADDRESS");
  if (!adresse.empty()) return adresse;
  const std::string runtime = variable("XDG_RUNTIME_DIR");
  std::error_code erreur;
  if (!runtime.empty() && std::filesystem::exists(runtime + "/bus", erreur)) return "unix:path=" + runtime + "/bus";
  return {};
}

std::string adresse_du_bus_systeme() {
  std::string adresse = variable("DBUS_SYSTEM_BUS_ADDRESS");
  return adresse.empty() ? std::string("unix:path=/run/dbus/system_bus_socket") : adresse;
}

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

struct Connexion {
  DBusConnection* brute = nullptr;
  Connexion() = default;
  explicit Connexion(DBusConnection* c) : brute(c) {}
  Connexion(Connexion&& autre) noexcept : brute(autre.brute) { autre.brute = nullptr; }
  Connexion& operator=(Connexion&& autre) noexcept {
    if (this != &autre) {
      fermer();
      brute = autre.brute;
      autre.brute = nullptr;
    }
    return *this;
  }
  ~Connexion() { fermer(); }
  void fermer() {
    if (brute == nullptr) return;
    dbus_connection_close(brute);
    dbus_connection_unref(brute);
    brute = nullptr;
  }
  explicit operator bool() const { return brute != nullptr; }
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

// A private connection of our own: the request's life is tied to it on the screen
// saver's side, and nothing else in the process shares it.
Connexion connecter(const std::string& adresse, const char* quel_bus) {
  if (adresse.empty()) {
    journal::debug("veille", std::string("[veille] pas de bus ") + quel_bus);
    return {};
  }
  ErreurDBus erreur;
  DBusConnection* brute = dbus_connection_open_private(adresse.c_str(), &erreur);
  if (brute == nullptr) {
    journal::debug("veille", std::string("[veille] bus ") + quel_bus + " injoignable (" + erreur.texte() + ")");
    return {};
  }
  Connexion connexion(brute);
  dbus_connection_set_exit_on_disconnect(brute, FALSE);
  if (!dbus_bus_register(brute, &erreur)) {
    journal::debug("veille", std::string("[veille] bus ") + quel_bus + " refuse l'enregistrement (" + erreur.texte() + ")");
    return {};
  }
  return connexion;
}

// The answer to one call, or none (the error is in the log at DEBUG).
DBusMessage* appeler(DBusConnection* connexion, DBusMessage* appel, const char* service) {
  ErreurDBus erreur;
  DBusMessage* reponse = dbus_connection_send_with_reply_and_block(connexion, appel, kDelaiDBusMs, &erreur);
  if (reponse == nullptr) {
    journal::debug("veille", std::string("[veille] ") + service + " ne répond pas (" + erreur.texte() + ")");
  }
  return reponse;
}

class DemandeParDBus final : public DemandeDeVeille {
 public:
  ~DemandeParDBus() override { relacher(); }

  bool definir_l_etat_d_execution(std::uint32_t drapeaux) override {
    if ((drapeaux & (kSystemeRequis | kEcranRequis)) == 0) {
      relacher();
      return true;
    }
    const bool ecran = ecran_tenu() || tenir_l_ecran();
    const bool systeme = systeme_tenu() || tenir_le_systeme();
    return ecran || systeme;
  }

 private:
  bool ecran_tenu() const { return static_cast<bool>(session_); }
  bool systeme_tenu() const { return inhibiteur_ >= 0; }

  bool tenir_l_ecran() {
    Connexion connexion = connecter(adresse_du_bus_de_session(), "de session");
    if (!connexion) return false;
    Message appel(dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "Inhibit"));
    if (appel.brut == nullptr) return false;
    const char* application = kApplication;
    const char* raison = kRaison;
    dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &raison,
                             DBUS_TYPE_INVALID);
    Message reponse(appeler(connexion.brute, appel.brut, "l'économiseur d'écran"));
    if (reponse.brut == nullptr) return false;
    ErreurDBus erreur;
    dbus_uint32_t cookie = 0;
    if (!dbus_message_get_args(reponse.brut, &erreur, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
      journal::debug("veille", "[veille] réponse illisible de l'économiseur d'écran (" + erreur.texte() + ")");
      return false;
    }
    session_ = std::move(connexion);
    cookie_ = cookie;
    return true;
  }

  bool tenir_le_systeme() {
    Connexion connexion = connecter(adresse_du_bus_systeme(), "système");
    if (!connexion) return false;
    Message appel(dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit"));
    if (appel.brut == nullptr) return false;
    const char* quoi = "idle:sleep";
    const char* qui = kApplication;
    const char* pourquoi = kRaison;
    const char* mode = "block";
    dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &quoi, DBUS_TYPE_STRING, &qui, DBUS_TYPE_STRING,
                             &pourquoi, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    Message reponse(appeler(connexion.brute, appel.brut, "logind"));
    if (reponse.brut == nullptr) return false;
    ErreurDBus erreur;
    int descripteur = -1;
    if (!dbus_message_get_args(reponse.brut, &erreur, DBUS_TYPE_UNIX_FD, &descripteur, DBUS_TYPE_INVALID)) {
      journal::debug("veille", "[veille] réponse illisible de logind (" + erreur.texte() + ")");
      return false;
    }
    // logind holds the inhibitor while this descriptor stays open; the connection may go.
    inhibiteur_ = descripteur;
    return true;
  }

  void relacher() {
    if (session_) {
      Message appel(dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                 "org.freedesktop.ScreenSaver", "UnInhibit"));
      if (appel.brut != nullptr) {
        dbus_message_append_args(appel.brut, DBUS_TYPE_UINT32, &cookie_, DBUS_TYPE_INVALID);
        Message reponse(appeler(session_.brute, appel.brut, "l'économiseur d'écran"));
      }
      // Closing the connection also ends the inhibition for the screen saver.
      session_.fermer();
    }
    if (inhibiteur_ >= 0) {
      ::close(inhibiteur_);
      inhibiteur_ = -1;
    }
  }

  Connexion session_;
  dbus_uint32_t cookie_ = 0;
  int inhibiteur_ = -1;
};

}  // namespace

std::unique_ptr<DemandeDeVeille> demande_de_veille_du_systeme() { return std::make_unique<DemandeParDBus>(); }

}  // namespace pelmorane::plateforme
