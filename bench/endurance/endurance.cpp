// The guests' journeys played again and again in the kiosk program, under a private X
// server, against the simulated engine on its real port (run it in a private network
// namespace), as tests/coquille/journees_des_invites.h defines them:
// 1. each journey N times in a row (default 20) in a kiosk of its own: none may stay stuck
//    on a screen longer than its patience, and each must pass its screens in order;
// 2. then M journeys in a row (default 200) in one kiosk, with the memory of the program
//    (the shell) and of its page renderer at the start and the end: proportional set size
//    (smaps_rollup; target: under 20 MiB of growth), and the page's JavaScript heap after a
//    garbage collection.
// 3. each way out through the exit lock (tests/coquille/sortie_par_le_verrou.h) S times
//    (default 10), each in a new kiosk since it ends the program, alternated with the same
//    kiosk closed by its window's close box as the reference: how long the lock takes the
//    operator, and how long the program then takes to end, beside the close box's.
// Between two journeys nothing helps the kiosk: it must come back to its home screen by
// itself. A journey that stays stuck is told with its screen, and the run goes on; the
// summary at the end tells them all again.
//   build/bench/endurance [--tours N] [--suite M] [--sorties S] [--parcours nom,nom...] [--suite-de nom]
// (--tours 0, --suite 0 or --sorties 0 leaves that part out; --parcours keeps some journeys
// and ways out only.)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/memoire_pss.h"
#include "commun/processus_de_rendu.h"
#include "journees_des_invites.h"
#include "serveur_scripte.h"
#include "sortie_par_le_verrou.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pelmorane::banc::memoire_pss;
using pelmorane::banc::processus_de_rendu;
using pelmorane::banc::processus_du_moteur_web_hors_de;
using pelmorane::test::Borne;
using pelmorane::test::JourneeDInvite;
using pelmorane::test::SortieDeLaBorne;
using V = pelmorane::test::SortieParLeVerrou;
using M = pelmorane::test::MarcheDansLaBorne;
using Horloge = std::chrono::steady_clock;

constexpr double kCibleDeCroissanceMio = 20.0;
// How long a kiosk left on a screen may take to come back home by itself.
constexpr auto kRetourSeul = 180s;

struct Options {
  int tours = 20;
  int suite = 200;
  int sorties = 10;
  std::vector<std::string> parcours;
  std::string suite_de;
};

std::vector<std::string> decouper(const std::string& liste) {
  std::vector<std::string> noms;
  std::istringstream flux(liste);
  for (std::string nom; std::getline(flux, nom, ',');)
    if (!nom.empty()) noms.push_back(nom);
  return noms;
}

std::optional<Options> lire_les_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string nom = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string valeur = argv[++i];
    if (nom == "--tours") options.tours = std::max(0, std::atoi(valeur.c_str()));
    else if (nom == "--suite") options.suite = std::max(0, std::atoi(valeur.c_str()));
    else if (nom == "--sorties") options.sorties = std::max(0, std::atoi(valeur.c_str()));
    else if (nom == "--parcours") options.parcours = decouper(valeur);
    else if (nom == "--suite-de") options.suite_de = valeur;
    else return std::nullopt;
  }
  return options;
}

// The memory of the kiosk at one moment.
struct Releve {
  double coquille_pss = 0;
  double rendu_pss = 0;
  double rendu_hors_fichiers = 0;
  std::size_t rendus = 0;
  double tas_js = 0;
  // The page's documents, nodes and listeners: what a page that keeps dropped screens holds.
  json dom;
  // The renderer once told that memory runs short: its caches (decoded pictures, raster
  // tiles, allocators' free pages) given back, what the page still holds left.
  double rendu_purge = 0;
  // The web engine's processes of other programs on the machine when the reading was made.
  std::size_t etrangers = 0;
};

