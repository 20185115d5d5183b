// Start-up of the kiosk: from the process's start to the first paint of the kiosk page (the
// page's own paint timing, read over the DevTools port), beside Debian's Chromium opening
// the same built page from a local static server, both on one private X server, rounds
// alternated. Prints the medians and pelmorane / chromium (target: at most 0.6, though the
// kiosk also starts its engine).
//   build/bench/demarrage [tours]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outils.h"
#include "services/backoffice/serveur_backoffice.h"
#include "devtools.h"
#include "ecran.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::uint16_t port_libre() {
  auto ecoute = pelmorane::backoffice::lier_le_serveur_backoffice();
  return ecoute ? ecoute->port() : 0;
}

double maintenant_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A process with extra environment variables, its output discarded, in its own process
// group so that the whole browser goes at the end of the round.
pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement) {
  return pelmorane::test::lancer_un_programme({arguments, environnement, std::nullopt, true});
}

void finir(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Milliseconds from `debut` to the first paint of the page at `prefixe`.
std::optional<double> premier_affichage(std::uint16_t port_devtools, const std::string& prefixe, double debut) {
  auto adresse = pelmorane::devtools::adresse_de_la_page(port_devtools, prefixe, 60s);
  if (!adresse) return std::nullopt;
  auto session = pelmorane::devtools::Session::ouvrir(*adresse);
  if (!session) return std::nullopt;
  const auto limite = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < limite) {
    if (const auto instant = pelmorane::devtools::premier_affichage_ms(*session)) return *instant - debut;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

std::optional<double> tour_de_la_borne(const std::string& affichage) {
  const auto dossier = fs::temp_directory_path() / ("banc-demarrage-" + std::to_string(::getpid()));
  fs::remove_all(dossier);
  fs::create_directories(dossier / "objets");
  fs::permissions(dossier / "objets", fs::perms::owner_all, fs::perm_options::replace);
  const auto moteur = port_libre();
  const auto devtools = port_libre();
  const std::vector<std::string> environnement{
      "DISPLAY=" + affichage,
      "LOCALAPPDATA=" + (dossier / "donnees").string(),
      "PELMORANE_OBJETS_NOMMES=" + (dossier / "objets").string(),
      "PELMORANE_RESSOURCES=" PELMORANE_RESSOURCES_CONSTRUITES,
      "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(moteur),
      "FAUX_MOTEUR_PORT=" + std::to_string(moteur),
      "QTWEBENGINE_DISABLE_SANDBOX=1",
      "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(devtools),
  };
  const double debut = maintenant_ms();
  const pid_t pid = lancer({PELMORANE_PROGRAMME}, environnement);
  const auto mesure = premier_affichage(devtools, "vantor://localhost", debut);
  finir(pid);
  std::this_thread::sleep_for(300ms);  // the engine's guardian ends it
  fs::remove_all(dossier);
  return mesure;
}

std::optional<double> tour_de_chromium(const std::string& affichage, std::uint16_t port_des_pages) {
  const auto profil = fs::temp_directory_path() / ("banc-demarrage-chromium-" + std::to_string(::getpid()));
  fs::remove_all(profil);
  const auto devtools = port_libre();
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port_des_pages) + "/";
  std::vector<std::string> arguments{"chromium",
                                     "--user-data-dir=" + profil.string(),
                                     "--remote-debugging-port=" + std::to_string(devtools),
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--password-store=basic",
                                     "--window-size=1280,800",
                                     adresse};
  if (::geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  const double debut = maintenant_ms();
  const pid_t pid = lancer(arguments, {"DISPLAY=" + affichage});
  const auto mesure = premier_affichage(devtools, adresse, debut);
  finir(pid);
  fs::remove_all(profil);
  return mesure;
}

double mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  const auto n = valeurs.size();
  return n % 2 ? valeurs[n / 2] : (valeurs[n / 2 - 1] + valeurs[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int tours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!fs::exists(PELMORANE_PROGRAMME)) {
    std::fprintf(stderr, "demarrage : %s absent (construire d'abord)\n", PELMORANE_PROGRAMME);
    return 1;
  }
  pelmorane::test::EcranVirtuel ecran;
  if (ecran.affichage().empty()) {
    std::fprintf(stderr, "demarrage : Xvfb n'a pas démarré\n");
    return 1;
  }
  auto ecoute = pelmorane::backoffice::lier_le_serveur_backoffice();
  if (!ecoute) {
    std::fprintf(stderr, "demarrage : serveur des pages impossible (%s)\n", ecoute.error().c_str());
    return 1;
  }
  auto serveur = pelmorane::backoffice::lancer_le_serveur_backoffice(std::move(*ecoute), PELMORANE_PAGES);
  if (!serveur) {
    std::fprintf(stderr, "demarrage : serveur des pages impossible (%s)\n", serveur.error().c_str());
    return 1;
  }

  // One round of each first, not counted: the disk cache and the fonts.
  (void)tour_de_la_borne(ecran.affichage());
  (void)tour_de_chromium(ecran.affichage(), serveur->port());

  std::vector<double> borne, chromium;
  for (int i = 0; i < tours; ++i) {
    const auto b = tour_de_la_borne(ecran.affichage());
    const auto c = tour_de_chromium(ecran.affichage(), serveur->port());
    if (!b || !c) {
      std::fprintf(stderr, "demarrage : tour %d sans premier affichage (%s)\n", i + 1, !b ? "pelmorane" : "chromium");
      return 1;
    }
    std::printf("tour %d : pelmorane %.0f ms, chromium %.0f ms\n", i + 1, *b, *c);
    borne.push_back(*b);
    chromium.push_back(*c);
  }
  const double mb = mediane(borne), mc = mediane(chromium);
  std::printf("premier affichage, médianes sur %d tours : pelmorane %.0f ms, chromium %.0f ms\n", tours, mb, mc);
  std::printf("pelmorane / chromium : %.2f (cible : 0,60 au plus)\n", mb / mc);
  serveur->arreter();
  return 0;
}
