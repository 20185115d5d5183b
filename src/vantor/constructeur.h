#pragma once
// The builder of the application: facilities in order, managed states, the command
// handler, the window-event handler and the set-up hook, then the build with the context.
#include <filesystem>
#include <functional>
#include <memory>
#include <typeindex>

#include "vantor/application.h"

namespace vantor {

class Constructeur {
 public:
  Constructeur();
  ~Constructeur();

  Constructeur& facilite(Facilite facilite);
  // A managed state built in place; a second state of the same type is ignored.
  template <class T, class... Arguments>
  Constructeur& etat(Arguments&&... arguments) {
    etats_->valeurs.emplace(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Arguments>(arguments)...));
    return *this;
  }
  template <class T>
  Constructeur& etat_partage(std::shared_ptr<T> valeur) {
    etats_->valeurs.emplace(std::type_index(typeid(T)), std::move(valeur));
    return *this;
  }
  Constructeur& gestionnaire_de_commandes(GestionnaireDeCommandes gestionnaire);
  // The events the program emits: the pages may listen to them, never emit them, and the
  // program's listeners only ever hear the program's own.
  Constructeur& evenements_du_programme(std::vector<std::string> noms);
  Constructeur& sur_evenement_de_fenetre(GestionnaireDEvenementDeFenetre gestionnaire);
  // Run once on the main thread when the event loop is ready; its error ends the program
  // with "Failed to setup app: " and the error.
  Constructeur& mise_en_place(MiseEnPlace mise_en_place);
  // Serves the local origin from another source than the embedded pages (tests).
  Constructeur& pages(std::function<ReponseDeProtocole(const RequeteDeProtocole&)> servir);
  // Where the web view keeps its data (default: the application's local data folder).
  Constructeur& dossier_des_donnees_web(std::filesystem::path dossier);

  // Starts the web engine and runs the facilities' build steps in order.
  Resultat<std::unique_ptr<Application>> construire(Contexte contexte);

 private:
  struct Reglages;
  std::unique_ptr<Reglages> reglages_;
  std::shared_ptr<Application::Etats> etats_;
};

}  // namespace vantor
