#pragma once
// What a facility brings to the application: its calls, its page script, its custom scheme
// and its steps at build time and at the end.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/appel.h"

namespace vantor {

class Application;

// A request of a custom scheme served by a facility (the asset protocol).
struct RequeteDeProtocole {
  std::string adresse;
  std::string chemin;  // decoded path
  std::string methode;
  // The origin of the document that made the request ("vantor://localhost",
  // "http://localhost:8123"); empty when no document did (the program loading a window).
  std::string initiateur;
};
// An open file handed to the window layer, closed with the last copy of the answer.
struct FichierServi {
  explicit FichierServi(int descripteur) : descripteur(descripteur) {}
  ~FichierServi();
  FichierServi(const FichierServi&) = delete;
  FichierServi& operator=(const FichierServi&) = delete;
  int descripteur;
};
struct ReponseDeProtocole {
  int statut = 200;
  std::string type = "application/octet-stream";
  std::string corps;
  // Served instead of `corps` when set: streamed, and byte-range requests (a video that
  // seeks) are answered from it.
  std::shared_ptr<const FichierServi> fichier;
};

// What the framework offers a page under "plugin:NOM|...", plus what it needs at build
// time, in pages and at the end. Every member is optional.
struct Facilite {
  std::string nom;
  // Run by `construire` in registration order; an error fails the build.
  std::function<Statut(Application&)> a_la_construction;
  // Handles an admitted call; must answer through the call's responder (now or later).
  std::function<void(Application&, AppelDeFacilite&)> appel;
  // Run once before the process ends, restarts included, in reverse order.
  std::function<void(Application&)> a_la_sortie;
  // Script injected into every page after the bridge.
  std::string script_des_pages;
  // Events this facility emits to the pages: they may listen to them, never emit them.
  std::vector<std::string> evenements_emis;
  // A custom scheme served by this facility (registered before the web engine starts).
  std::string schema;
  std::function<ReponseDeProtocole(Application&, const RequeteDeProtocole&)> servir;
};

}  // namespace vantor
