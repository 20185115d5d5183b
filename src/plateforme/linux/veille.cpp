/*
 * Keeps the screen and the system awake through two independent D-Bus requests, one to the screen
 * saver on the session bus and one to logind on the system bus. A change of flags either takes
 * whichever hold is missing or releases both, and destruction releases them too. The screen hold
 * lasts through an open connection and a cookie, the system hold through an open file descriptor.
 * One of them is enough for success, so a desktop lacking one service still gets what the other
 * offers.
 */
#include "plateforme/veille.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "plateforme/journal.h"
#include "plateforme/linux/dbus_prive.h"

namespace pelmorane::plateforme {

namespace {

// Given to every call made through `appeler`, including the one that releases the screen, so
// destroying the request can also wait on the bus.
constexpr int kDelaiDBusMs = 2000;
constexpr const char* kApplication = "Pelmorane";
constexpr const char* kRaison = "mode borne";

using linux_::ErreurDBus;
using linux_::Message;

// A private connection of our own: the request's life is tied to it on the screen
// saver's side, and nothing else in the process shares it. None when the bus is missing
// (the reason is in the log at DEBUG).
std::unique_ptr<linux_::ConnexionPrivee> connecter(const std::string& adresse, const char* quel_bus) {
  auto connexion = linux_::connecter_en_prive(adresse);
  if (!connexion) {
    journal::debug("veille", std::string("[veille] bus ") + quel_bus + " injoignable (" + connexion.error() + ")");
    return nullptr;
  }
  return std::move(*connexion);
}

// The answer to one call, or none (the error is in the log at DEBUG).
DBusMessage* appeler(DBusConnection* connexion, DBusMessage* appel, const char* service) {
  auto reponse = linux_::appeler(connexion, appel, kDelaiDBusMs);
  if (!reponse) {
    journal::debug("veille", std::string("[veille] ") + service + " ne répond pas (" + reponse.error() + ")");
    return nullptr;
  }
  return *reponse;
}

class DemandeParDBus final : public DemandeDeVeille {
 public:
  ~DemandeParDBus() override { relacher(); }

  bool definir_l_etat_d_execution(std::uint32_t drapeaux) override {
    // Without either flag, whatever other bits are set, everything is released. Either flag alone
    // asks for both holds.
    if ((drapeaux & (kSystemeRequis | kEcranRequis)) == 0) {
      relacher();
      return true;
    }
    // A hold already in place is not requested again, which would overwrite its cookie or
    // descriptor and lose the means to release it. A missing one is tried again at each call. Two
    // separate statements make sure that success with the screen does not skip the system.
    const bool ecran = ecran_tenu() || tenir_l_ecran();
    const bool systeme = systeme_tenu() || tenir_le_systeme();
    return ecran || systeme;
  }

 private:
  bool ecran_tenu() const { return static_cast<bool>(session_); }
  bool systeme_tenu() const { return inhibiteur_ >= 0; }

  bool tenir_l_ecran() {
    auto connexion = connecter(linux_::adresse_du_bus_de_session(), "de session");
    if (!connexion) return false;
    Message appel(dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "Inhibit"));
    if (appel.brut == nullptr) return false;
    // libdbus takes the address of a string pointer, not the string, hence these local variables.
    const char* application = kApplication;
    const char* raison = kRaison;
    dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &raison,
                             DBUS_TYPE_INVALID);
    Message reponse(appeler(connexion->brute(), appel.brut, "l'économiseur d'écran"));
    if (reponse.brut == nullptr) return false;
    ErreurDBus erreur;
    dbus_uint32_t cookie = 0;
    if (!dbus_message_get_args(reponse.brut, &erreur, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
      journal::debug("veille", "[veille] réponse illisible de l'économiseur d'écran (" + erreur.texte() + ")");
      return false;
    }
    // The connection is kept only once the cookie has been read. On every earlier return the local
    // pointer closes it, leaving no half-taken hold that `ecran_tenu` would report.
    session_ = std::move(connexion);
    cookie_ = cookie;
    return true;
  }

  bool tenir_le_systeme() {
    auto connexion = connecter(linux_::adresse_du_bus_systeme(), "système");
    if (!connexion) return false;
    Message appel(dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit"));
    if (appel.brut == nullptr) return false;
    // logind reads a colon-separated list: this covers both the idle action and sleep. The "block"
    // mode below forbids them until release, where "delay" would only postpone sleep for a while.
    const char* quoi = "idle:sleep";
    const char* qui = kApplication;
    const char* pourquoi = kRaison;
    const char* mode = "block";
    dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &quoi, DBUS_TYPE_STRING, &qui, DBUS_TYPE_STRING,
                             &pourquoi, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    Message reponse(appeler(connexion->brute(), appel.brut, "logind"));
    if (reponse.brut == nullptr) return false;
    ErreurDBus erreur;
    // libdbus hands out a duplicate of the descriptor, which belongs to this object and stays open
    // after the reply is freed.
    int descripteur = -1;
    if (!dbus_message_get_args(reponse.brut, &erreur, DBUS_TYPE_UNIX_FD, &descripteur, DBUS_TYPE_INVALID)) {
      journal::debug("veille", "[veille] réponse illisible de logind (" + erreur.texte() + ")");
      return false;
    }
    // logind holds the inhibitor while this descriptor stays open; the connection may go.
    inhibiteur_ = descripteur;
    return true;
  }

  // Does nothing for a hold that is not in place, so it can run repeatedly, and again from the
  // destructor.
  void relacher() {
    if (session_) {
      Message appel(dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                 "org.freedesktop.ScreenSaver", "UnInhibit"));
      if (appel.brut != nullptr) {
        dbus_message_append_args(appel.brut, DBUS_TYPE_UINT32, &cookie_, DBUS_TYPE_INVALID);
        // The answer is not examined: a failure is only logged, and the release goes on. The call
        // has to precede the reset below, as it needs the connection that obtained the cookie.
        Message reponse(appeler(session_->brute(), appel.brut, "l'économiseur d'écran"));
      }
      // Closing the connection also ends the inhibition for the screen saver.
      session_.reset();
    }
    if (inhibiteur_ >= 0) {
      ::close(inhibiteur_);
      // Back to -1 so that a later release cannot close an unrelated file that has since received
      // the same number.
      inhibiteur_ = -1;
    }
  }

  // Non-null exactly while the screen is held.
  std::unique_ptr<linux_::ConnexionPrivee> session_;
  // Meaningful only while `session_` is set; its value alone never tells whether the screen is
  // held.
  dbus_uint32_t cookie_ = 0;
  // -1 when the system is not held. Since 0 is a valid descriptor, the tests use >= 0.
  int inhibiteur_ = -1;
};

}  // namespace

// Nothing is requested at creation; the buses are first contacted when flags are set.
std::unique_ptr<DemandeDeVeille> demande_de_veille_du_systeme() { return std::make_unique<DemandeParDBus>(); }

}  // namespace pelmorane::plateforme