// After a garbage collection in the page, so that the heap's figure is what it holds.
std::optional<Releve> relever(Borne& borne) {
  auto& page = borne.page();
  (void)page.commander("HeapProfiler.collectGarbage", json::object(), 60s);
  std::this_thread::sleep_for(2s);
  Releve releve;
  if (const auto tas = page.commander("Runtime.getHeapUsage", json::object(), 30s); tas && tas->is_object())
    releve.tas_js = tas->value("usedSize", 0.0) / (1024.0 * 1024.0);
  if (const auto dom = page.commander("Memory.getDOMCounters", json::object(), 30s); dom && dom->is_object())
    releve.dom = *dom;
  if (borne.pid() <= 0) return std::nullopt;
  const auto coquille = memoire_pss(borne.pid());
  if (!coquille) return std::nullopt;
  releve.coquille_pss = coquille->pss_mio;
  for (const pid_t rendu : processus_de_rendu(borne.pid())) {
    const auto memoire = memoire_pss(rendu);
    if (!memoire) continue;
    releve.rendu_pss += memoire->pss_mio;
    releve.rendu_hors_fichiers += memoire->hors_fichiers_mio;
    ++releve.rendus;
  }
  if (releve.rendus == 0) return std::nullopt;
  releve.etrangers = processus_du_moteur_web_hors_de(borne.pid());
  (void)page.commander("Memory.simulatePressureNotification", {{"level", "critical"}}, 30s);
  (void)page.commander("HeapProfiler.collectGarbage", json::object(), 60s);
  std::this_thread::sleep_for(3s);
  for (const pid_t rendu : processus_de_rendu(borne.pid()))
    if (const auto memoire = memoire_pss(rendu)) releve.rendu_purge += memoire->pss_mio;
  return releve;
}

void dire(const char* moment, const Releve& r) {
  std::printf("    %s : coquille %.1f Mio, rendu%s %.1f Mio (hors fichiers %.1f ; %.1f après une alerte mémoire), tas JS %.1f "
              "Mio, %d documents, %d nœuds, %d écouteurs\n",
              moment, r.coquille_pss, r.rendus > 1 ? "s" : "", r.rendu_pss, r.rendu_hors_fichiers, r.rendu_purge, r.tas_js,
              r.dom.value("documents", -1), r.dom.value("nodes", -1), r.dom.value("jsEventListeners", -1));
  std::fflush(stdout);
}

void dire_la_croissance(const Releve& debut, const Releve& fin, int parcours) {
  const double coquille = fin.coquille_pss - debut.coquille_pss;
  const double rendu = fin.rendu_pss - debut.rendu_pss;
  // Another program's web engine shares the libraries' pages, and with them their PSS: the
  // whole figures no longer compare, only the memory that is the kiosk's own does.
  const bool troublee = debut.etrangers != 0 || fin.etrangers != 0;
  const bool tenue = coquille < kCibleDeCroissanceMio && rendu < kCibleDeCroissanceMio;
  std::printf("  croissance après %d parcours : coquille %+.1f Mio, rendu %+.1f Mio (hors fichiers %+.1f ; %+.1f après une alerte "
              "mémoire), tas JS %+.1f Mio (cible : moins de %.0f Mio chacun) : %s\n",
              parcours, coquille, rendu, fin.rendu_hors_fichiers - debut.rendu_hors_fichiers,
              fin.rendu_purge - debut.rendu_purge, fin.tas_js - debut.tas_js, kCibleDeCroissanceMio,
              troublee ? "INCERTAINE" : tenue ? "tenue" : "DÉPASSÉE");
  if (troublee)
    std::printf("  mesure troublée : %zu processus du moteur web d'autres programmes au départ, %zu à la fin ; ils partagent "
                "les bibliothèques de la borne et en changent le PSS, seul le chiffre hors fichiers se compare\n",
                debut.etrangers, fin.etrangers);
  std::fflush(stdout);
}

std::string joindre(const std::vector<std::string>& ecrans) {
  std::string texte;
  for (const auto& ecran : ecrans) texte += (texte.empty() ? "" : " > ") + ecran;
  return texte;
}

struct Incident {
  std::string parcours;
  int numero;
  std::string quoi;
};

