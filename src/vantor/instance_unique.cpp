#include "vantor/instance_unique.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "plateforme/fils.h"
#include "plateforme/systeme.h"
#include "plateforme/journal.h"
#include "plateforme/objets_nommes.h"
#include "plateforme/verrou_de_fichier.h"

namespace vantor {

namespace {

constexpr std::size_t kTailleMaximale = 1 << 20;
constexpr auto kPatience = std::chrono::seconds(2);

struct EtatDeLInstance {
  std::optional<pelmorane::plateforme::VerrouTenu> verrou;
  int ecoute = -1;
  std::filesystem::path socket;
  std::atomic<bool> arret{false};
  std::optional<pelmorane::plateforme::Fil> fil;
};

std::optional<sockaddr_un> adresse_du_socket(const std::filesystem::path& chemin) {
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  const std::string texte = chemin.string();
  if (texte.size() >= sizeof(adresse.sun_path)) return std::nullopt;
  std::memcpy(adresse.sun_path, texte.c_str(), texte.size() + 1);
  return adresse;
}

void delai_de_lecture(int descripteur, std::chrono::seconds delai) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(delai.count());
  ::setsockopt(descripteur, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(descripteur, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The second launch: hands its arguments and folder over. Nothing is logged yet (logging
// starts after this facility), so a failure goes to standard error.
void transmettre(const std::filesystem::path& socket) {
  Json message = Json::object();
  message["arguments"] = pelmorane::plateforme::arguments_du_processus();
  std::error_code erreur;
  message["dossier"] = std::filesystem::current_path(erreur).string();
  const std::string texte = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto adresse = adresse_du_socket(socket);
  const auto limite = std::chrono::steady_clock::now() + kPatience;
  while (adresse) {
    const int descripteur = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descripteur < 0) break;
    if (::connect(descripteur, reinterpret_cast<const sockaddr*>(&*adresse), sizeof *adresse) == 0) {
      delai_de_lecture(descripteur, kPatience);
      std::size_t envoye = 0;
      while (envoye < texte.size()) {
        const auto n = ::send(descripteur, texte.data() + envoye, texte.size() - envoye, MSG_NOSIGNAL);
        if (n <= 0) break;
        envoye += static_cast<std::size_t>(n);
      }
      ::shutdown(descripteur, SHUT_WR);
      char accuse[16];
      while (::recv(descripteur, accuse, sizeof accuse, 0) > 0) {
      }
      ::close(descripteur);
      return;
    }
    ::close(descripteur);
    // The first process holds the lock but may not listen yet.
    if (std::chrono::steady_clock::now() >= limite) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "instance unique : le programme tourne déjà mais ne répond pas (%s)\n", socket.c_str());
}

void ecouter(const std::shared_ptr<EtatDeLInstance>& etat, Application& application, const SurSecondeInstance& rappel) {
  while (!etat->arret.load()) {
    const int client = ::accept4(etat->ecoute, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred identite{};
    socklen_t taille = sizeof identite;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &identite, &taille) != 0 || identite.uid != ::getuid()) {
      ::close(client);
      continue;
    }
    delai_de_lecture(client, kPatience);
    std::string texte;
    char tampon[4096];
    ssize_t n = 0;
    while (texte.size() < kTailleMaximale && (n = ::recv(client, tampon, sizeof tampon, 0)) > 0)
      texte.append(tampon, static_cast<std::size_t>(n));
    ::close(client);
    const auto message = Json::parse(texte, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("arguments") ||
        !message["arguments"].is_array()) {
      pelmorane::journal::avertissement("vantor", "instance unique : message illisible d'un second lancement");
      continue;
    }
    std::vector<std::string> arguments;
    for (const auto& argument : message["arguments"])
      if (argument.is_string()) arguments.push_back(argument.get<std::string>());
    std::string dossier = message.contains("dossier") && message["dossier"].is_string() ? message["dossier"].get<std::string>() : "";
    (void)application.sur_le_fil_principal([&application, rappel, arguments = std::move(arguments),
                                             dossier = std::move(dossier)] { rappel(application, arguments, dossier); });
  }
}

}  // namespace

Facilite facilite_d_instance_unique(SurSecondeInstance rappel) {
  auto etat = std::make_shared<EtatDeLInstance>();
  Facilite facilite;
  facilite.nom = "single-instance";
  facilite.a_la_construction = [etat, rappel](Application& application) -> Statut {
    auto dossier = pelmorane::plateforme::dossier_des_objets_nommes();
    if (!dossier) {
      std::fprintf(stderr, "instance unique indisponible : %s\n", dossier.error().c_str());
      return {};
    }
    const auto base = *dossier / (application.contexte().identifiant + ".instance");
    auto verrou = pelmorane::plateforme::prendre_le_verrou(base.string() + ".verrou");
    if (!verrou) {
      std::fprintf(stderr, "instance unique indisponible : %s\n", verrou.error().c_str());
      return {};
    }
    etat->socket = base.string() + ".socket";
    if (!*verrou) {
      transmettre(etat->socket);
      std::fflush(nullptr);
      std::_Exit(0);
    }
    etat->verrou = std::move(**verrou);
    // The lock is ours: a socket file left by a dead first process is stale.
    ::unlink(etat->socket.c_str());
    const auto adresse = adresse_du_socket(etat->socket);
    if (!adresse) return pelmorane::echec("chemin du point de rendez-vous trop long : " + etat->socket.string());
    etat->ecoute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (etat->ecoute < 0 || ::bind(etat->ecoute, reinterpret_cast<const sockaddr*>(&*adresse), sizeof *adresse) != 0 ||
        ::chmod(etat->socket.c_str(), 0600) != 0 || ::listen(etat->ecoute, 16) != 0)
      return pelmorane::echec("point de rendez-vous impossible à ouvrir : " + std::string(std::strerror(errno)));
    auto fil = pelmorane::plateforme::lancer_un_fil(
        "instance-unique", [etat, rappel, &application] { ecouter(etat, application, rappel); });
    if (!fil) return pelmorane::echec(fil.error());
    etat->fil = std::move(*fil);
    return {};
  };
  facilite.a_la_sortie = [etat](Application&) {
    // Released first, so that a restarted program becomes the first instance again.
    etat->arret = true;
    if (etat->ecoute >= 0) {
      ::shutdown(etat->ecoute, SHUT_RDWR);
      if (etat->fil && etat->fil->est_joignable()) (void)etat->fil->joindre();
      ::close(etat->ecoute);
      etat->ecoute = -1;
      ::unlink(etat->socket.c_str());
    }
    etat->verrou.reset();
  };
  return facilite;
}

}  // namespace vantor
