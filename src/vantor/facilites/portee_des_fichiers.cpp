/*
 * Keeps the files and folders that pages may write to and checks each requested path against them.
 * Grants and requests go through the same resolution, so that links and dot components are
 * compared as real locations, and one mutex guards both lists.
 */
#include "vantor/facilites/portee_des_fichiers.h"

#include <algorithm>

#include "vantor/application.h"

namespace vantor::facilites {

namespace {

std::filesystem::path reel(const std::filesystem::path& chemin) {
  std::error_code erreur;
  // Also works for a file that does not exist yet: the existing part has its links resolved and
  // the rest is normalised as text.
  auto resolu = std::filesystem::weakly_canonical(chemin, erreur);
  return erreur ? chemin.lexically_normal() : resolu;
}

}  // namespace

bool est_dans_le_dossier(const std::filesystem::path& chemin, const std::filesystem::path& dossier) {
  auto c = chemin.begin();
  for (auto d = dossier.begin(); d != dossier.end(); ++d, ++c) {
    // A trailing separator gives an empty last component: it asks for nothing more.
    if (d->empty() && std::next(d) == dossier.end()) return true;
    // The end test comes first because an end iterator must not be read. For the folder /a/b, the
    // path /a fails here by running out of components.
    if (c == chemin.end() || *c != *d) return false;
  }
  return true;
}

void PorteeDesFichiers::permettre_le_fichier(const std::filesystem::path& fichier) {
  auto resolu = reel(fichier);
  std::lock_guard verrou(mutex_);
  if (std::find(fichiers_.begin(), fichiers_.end(), resolu) == fichiers_.end()) fichiers_.push_back(std::move(resolu));
}

void PorteeDesFichiers::permettre_le_dossier(const std::filesystem::path& dossier) {
  auto resolu = reel(dossier);
  std::lock_guard verrou(mutex_);
  if (std::find(dossiers_.begin(), dossiers_.end(), resolu) == dossiers_.end()) dossiers_.push_back(std::move(resolu));
}

pelmorane::Resultat<std::filesystem::path> PorteeDesFichiers::chemin_permis(const std::filesystem::path& demande) const {
  const auto refus = pelmorane::echec("chemin non permis : " + demande.string() +
                                      " (seul un fichier choisi dans une boîte de dialogue peut être écrit)");
  if (demande.empty() || !demande.is_absolute()) return refus;
  const auto resolu = reel(demande);
  std::lock_guard verrou(mutex_);
  if (std::find(fichiers_.begin(), fichiers_.end(), resolu) != fichiers_.end()) return resolu;
  // A granted folder admits what lies below it, not its own path: with only /a/b granted, /a/b/c
  // passes and /a/b is refused.
  for (const auto& dossier : dossiers_)
    if (resolu != dossier && est_dans_le_dossier(resolu, dossier)) return resolu;
  return refus;
}

PorteeDesFichiers& portee_des_fichiers(Application& application) {
  if (auto* portee = application.essayer_l_etat<PorteeDesFichiers>()) return *portee;
  (void)application.gerer(std::make_shared<PorteeDesFichiers>());
  return application.etat<PorteeDesFichiers>();
}

}  // namespace vantor::facilites