// One kiosk playing one journey again and again.
class Seance {
 public:
  Seance(const pelmorane::test::EcranVirtuel& ecran, const JourneeDInvite& journee) : journee_(journee) {
    // The previous kiosk's engine lets the real port go before this one's starts.
    pelmorane::test::attendre([] { return !pelmorane::test::occupant_du_port(pelmorane::test::kPortDuMoteur); }, 60s);
    borne_ = M::lancer_une_borne(ecran, journee.controle,
                                 [&](Borne& b) { pelmorane::test::preparer_la_journee(b, journee); });
  }
  ~Seance() {
    try {
      if (borne_->pid() > 0) {
        (void)borne_->invoquer("quitter_par_la_croix");
        (void)borne_->attendre_la_fin(30s);
      }
    } catch (const std::exception&) {
      // The kiosk's destructor kills what did not quit.
    }
  }

  // What the kiosk said, for a kiosk that never reached its home screen.
  std::string diagnostic() const {
    const auto sortie = borne_->sortie();
    return "--- sortie du programme ---\n" + sortie.substr(sortie.size() > 4000 ? sortie.size() - 4000 : 0);
  }

  bool a_l_accueil(std::chrono::milliseconds patience) {
    try {
      return M::attendre_le_marqueur(*borne_, "idle-root", patience);
    } catch (const std::exception& erreur) {
      std::fprintf(stderr, "endurance : %s\n", erreur.what());
      return false;
    }
  }

  // The journey once from the home screen; what went wrong, if anything.
  std::optional<std::string> jouer(int numero, double& secondes) {
    // The home screen's clean-up of the previous journey runs first, as between two guests.
    std::this_thread::sleep_for(1s);
    const auto debut = Horloge::now();
    pelmorane::test::ParcoursFait fait;
    try {
      fait = M::parcourir(*borne_, nullptr, journee_.gestes, journee_.patience, journee_.saisies);
    } catch (const std::exception& erreur) {
      fait.bloque_sur = std::string("page injoignable : ") + erreur.what();
    }
    secondes = std::chrono::duration<double>(Horloge::now() - debut).count();
    std::optional<std::string> incident;
    if (!fait.revenu_a_l_accueil)
      incident = "bloqué sur " + fait.bloque_sur;
    else if (fait.ecrans != journee_.ecrans)
      incident = "écrans " + joindre(fait.ecrans) + " au lieu de " + joindre(journee_.ecrans);
    if (!incident) return std::nullopt;
    if (const auto code = borne_->attendre_la_fin(0ms)) {
      terminee_ = true;
      return *incident + " ; le programme s'est arrêté (code " + std::to_string(*code) + ")\n" + diagnostic();
    }
    photographier(numero);
    // Nothing helps the kiosk: it comes back home by itself, or the run says it did not.
    if (!a_l_accueil(kRetourSeul)) {
      *incident += " ; pas revenue seule à l'accueil en " + std::to_string(kRetourSeul.count()) + " s, ramenée par la route";
      M::aller_a(*borne_, "/booth/idle");
      (void)a_l_accueil(60s);
    }
    return incident;
  }

  Borne& borne() { return *borne_; }
  // The program stopped: nothing more to play in this kiosk.
  bool terminee() const { return terminee_; }

 private:
  // The stuck screen as the guest saw it, in build/artefacts/endurance.
  void photographier(int numero) {
    try {
      pelmorane::test::AlbumDuParcours album(*borne_, "endurance-" + journee_.nom + "-" + std::to_string(numero));
      (void)album.photographier("bloque");
    } catch (const std::exception&) {
    }
  }

  const JourneeDInvite& journee_;
  std::unique_ptr<Borne> borne_;
  bool terminee_ = false;
};

// The cloud stand-in takes every photo the engine sends it.
constexpr const char* kPriseParLeNuage = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

enum class Moyen { Verrou, Croix };

// One quit in a new kiosk: what went wrong, or its times.
struct UneSortie {
  std::optional<std::string> incident;
  // From the home screen to the lock's last touch (none for the close box).
  double geste = 0;
  // From that touch, or the close box, to the program's end.
  double fin = 0;
};

