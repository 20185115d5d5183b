#include "maj_en_fond/tour_du_guetteur.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "maj_en_fond/decision_du_tour.h"
#include "maj_en_fond/dossiers_de_maj.h"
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

// The partial file is made here and nowhere else: a leftover of an earlier run, or a link
// someone planted under its name, is removed, never followed or written through. It is
// written whole and synced before it gets the final name, so that a full disk or a power
// cut fails the write, never leaves a truncated package under the final name.
Statut ecrire_le_fichier(const fs::path& chemin, const std::vector<std::uint8_t>& octets) {
  if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) return echec(texte_de_l_erreur(errno));
  const int descripteur = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descripteur < 0) return echec(texte_de_l_erreur(errno));
  int erreur = 0;
  for (std::size_t ecrits = 0; ecrits < octets.size() && erreur == 0;) {
    const ssize_t n = ::write(descripteur, octets.data() + ecrits, octets.size() - ecrits);
    if (n < 0 && errno != EINTR) erreur = errno;
    if (n > 0) ecrits += static_cast<std::size_t>(n);
  }
  if (erreur == 0 && ::fsync(descripteur) != 0) erreur = errno;
  if (::close(descripteur) != 0 && erreur == 0) erreur = errno;
  if (erreur != 0) return echec(texte_de_l_erreur(erreur));
  return {};
}

}  // namespace

Resultat<fs::path> enregistrer_le_paquet(const fs::path& dossier_de_donnees, std::string_view version,
                                         const std::vector<std::uint8_t>& octets) {
  const auto final = chemin_du_paquet(dossier_de_donnees, version);
  const auto partiel = chemin_du_paquet_partiel(dossier_de_donnees, version);
  if (!final || !partiel) return echec("version « " + std::string(version) + " » impropre a un nom de fichier");
  Statut ecrit = creer_le_dossier_des_paquets(dossier_de_donnees);
  if (ecrit) ecrit = ecrire_le_fichier(*partiel, octets);
  if (ecrit && ::rename(partiel->c_str(), final->c_str()) != 0) ecrit = echec(texte_de_l_erreur(errno));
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
  // Folders that others could write in are never worked in: not even a kept package is
  // forgotten there.
  if (!dossiers_de_maj_surs(c.etat, c.dossier_de_donnees())) return;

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

  // The package folder is made private before anything is fetched for it, and checked as it
  // stands, whoever made it.
  {
    const fs::path dossier = c.dossier_de_donnees();
    (void)creer_le_dossier_des_paquets(dossier);
    if (!dossiers_de_maj_surs(c.etat, dossier)) return;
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
