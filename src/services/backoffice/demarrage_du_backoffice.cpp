/*
 * Starts the back-office file server in a fixed order: check the folder, bind the port, launch the
 * server, then detach it. A folder problem is noted on the output and gives port 0 as a success,
 * whereas a failed bind or launch comes back as an error.
 */
#include "services/backoffice/demarrage_du_backoffice.h"

#include <system_error>

namespace pelmorane::backoffice {

std::string chemin_entre_guillemets(const std::filesystem::path& chemin) {
  std::string texte = "\"";
  for (const char c : chemin.string()) {
    if (c == '\\' || c == '"') texte += '\\';
    texte += c;
  }
  texte += '"';
  return texte;
}

Resultat<std::uint16_t> demarrer_le_serveur_backoffice(const Resultat<std::filesystem::path>& dossier,
                                                       std::ostream& sortie, ReglagesDuServeurBackoffice reglages) {
  if (!dossier) {
    sortie << "[backoffice-server] Erreur résolution resources: " << dossier.error() << '\n' << std::flush;
    return 0;
  }
  std::error_code erreur;
  const auto etat = std::filesystem::status(*dossier, erreur);
  // The error code keeps `status` from throwing; a path that cannot be examined is treated like an
  // absent one.
  if (erreur || etat.type() == std::filesystem::file_type::not_found) {
    sortie << "[backoffice-server] Dossier resources absent: " << chemin_entre_guillemets(*dossier) << " (mode dev?)\n"
           << std::flush;
    return 0;
  }
  sortie << "[backoffice-server] Dossier resources trouvé: " << chemin_entre_guillemets(*dossier) << '\n';

  auto ecoute = lier_le_serveur_backoffice();
  if (!ecoute) return echec(ecoute.error());
  // Read now, because the listener is moved into the server below.
  const std::uint16_t port = ecoute->port();
  sortie << "[backoffice-server] Démarrage sur http://" << ecoute->adresse() << '\n' << std::flush;

  auto serveur = lancer_le_serveur_backoffice(std::move(*ecoute), *dossier, std::move(reglages));
  if (!serveur) return echec(serveur.error());
  // Reached only after a successful launch; the local handle lets go of the server before it is
  // destroyed on return.
  serveur->detacher();
  return port;
}

}  // namespace pelmorane::backoffice
