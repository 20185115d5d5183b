// The test build's door to the window's end-of-session chain: a datagram socket in the
// user's named-objects folder through which tests play the system's query and end. Only the
// test program links this file; the shipped program links fin_de_session_sans_essai.cpp.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>

#include "plateforme/fin_de_session_essai.h"
#include "plateforme/journal.h"
#include "plateforme/linux/ecoute.h"
#include "plateforme/objets_nommes.h"

namespace pelmorane::plateforme {

namespace {

constexpr const char* kModule = "fin_de_session";
constexpr const char* kNomDeLaPrise = "fin-de-session";
// How often the listening thread looks at its stop flag.
constexpr int kTourDEcouteMs = 200;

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

class PriseDEssai final : public SourceDeFinDeSession {
 public:
  PriseDEssai(std::shared_ptr<Prise> prise, RemiseDeFinDeSession remettre) {
    ecoute_.lancer("fin-de-session-prise", [remettre = std::move(remettre), prise = std::move(prise)](
                                                const std::atomic<bool>& arret) { ecouter_la_prise(arret, prise, remettre); });
  }

 private:
  linux_::Ecoute ecoute_;
};

}  // namespace

std::unique_ptr<SourceDeFinDeSession> prise_d_essai_de_la_fin_de_session(RemiseDeFinDeSession remettre) {
  auto prise = ouvrir_la_prise();
  if (!prise) {
    journal::avertissement(kModule, "[fin-de-session] prise de fin de session impossible (" + prise.error() + ")");
    return nullptr;
  }
  return std::make_unique<PriseDEssai>(std::move(*prise), std::move(remettre));
}

}  // namespace pelmorane::plateforme