UneSortie quitter_une_fois(const pelmorane::test::EcranVirtuel& ecran, const SortieDeLaBorne& sortie, Moyen moyen) {
  UneSortie une;
  pelmorane::test::attendre([] { return !pelmorane::test::occupant_du_port(pelmorane::test::kPortDuMoteur); }, 60s);
  pelmorane::test::ServeurScripte nuage(pelmorane::test::Script{kPriseParLeNuage});
  auto borne = M::lancer_une_borne(ecran, json::object(), [&](Borne& b) {
    M::jouer_le_scenario(b, pelmorane::test::scenario_de_sortie(sortie.appui_long ? "jamais" : "accueil", true));
    b.ajouter("FAUX_MOTEUR_NUAGE_D_ENVOI=127.0.0.1:" + std::to_string(nuage.port()));
  });
  const auto echec = [&](const std::string& quoi) {
    const auto journal = borne->journal_du_programme();
    une.incident = quoi + "\n--- journal du programme ---\n" + journal.substr(journal.size() > 3000 ? journal.size() - 3000 : 0);
    return une;
  };
  if (!M::attendre_le_marqueur(*borne, "idle-root", 90s)) return echec("la borne n'arrive pas à l'accueil");
  if (sortie.avec_photos) {
    const auto fait = M::parcourir(*borne, nullptr, pelmorane::test::gestes_par_defaut());
    if (!fait.revenu_a_l_accueil) return echec("parcours photo bloqué sur " + fait.bloque_sur);
  }
  const auto debut = Horloge::now();
  if (moyen == Moyen::Verrou) {
    if (auto ecart = V::jusqu_a_quitter(*borne, nullptr, pelmorane::test::kCodeDeLEvenementDeDemonstration, sortie.appui_long))
      return echec(*ecart);
    if (sortie.avec_photos) {
      if (!V::attendre_l_etape(*borne, "photos_en_attente"))
        return echec("pas d'avertissement des sessions pas envoyées : " + V::texte_du_dialogue(*borne));
      if (!V::toucher_le_marqueur(*borne, "quitter-quand-meme")) return echec("« Quitter quand même » intouchable");
    }
  } else {
    (void)borne->invoquer("quitter_par_la_croix");
  }
  const auto geste = Horloge::now();
  const auto code = borne->attendre_la_fin(sortie.avec_photos ? 180s : 60s);
  const auto fin = Horloge::now();
  if (!code) return echec("programme toujours là");
  if (*code != 0) return echec("programme fini avec le code " + std::to_string(*code));
  const auto journal = borne->journal_du_programme();
  const std::string decision = sortie.avec_photos ? "PasserEnFond" : "Quitter";
  if (journal.find("[envoi-de-fond] sortie : " + decision + " (") == std::string::npos)
    return echec("la sortie n'a pas été décidée « " + decision + " »");
  if (sortie.avec_photos && journal.find("[envoi-de-fond] fin de l'envoi de fond : tout est envoye") == std::string::npos)
    return echec("l'envoi de fond n'a pas tout envoyé");
  une.geste = std::chrono::duration<double>(geste - debut).count();
  une.fin = std::chrono::duration<double>(fin - geste).count();
  return une;
}

