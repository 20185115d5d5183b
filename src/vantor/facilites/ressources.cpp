/*
 * Keeps objects that pages refer to by number, each tied to a window name, and answers the call
 * that closes one. The table hangs on the application and its own mutex guards both the map and
 * the counter. Lookups and closings compare the window name as well as the number.
 */
#include "vantor/facilites/ressources.h"

#include "vantor/arguments.h"

namespace vantor::facilites {

// Takes 64 bits so that a number too large for the table can still be quoted as the page sent it.
std::string TableDesRessources::introuvable(std::int64_t numero) {
  return "ressource " + std::to_string(numero) + " introuvable";
}

std::uint32_t TableDesRessources::ajouter(std::string fenetre, std::shared_ptr<Ressource> ressource) {
  std::lock_guard verrou(mutex_);
  // Closing a resource does not give its number back: after 1 and 2, closing 2 still makes the
  // next one 3, so an old number does not reach a newer resource.
  const auto numero = prochain_++;
  ressources_.emplace(numero, std::make_pair(std::move(fenetre), std::move(ressource)));
  return numero;
}

pelmorane::Resultat<std::shared_ptr<Ressource>> TableDesRessources::chercher(const std::string& fenetre,
                                                                              std::uint32_t numero) const {
  std::lock_guard verrou(mutex_);
  const auto trouvee = ressources_.find(numero);
  // Another window's number gets the same error as an unknown one.
  if (trouvee == ressources_.end() || trouvee->second.first != fenetre) return pelmorane::echec(introuvable(numero));
  // The caller gets a shared pointer of its own, so a resource closed meanwhile lives on until
  // that caller drops it.
  return trouvee->second.second;
}

pelmorane::Statut TableDesRessources::fermer(const std::string& fenetre, std::uint32_t numero) {
  std::shared_ptr<Ressource> liberee;
  {
    std::lock_guard verrou(mutex_);
    const auto trouvee = ressources_.find(numero);
    if (trouvee == ressources_.end() || trouvee->second.first != fenetre) return pelmorane::echec(introuvable(numero));
    // Moved out first, so that the erase under the lock destroys only an empty pointer.
    liberee = std::move(trouvee->second.second);
    ressources_.erase(trouvee);
  }
  // Released outside the lock: closing a file may take time.
  liberee.reset();
  return {};
}

TableDesRessources& table_des_ressources(Application& application) {
  if (auto* table = application.essayer_l_etat<TableDesRessources>()) return *table;
  (void)application.gerer(std::make_shared<TableDesRessources>());
  return application.etat<TableDesRessources>();
}

Facilite ressources() {
  Facilite facilite;
  facilite.nom = "resources";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    auto& repondeur = appel.appel.repondeur;
    if (appel.commande != "close") return repondeur.rejeter("Command " + appel.appel.commande + " not found");
    auto numero = lire_un_entier(appel.appel.commande, appel.appel.arguments, "rid");
    if (!numero) return repondeur.rejeter(numero.error());
    // Must come before the cast: 4294967297 would turn into 1 and close a different resource.
    if (*numero <= 0 || *numero > 0xffffffffLL) return repondeur.rejeter(TableDesRessources::introuvable(*numero));
    auto ferme = table_des_ressources(application).fermer(appel.appel.fenetre, static_cast<std::uint32_t>(*numero));
    if (!ferme) return repondeur.rejeter(ferme.error());
    repondeur.resoudre(nullptr);
  };
  return facilite;
}

}  // namespace vantor::facilites
