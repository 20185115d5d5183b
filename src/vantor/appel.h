#pragma once
// One call from a page and the means to answer it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/json.h"

namespace vantor {

using pelmorane::Resultat;
using pelmorane::Statut;

class CanalDeLaPage;

// The means to answer one call, once, from any thread. Later answers are ignored; a
// responder dropped without an answer rejects the call, so a page never waits forever.
class Repondeur {
 public:
  struct Etat;
  explicit Repondeur(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}
  void resoudre(Json valeur) const;
  void rejeter(Json erreur) const;
  // Answers from a result: its value, or its error text as a rejection.
  void repondre(const Resultat<Json>& resultat) const;
  bool a_repondu() const;
  // The calling page's callback of that number (a page's `Channel`), for messages sent
  // while the call runs.
  CanalDeLaPage canal(std::int64_t rappel) const;

 private:
  std::shared_ptr<Etat> etat_;
};

// Messages to one callback of the page that made a call, from any thread. They arrive in
// the order sent, and before the call's answer when sent from another thread than the
// main one before it (the answer then takes the same way).
class CanalDeLaPage {
 public:
  void envoyer(const Json& message) const;

 private:
  friend class Repondeur;
  CanalDeLaPage(std::shared_ptr<Repondeur::Etat> etat, std::int64_t rappel) : etat_(std::move(etat)), rappel_(rappel) {}
  std::shared_ptr<Repondeur::Etat> etat_;
  std::int64_t rappel_;
};

// One call from a page. The window label and the page address come from the window layer,
// never from the page's message.
struct Appel {
  std::string commande;
  Json arguments;  // always an object
  std::string fenetre;
  std::string adresse;
  Repondeur repondeur;
};

// Who made the call, for the log: "la fenêtre « main »".
std::string source_de_l_appel(const Appel& appel);

// A call to a facility: "plugin:NOM|commande". `portees` holds the scopes of the grants
// that admitted it.
struct AppelDeFacilite {
  Appel appel;
  std::string commande;  // the part after "|"
  std::vector<Json> portees;
};

}  // namespace vantor
