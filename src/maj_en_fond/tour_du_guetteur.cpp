#include "maj_en_fond/tour_du_guetteur.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "maj_en_fond/decision_du_tour.h"
#include "maj_en_fond/recherche_de_version.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "plateforme/systeme.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kModule = "maj_en_fond";

std::string texte_de_l_erreur(int numero) { return std::error_code(numero, std::generic_category()).message(); }

// The partial file is written whole and closed before it gets the final name: a disk that
// fills up fails the write or the close, never the rename of a truncated file.
Statut ecrire_le_fichier(const fs::path& chemin, const std::vector<std::uint8_t>& octets) {
  std::FILE* fichier = std::fopen(chemin.c_str(), "wb");
  if (fichier == nullptr) return echec(texte_de_l_erreur(errno));
  const std::size_t ecrits = octets.empty() ? 0 : std::fwrite(octets.data(), 1, octets.size(), fichier);
  const int erreur_d_ecriture = ecrits == octets.size() ? 0 : (errno != 0 ? errno : EIO);
  const int erreur_de_fermeture = std::fclose(fichier) == 0 ? 0 : (errno != 0 ? errno : EIO);
  if (erreur_d_ecriture != 0) return echec(texte_de_l_erreur(erreur_d_ecriture));
  if (erreur_de_fermeture != 0) return echec(texte_de_l_erreur(erreur_de_fermeture));
  return {};
}

}  // namespace

Resultat<fs::path> enregistrer_le_paquet(const fs::path& dossier_de_donnees, std::string_view version,
                                         const std::vector<std::uint8_t>& octets) {
  const auto final = chemin_du_paquet(dossier_de_donnees, version);
  const auto partiel = chemin_du_paquet_partiel(dossier_de_donnees, version);
  // Only a plain x.y.z text may become part of a file name.
  if (!final || !partiel) return echec("version « " + std::string(version) + " » impropre a un nom de fichier");
  std::error_code erreur;
  fs::create_directories(dossier_des_paquets(dossier_de_donnees), erreur);
  Statut ecrit = erreur ? Statut(echec(erreur.message())) : ecrire_le_fichier(*partiel, octets);
  if (ecrit) {
    fs::rename(*partiel, *final, erreur);
    if (erreur) ecrit = echec(erreur.message());
  }
  if (!ecrit) {
    std::error_code ignoree;
    fs::remove(*partiel, ignoree);
    return std::unexpected(ecrit.error());
  }
  return *final;
}

void fil_du_guet_des_parcours(std::shared_ptr<std::atomic<bool>> fin, update_gate::UpdateGate gate,
                              std::shared_ptr<std::atomic<bool>> arret, std::chrono::milliseconds pas) {
  while (!fin->load()) {
    if (update_gate::parcours_en_cours(gate)) {
      arret->exchange(true);
      return;
    }
    std::this_thread::sleep_for(pas);
  }
}

ContexteDuTour contexte_du_tour(MiseAJourEnFond etat, update_gate::UpdateGate gate,
                                mise_a_jour::ServiceDeMiseAJour& service, std::function<bool()> est_en_mode_fond) {
  ContexteDuTour contexte{std::move(etat), std::move(gate), &service};
  contexte.lire_la_preference = [] { return lire_la_preference_de_maj_auto(backend::kAdresseDuMoteur, 2s); };
  contexte.est_en_mode_fond = std::move(est_en_mode_fond);
  contexte.espace_libre = [](const fs::path& chemin) { return plateforme::espace_libre(chemin); };
  return contexte;
}

void tour_du_guetteur(const ContexteDuTour& c) {
  // Gathering, always whole and in this order.
  ConstatDuTour constat;
  constat.reglage_maj_auto = c.lire_la_preference();
  const bool mode_fond = c.est_en_mode_fond();
  std::optional<mise_a_jour::DescriptionDeMiseAJour> offerte;
  if (constat.reglage_maj_auto == true && !mode_fond) {
    auto recherche = chercher_la_derniere_version(*c.service, 10s);
    constat.cloud_a_repondu = recherche.cloud_a_repondu;
    offerte = std::move(recherche.mise_a_jour_offerte);
    if (offerte) constat.version_offerte = offerte->version;
  }
  constat.version_gardee = version_prete(c.etat);
  constat.parcours_en_cours = update_gate::parcours_en_cours(c.gate);
  constat.maj_en_cours = update_gate::maj_en_cours(c.gate);
  {
    const fs::path dossier = c.dossier_de_donnees();
    std::error_code ignoree;
    fs::create_directories(dossier, ignoree);
    if (auto libres = c.espace_libre(dossier)) constat.octets_libres = *libres;
  }

  switch (decider_le_tour(constat)) {
    case ActionDuTour::Rien:
      return;
    case ActionDuTour::Oublier:
      oublier_le_paquet(c.etat);
      return;
    case ActionDuTour::Telecharger:
      break;
  }

  if (!commencer_le_telechargement(c.etat)) return;
  offerte->delai_de_telechargement = std::chrono::duration_cast<std::chrono::milliseconds>(kDelaiDuTelechargement);
  journal::info(kModule, "[maj-auto] telechargement en fond de la version " + offerte->version + " (priorite basse)");

  auto arret = std::make_shared<std::atomic<bool>>(false);
  auto fin = std::make_shared<std::atomic<bool>>(false);
  // The round runs in background mode and a new thread inherits it: the watcher takes the
  // ordinary priorities back, or a busy machine would delay the stop.
  (void)plateforme::lancer_un_fil("maj-en-fond-guetteur", [fin, gate = c.gate, arret, pas = c.pas_du_guetteur] {
    (void)plateforme::revenir_au_premier_plan();
    fil_du_guet_des_parcours(fin, gate, arret, pas);
  });

  auto telecharge = c.service->telecharger(*offerte, nullptr, [arret] { return arret->load(); });
  fin->exchange(true);

  std::optional<PaquetGarde> nouveau;
  if (!telecharge) {
    if (telecharge.error().genre == mise_a_jour::ErreurDeMiseAJour::Genre::Arret)
      journal::info(kModule,
                    "[maj-auto] telechargement arrete : une session d'invite a demarre (repris au tour suivant)");
    else
      journal::info(kModule,
                    "[maj-auto] telechargement en fond rate (" + telecharge.error().message + ") : nouvel essai au tour suivant");
  } else {
    const std::lock_guard dossier(*c.etat.dossier);
    auto enregistre = enregistrer_le_paquet(c.dossier_de_donnees(), offerte->version, *telecharge);
    if (enregistre)
      nouveau = PaquetGarde{std::move(*offerte), std::move(*enregistre)};
    else
      journal::avertissement(kModule, "[maj-auto] telechargement non garde (" + enregistre.error() + ")");
    // Kept before the folder is let go, so that the review finds it kept.
    finir_le_telechargement(c.etat, std::move(nouveau));
    return;
  }
  finir_le_telechargement(c.etat, std::move(nouveau));
}

}  // namespace pelmorane::maj_en_fond
