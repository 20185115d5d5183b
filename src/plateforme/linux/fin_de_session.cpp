#include "plateforme/fin_de_session.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "plateforme/fin_de_session_essai.h"
#include "plateforme/linux/dbus_prive.h"
#include "plateforme/linux/ecoute.h"

namespace pelmorane::plateforme {

namespace {

using linux_::ErreurDBus;
using linux_::Message;

constexpr const char* kModule = "fin_de_session";
constexpr int kDelaiDBusMs = 2000;
// How often the listening threads look at their stop flag.
constexpr int kTourDEcouteMs = 200;

// Like a window's reason, the inhibitor stays until it is removed or the process ends:
// dropping the object does not release it.
class RaisonParLogind final : public RaisonDeBlocage {
 public:

  void poser(const std::string& texte) override {
    const int nouveau = inhiber(texte);
    if (nouveau < 0) return;
    retirer();
    inhibiteur_ = nouveau;
  }

  void retirer() override {
    if (inhibiteur_ >= 0) ::close(inhibiteur_);
    inhibiteur_ = -1;
  }

 private:
  // logind keeps a "block" inhibitor while its descriptor stays open: the system then asks
  // before it shuts down or sleeps, and shows the "why".
  static int inhiber(const std::string& pourquoi_texte) {
    auto connexion = linux_::connecter_en_prive(linux_::adresse_du_bus_systeme());
    if (!connexion) {
      journal::debug(kModule, "[fin-de-session] bus systeme injoignable (" + connexion.error() + ")");
      return -1;
    }
    Message appel(dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit"));
    if (appel.brut == nullptr) return -1;
    const char* quoi = "shutdown:sleep";
    const char* qui = "Pelmorane";
    const char* pourquoi = pourquoi_texte.c_str();
    const char* mode = "block";
    dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &quoi, DBUS_TYPE_STRING, &qui, DBUS_TYPE_STRING, &pourquoi,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    auto reponse = linux_::appeler((*connexion)->brute(), appel.brut, kDelaiDBusMs);
    if (!reponse) {
      journal::debug(kModule, "[fin-de-session] logind ne repond pas (" + reponse.error() + ")");
      return -1;
    }
    Message tenue(*reponse);
    ErreurDBus erreur;
    int descripteur = -1;
    if (!dbus_message_get_args(tenue.brut, &erreur, DBUS_TYPE_UNIX_FD, &descripteur, DBUS_TYPE_INVALID)) return -1;
    return descripteur;
  }

  int inhibiteur_ = -1;
};

// A signal sent to this connection alone reaches it whatever the match rule says, and the
// system bus lets any local process send one: only the signals of the connection that owns
// logind's name count.
bool vient_de_logind(DBusConnection* connexion, const char* expediteur) {
  if (expediteur == nullptr) return false;
  Message appel(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner"));
  if (appel.brut == nullptr) return false;
  const char* nom = "org.freedesktop.login1";
  dbus_message_append_args(appel.brut, DBUS_TYPE_STRING, &nom, DBUS_TYPE_INVALID);
  auto reponse = linux_::appeler(connexion, appel.brut, kDelaiDBusMs);
  if (!reponse) return false;
  Message tenue(*reponse);
  ErreurDBus erreur;
  const char* proprietaire = nullptr;
  if (!dbus_message_get_args(tenue.brut, &erreur, DBUS_TYPE_STRING, &proprietaire, DBUS_TYPE_INVALID)) return false;
  return std::strcmp(proprietaire, expediteur) == 0;
}

// logind's PrepareForShutdown: with true the system really ends now (whatever a block
// inhibitor said: only a forced end gets there), with false it changed its mind.
void ecouter_logind(const std::atomic<bool>& arret, const RemiseDeFinDeSession& remettre) {
  auto connexion = linux_::connecter_en_prive(linux_::adresse_du_bus_systeme());
  if (!connexion) {
    journal::info(kModule, "[fin-de-session] logind injoignable (" + connexion.error() +
                               ") : la fin de session viendra par SIGTERM");
    return;
  }
  DBusConnection* c = (*connexion)->brute();
  ErreurDBus erreur;
  dbus_bus_add_match(c,
                     "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
                     "member='PrepareForShutdown'",
                     &erreur);
  if (dbus_error_is_set(&erreur)) {
    journal::info(kModule, "[fin-de-session] logind injoignable (" + erreur.texte() + ")");
    return;
  }
  while (!arret.load()) {
    if (!dbus_connection_read_write(c, kTourDEcouteMs)) return;
    while (DBusMessage* brut = dbus_connection_pop_message(c)) {
      Message message(brut);
      if (!dbus_message_is_signal(brut, "org.freedesktop.login1.Manager", "PrepareForShutdown")) continue;
      dbus_bool_t maintenant = FALSE;
      ErreurDBus lecture;
      if (!dbus_message_get_args(brut, &lecture, DBUS_TYPE_BOOLEAN, &maintenant, DBUS_TYPE_INVALID)) continue;
      // Dropped unlogged like any other stray message: anyone may send them, as often as they like.
      if (!vient_de_logind(c, dbus_message_get_sender(brut))) continue;
      const auto sans_reponse = [](std::int64_t) {};
      if (maintenant) {
        remettre({kRequeteDeFinDeSession, 0, kFinCritique}, sans_reponse);
        remettre({kFinDeSession, 1, 0}, sans_reponse);
      } else {
        remettre({kFinDeSession, 0, 0}, sans_reponse);
      }
    }
  }
}

class SourcesLinux final : public SourceDeFinDeSession {
 public:
  explicit SourcesLinux(RemiseDeFinDeSession remettre) {
    logind_.lancer("fin-de-session-logind",
                   [remettre](const std::atomic<bool>& arret) { ecouter_logind(arret, remettre); });
    essai_ = prise_d_essai_de_la_fin_de_session(remettre);
  }

 private:
  linux_::Ecoute logind_;
  std::unique_ptr<SourceDeFinDeSession> essai_;
};

}  // namespace

std::unique_ptr<RaisonDeBlocage> raison_de_blocage_du_systeme() { return std::make_unique<RaisonParLogind>(); }

std::unique_ptr<SourceDeFinDeSession> ecouter_la_fin_de_session(RemiseDeFinDeSession remettre) {
  return std::make_unique<SourcesLinux>(std::move(remettre));
}

}  // namespace pelmorane::plateforme
