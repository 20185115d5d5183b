// Time from an engine's death to its relaunched successor answering /health, beside the
// bare cost, measured in the same run, of starting the simulated engine through the same
// launcher and waiting for its /health. The two are measured in alternate rounds, on two
// ports, so that the machine's load weighs on both alike. The supervisor runs with the
// program's real durations (500 ms watch tick, 250 ms readiness poll): the engine's end
// wakes the watch at once, the tick is only its upper bound. Only the relaunch budget is
// widened so that every round relaunches. Target: death to healthy <= 2 x bare start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <atomic>

#include "outils.h"
#include "backend/arret.h"
#include "backend/lancement.h"
#include "plateforme/processus.h"

using namespace pelmorane;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

namespace {

constexpr int kTours = 31;

bool repond(const backend::AdresseDuMoteur& adresse) {
  return backend::sonder_health(adresse, 100ms) == backend::ReponseDeSante::NotreMoteur;
}
bool muet(const backend::AdresseDuMoteur& adresse) {
  return backend::sonder_health(adresse, 50ms) == backend::ReponseDeSante::Muet;
}

// Polls /health every 100 us until the engine answers; the time it took.
std::chrono::nanoseconds attendre_health(const backend::AdresseDuMoteur& adresse, Horloge::time_point depuis) {
  while (!repond(adresse)) std::this_thread::sleep_for(100us);
  return Horloge::now() - depuis;
}

// Notes when the supervisor publishes a new start: the moment the death was noticed.
class EmetteurHorodate : public EmetteurDEvenements {
 public:
  Statut emettre(std::string_view, const nlohmann::ordered_json& charge) override {
    if (charge.value("state", "") == "starting") dernier_depart_.store(Horloge::now().time_since_epoch().count());
    return {};
  }
  Horloge::time_point dernier_depart() const { return Horloge::time_point(Horloge::duration(dernier_depart_.load())); }

 private:
  std::atomic<Horloge::rep> dernier_depart_{0};
};

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::chrono::nanoseconds mediane(std::vector<std::chrono::nanoseconds> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string modele = (std::filesystem::temp_directory_path() / "pelmorane-banc-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) return 1;
  const std::filesystem::path dossier = modele;
  std::filesystem::create_directories(dossier / "objets");
  std::filesystem::permissions(dossier / "objets", std::filesystem::perms::owner_all);
  setenv("PELMORANE_OBJETS_NOMMES", (dossier / "objets").c_str(), 1);
  std::filesystem::create_directories(dossier / "ressources" / "backend-dist");
  std::filesystem::create_symlink(PELMORANE_MOTEUR_SIMULE, dossier / "ressources" / "backend-dist" / "backend");
  const backend::AdresseDuMoteur adresse_nue{"127.0.0.1", pelmorane::test::port_libre()};
  const backend::AdresseDuMoteur adresse{"127.0.0.1", pelmorane::test::port_libre()};

  // Reference: the engine started bare through the program's launcher, /health awaited.
  auto lanceur = plateforme::Lanceur::creer();
  if (!lanceur) return 1;
  plateforme::CommandeDeLancement nue;
  nue.executable = PELMORANE_MOTEUR_SIMULE;
  nue.environnement = {{"FAUX_MOTEUR_PORT", std::to_string(adresse_nue.port)},
                       {"PELMORANE_DATA_DIR", (dossier / "donnees-nues").string()}};
  nue.sorties = plateforme::FluxDeSortie::Neant;

  // The supervisor of the same engine on the other port.
  backend::ConfigurationDuSuperviseur configuration;
  configuration.adresse = adresse;
  configuration.dossier_des_ressources = [&] { return Resultat<std::filesystem::path>(dossier / "ressources"); };
  configuration.dossier_de_donnees = [&] { return dossier / "donnees"; };
  configuration.environnement_en_plus = {{"FAUX_MOTEUR_PORT", std::to_string(adresse.port)}};
  configuration.durees.relances.limite = 1000;
  backend::Supervisor superviseur(configuration);
  auto emetteur = std::make_shared<EmetteurHorodate>();
  backend::demarrer_la_supervision(superviseur, emetteur);

  std::vector<std::chrono::nanoseconds> nus, relances, detections;
  for (int i = 0; i < kTours; ++i) {
    const auto debut_nu = Horloge::now();
    auto lancement = (*lanceur)->lancer(nue);
    if (!lancement) return 1;
    nus.push_back(attendre_health(adresse_nue, debut_nu));
    lancement->processus.job().fermer();
    while (!muet(adresse_nue)) std::this_thread::sleep_for(1ms);

    while (!backend::est_pret_et_lance(superviseur.etat_actuel())) std::this_thread::sleep_for(1ms);
    const auto pid = superviseur.pid_du_moteur();
    if (!pid) return 1;
    const auto debut = Horloge::now();
    ::kill(*pid, SIGKILL);
    while (!muet(adresse)) std::this_thread::sleep_for(100us);
    relances.push_back(attendre_health(adresse, debut));
    detections.push_back(emetteur->dernier_depart() - debut);
  }
  backend::arreter_le_moteur(superviseur, backend::CauseDArret::sortie(0));
  while (superviseur.supervisions_en_cours() != 0) std::this_thread::sleep_for(1ms);
  std::filesystem::remove_all(dossier);

  const auto nu = mediane(nus);
  const auto relance = mediane(relances);
  std::printf("demarrage nu du moteur jusqu'a /health (mediane de %d) : %.1f ms\n", kTours, ms(nu));
  std::printf("mort du moteur -> moteur relance repondant a /health (mediane de %d) : %.1f ms\n", kTours, ms(relance));
  std::printf("dont mort remarquee par la surveillance (mediane) : %.1f ms\n", ms(mediane(detections)));
  std::printf("ratio mort -> /health / demarrage nu : %.2f (cible <= 2)\n", ms(relance) / ms(nu));
  return 0;
}
