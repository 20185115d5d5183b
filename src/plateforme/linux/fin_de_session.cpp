#include "plateforme/fin_de_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "plateforme/linux/dbus_prive.h"
#include "plateforme/objets_nommes.h"

namespace pelmorane::plateforme {

namespace {

using linux_::ErreurDBus;
using linux_::Message;

constexpr const char* kModule = "fin_de_session";
constexpr int kDelaiDBusMs = 2000;
constexpr const char* kNomDeLaPrise = "fin-de-session";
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

// One listening thread with its stop flag, stopped and joined with the object.
class Ecoute {
 public:
  Ecoute() = default;
  Ecoute(const Ecoute&) = delete;
  Ecoute& operator=(const Ecoute&) = delete;
  ~Ecoute() {
    arret_->store(true);
    if (fil_) (void)fil_->joindre();
  }
  void lancer(std::string nom, std::function<void(const std::atomic<bool>&)> corps) {
    auto fil = lancer_un_fil(std::move(nom), [arret = arret_, corps = std::move(corps)] { corps(*arret); });
    if (fil) fil_.emplace(std::move(*fil));
  }
  bool lancee() const { return fil_.has_value(); }

 private:
  std::shared_ptr<std::atomic<bool>> arret_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<Fil> fil_;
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

struct Prise {
  int descripteur = -1;
  std::filesystem::path chemin;
  ~Prise() {
    if (descripteur >= 0) ::close(descripteur);
    if (!chemin.empty()) ::unlink(chemin.c_str());
  }
};

std::optional<MessageDeFinDeSession> lire_le_datagramme(std::string_view texte) {
  std::istringstream flux{std::string(texte)};
  MessageDeFinDeSession message;
  if (!(flux >> message.message >> message.wparam >> message.lparam)) return std::nullopt;
  std::string reste;
  if (flux >> reste) return std::nullopt;
  return message;
}

// Whether a message of the socket waits for the window's answer.
struct MessageEnCours {
  std::mutex mutex;
  std::condition_variable libere;
  bool en_cours = false;
};

// Held by everything a message handed over carries: gone (answered or dropped), the
// next datagram may be read.
struct JetonDuMessage {
  std::shared_ptr<MessageEnCours> etat;
  explicit JetonDuMessage(std::shared_ptr<MessageEnCours> e) : etat(std::move(e)) {
    std::lock_guard verrou(etat->mutex);
    etat->en_cours = true;
  }
  JetonDuMessage(const JetonDuMessage&) = delete;
  JetonDuMessage& operator=(const JetonDuMessage&) = delete;
  ~JetonDuMessage() {
    {
      std::lock_guard verrou(etat->mutex);
      etat->en_cours = false;
    }
    etat->libere.notify_all();
  }
};

// The socket in the user's own named-objects folder (0700, checked): only the user's own
// processes can play a query there. One message at a time, as the system sends them: the
// next is read once the window answered the last, so that a flood waits in the socket's
// own bounded queue, not in the main thread's.
void ecouter_la_prise(const std::atomic<bool>& arret, const std::shared_ptr<Prise>& prise,
                      const RemiseDeFinDeSession& remettre) {
  const auto etat = std::make_shared<MessageEnCours>();
  while (!arret.load()) {
    {
      std::unique_lock verrou(etat->mutex);
      if (etat->en_cours) {
        etat->libere.wait_for(verrou, std::chrono::milliseconds(kTourDEcouteMs));
        continue;
      }
    }
    pollfd attente{prise->descripteur, POLLIN, 0};
    if (::poll(&attente, 1, kTourDEcouteMs) <= 0) continue;
    char tampon[256];
    sockaddr_un expediteur{};
    socklen_t longueur = sizeof expediteur;
    // MSG_TRUNC gives the datagram's whole length: a longer one is not a message, whatever
    // its beginning says.
    const ssize_t lus = ::recvfrom(prise->descripteur, tampon, sizeof tampon, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&expediteur), &longueur);
    if (lus <= 0 || static_cast<std::size_t>(lus) > sizeof tampon) continue;
    const auto message = lire_le_datagramme(std::string_view(tampon, static_cast<std::size_t>(lus)));
    if (!message) continue;
    auto jeton = std::make_shared<JetonDuMessage>(etat);
    remettre(*message, [prise, expediteur, longueur, jeton = std::move(jeton)](std::int64_t resultat) {
      if (longueur <= sizeof(sa_family_t)) return;  // an unnamed sender waits for no answer
      const std::string texte = std::to_string(resultat);
      (void)::sendto(prise->descripteur, texte.data(), texte.size(), MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&expediteur), longueur);
    });
  }
}

Resultat<std::shared_ptr<Prise>> ouvrir_la_prise() {
  const auto dossier = dossier_des_objets_nommes();
  if (!dossier) return echec(dossier.error());
  auto prise = std::make_shared<Prise>();
  const auto chemin = *dossier / kNomDeLaPrise;
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  if (chemin.string().size() >= sizeof adresse.sun_path) return echec("chemin trop long : " + chemin.string());
  std::strcpy(adresse.sun_path, chemin.c_str());
  prise->descripteur = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (prise->descripteur < 0) return echec(std::strerror(errno));
  // One normal run per user: a socket left there belongs to a run that is gone.
  ::unlink(chemin.c_str());
  if (::bind(prise->descripteur, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0)
    return echec(chemin.string() + " : " + std::strerror(errno));
  prise->chemin = chemin;
  return prise;
}

class SourcesLinux final : public SourceDeFinDeSession {
 public:
  explicit SourcesLinux(RemiseDeFinDeSession remettre) {
    logind_.lancer("fin-de-session-logind",
                   [remettre](const std::atomic<bool>& arret) { ecouter_logind(arret, remettre); });
    auto prise = ouvrir_la_prise();
    if (!prise) {
      journal::avertissement(kModule, "[fin-de-session] prise de fin de session impossible (" + prise.error() + ")");
      return;
    }
    prise_.lancer("fin-de-session-prise", [remettre, prise = *prise](const std::atomic<bool>& arret) {
      ecouter_la_prise(arret, prise, remettre);
    });
  }

 private:
  Ecoute logind_;
  Ecoute prise_;
};

}  // namespace

std::unique_ptr<RaisonDeBlocage> raison_de_blocage_du_systeme() { return std::make_unique<RaisonParLogind>(); }

std::unique_ptr<SourceDeFinDeSession> ecouter_la_fin_de_session(RemiseDeFinDeSession remettre) {
  return std::make_unique<SourcesLinux>(std::move(remettre));
}

}  // namespace pelmorane::plateforme