double mediane(std::vector<double> valeurs) {
  if (valeurs.empty()) return 0;
  std::ranges::sort(valeurs);
  return valeurs[valeurs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = lire_les_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage : endurance [--tours N] [--suite M] [--sorties S] [--parcours nom,nom...] [--suite-de nom]\n");
    return 2;
  }
  std::vector<const JourneeDInvite*> journees;
  for (const auto& journee : pelmorane::test::journees_des_invites())
    if (options->parcours.empty() || std::ranges::count(options->parcours, journee.nom) > 0) journees.push_back(&journee);
  std::vector<const SortieDeLaBorne*> sorties;
  for (const auto& sortie : pelmorane::test::sorties_par_le_verrou())
    if (options->parcours.empty() || std::ranges::count(options->parcours, sortie.nom) > 0) sorties.push_back(&sortie);
  if (journees.empty() && sorties.empty()) {
    std::fprintf(stderr, "endurance : aucun parcours de ce nom dans la table\n");
    return 2;
  }
  // Only ways out chosen: no journey to chain in one kiosk, unless one is named.
  const JourneeDInvite* longue = journees.empty() ? nullptr : journees.front();
  if (!options->suite_de.empty()) {
    try {
      longue = &pelmorane::test::journee_des_invites(options->suite_de);
    } catch (const std::out_of_range& erreur) {
      std::fprintf(stderr, "endurance : %s\n", erreur.what());
      return 2;
    }
  }
  if (!fs::exists(PELMORANE_PROGRAMME)) {
    std::fprintf(stderr, "endurance : %s absent (construire d'abord)\n", PELMORANE_PROGRAMME);
    return 1;
  }
  std::optional<pelmorane::test::EcranVirtuel> ecran;
  ecran.emplace();
  if (ecran->affichage().empty()) {
    std::fprintf(stderr, "endurance : Xvfb n'a pas démarré\n");
    return 1;
  }
  pelmorane::test::PortReelDuMoteur port;
  if (const auto libre = port.libre(); !libre) {
    std::fprintf(stderr, "endurance : %s\n", libre.message());
    return 1;
  }

  std::vector<Incident> incidents;
  const auto noter = [&](const std::string& nom, int numero, const std::string& quoi) {
    incidents.push_back({nom, numero, quoi});
    std::printf("  %s n° %d : %s\n", nom.c_str(), numero, quoi.c_str());
    std::fflush(stdout);
  };

  // A kiosk on its home screen for this journey. On a machine where many private X servers
  // come and go, the display may be lost under a kiosk: a second try on a fresh one.
  const auto demarrer = [&](const JourneeDInvite& journee) -> std::unique_ptr<Seance> {
    for (int essai = 1; essai <= 2; ++essai) {
      auto seance = std::make_unique<Seance>(*ecran, journee);
      if (seance->a_l_accueil(90s)) return seance;
      noter(journee.nom, 0, "la borne n'arrive pas à l'accueil (essai " + std::to_string(essai) + ")\n" + seance->diagnostic());
      seance.reset();
      ecran.reset();
      ecran.emplace();
    }
    return nullptr;
  };

  // 1. Each journey again and again in a kiosk of its own.
  if (options->tours > 0) {
    std::printf("chaque parcours %d fois de suite :\n", options->tours);
    for (const auto* journee : journees) {
      auto seance = demarrer(*journee);
      if (!seance) continue;
      std::this_thread::sleep_for(5s);
      const auto avant = relever(seance->borne());
      std::vector<double> durees;
      int reussis = 0;
      for (int n = 1; n <= options->tours; ++n) {
        double secondes = 0;
        if (const auto incident = seance->jouer(n, secondes)) noter(journee->nom, n, *incident);
        else ++reussis;
        durees.push_back(secondes);
        if (seance->terminee()) break;
      }
      std::ranges::sort(durees);
      std::printf("  %s : %d/%d de l'accueil à l'accueil, médiane %.1f s, plus long %.1f s\n", journee->nom.c_str(), reussis,
                  options->tours, durees[durees.size() / 2], durees.back());
      if (avant && !seance->terminee() && seance->a_l_accueil(60s)) {
        if (const auto apres = relever(seance->borne())) {
          dire("au départ", *avant);
          dire("à la fin", *apres);
          dire_la_croissance(*avant, *apres, options->tours);
        }
      }
      std::fflush(stdout);
    }
  }

  // 2. Many journeys in a row in one kiosk, its memory at the start and the end.
  if (options->suite > 0 && longue != nullptr) {
    std::printf("%d parcours « %s » de suite dans une borne :\n", options->suite, longue->nom.c_str());
    std::fflush(stdout);
    if (auto seance = demarrer(*longue)) {
      // The live view and the home screen settle before the first reading.
      std::this_thread::sleep_for(5s);
      const auto debut = relever(seance->borne());
      if (!debut) {
        std::fprintf(stderr, "endurance : mémoire de la borne illisible\n");
        return 1;
      }
      dire("au départ", *debut);
      std::optional<Releve> apres_le_premier;
      std::optional<Releve> fin = debut;
      const int pas = std::max(1, options->suite / 8);
      int reussis = 0;
      double total = 0;
      for (int n = 1; n <= options->suite; ++n) {
        double secondes = 0;
        if (const auto incident = seance->jouer(n, secondes)) noter(longue->nom, n, *incident);
        else ++reussis;
        total += secondes;
        if (seance->terminee()) break;
        if (n == 1 || n % pas == 0 || n == options->suite) {
          if (!seance->a_l_accueil(60s)) continue;
          if (const auto releve = relever(seance->borne())) {
            fin = releve;
            if (n == 1) apres_le_premier = releve;
            dire(("après " + std::to_string(n)).c_str(), *releve);
          }
        }
      }
      std::printf("  %d/%d de l'accueil à l'accueil, %.1f s par parcours en moyenne\n", reussis, options->suite,
                  total / options->suite);
      dire_la_croissance(*debut, *fin, options->suite);
      if (apres_le_premier && options->suite > 1) {
        std::printf("  depuis la fin du 1er parcours (écrans et leurs morceaux déjà chargés) : coquille %+.1f Mio, rendu %+.1f Mio\n",
                    fin->coquille_pss - apres_le_premier->coquille_pss, fin->rendu_pss - apres_le_premier->rendu_pss);
      }
    }
  }

  // 3. Each way out through the lock, a new kiosk each time, the close box beside it.
  if (options->sorties > 0 && !sorties.empty()) {
    std::printf("chaque sortie par le verrou %d fois, une borne neuve chaque fois, la croix de la fenêtre en référence :\n",
                options->sorties);
    std::fflush(stdout);
    for (const auto* sortie : sorties) {
      std::vector<double> gestes, fins_par_le_verrou, fins_par_la_croix;
      for (int n = 1; n <= options->sorties; ++n) {
        // Alternated, so that the machine's load weighs on both alike.
        const auto ordre = n % 2 == 1 ? std::vector{Moyen::Verrou, Moyen::Croix} : std::vector{Moyen::Croix, Moyen::Verrou};
        for (const Moyen moyen : ordre) {
          const auto une = quitter_une_fois(*ecran, *sortie, moyen);
          if (une.incident) {
            noter(sortie->nom + (moyen == Moyen::Croix ? " (croix)" : ""), n, *une.incident);
            continue;
          }
          if (moyen == Moyen::Verrou) {
            gestes.push_back(une.geste);
            fins_par_le_verrou.push_back(une.fin);
          } else {
            fins_par_la_croix.push_back(une.fin);
          }
        }
      }
      const double verrou = mediane(fins_par_le_verrou);
      const double croix = mediane(fins_par_la_croix);
      char rapport[32] = "sans mesure";
      if (verrou > 0 && croix > 0) std::snprintf(rapport, sizeof rapport, "%.2f", verrou / croix);
      std::printf("  %s : %zu/%d du verrou à la fin du programme, gestes de l'opérateur médiane %.1f s ; fin médiane %.1f s, plus "
                  "longue %.1f s ; par la croix %zu/%d, fin médiane %.1f s ; verrou / croix %s\n",
                  sortie->nom.c_str(), fins_par_le_verrou.size(), options->sorties, mediane(gestes), verrou,
                  fins_par_le_verrou.empty() ? 0.0 : std::ranges::max(fins_par_le_verrou), fins_par_la_croix.size(),
                  options->sorties, croix, rapport);
      std::fflush(stdout);
    }
  }

  if (incidents.empty()) {
    std::printf("aucun parcours bloqué\n");
    return 0;
  }
  std::printf("%zu parcours en défaut :\n", incidents.size());
  for (const auto& incident : incidents)
    std::printf("  %s n° %d : %s\n", incident.parcours.c_str(), incident.numero, incident.quoi.c_str());
  return 1;
}
