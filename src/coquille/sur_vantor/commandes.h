#pragma once
// The program's command table: the 25 commands that the kiosk page and the back-office
// page call, their values (page arguments by key, managed states and the application
// injected), their reply and whether they run at once or on the blocking pool; and the
// dispatcher that reads the values, calls the owning module and replies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "coquille/borne.h"
#include "plateforme/resultat.h"
#include "vantor/application.h"
#include "vantor/json.h"

namespace pelmorane::coquille {

enum class ModeDeLaCommande { Synchrone, Pool };

// One value a command takes, in its order. A page argument is read from the call's JSON
// object by key and must have its type; the others are injected.
struct ValeurDeLaCommande {
  enum class Genre { Page, Application, Etat };
  Genre genre;
  std::string_view cle;  // "actif", "app", "sup", "gate", "garde", "lecteur", "etat"...
  enum class Type { Aucun, Booleen, Texte } type = Type::Aucun;
};

struct CommandeDeLaTable {
  std::string_view nom;
  std::vector<ValeurDeLaCommande> valeurs;
  std::string_view reponse;  // the reply's form, for the table's readers
  ModeDeLaCommande mode;
};

const std::vector<CommandeDeLaTable>& table_des_commandes();

// The names the dispatcher has a handler for: the table's, no more, no fewer.
std::set<std::string_view> noms_des_gestionnaires();

// The back-office server's port, 0 until the set-up hook chose one.
std::atomic<std::uint16_t>& port_du_backoffice();

using Reponse = std::function<void(Resultat<vantor::Json>)>;

// Handles a call: false when the name is none of the table's (the framework then answers
// "Command NAME not found"). The reply comes through `repondre`, once, at once or later
// from the blocking pool; a table entry without a handler is answered with an error.
bool distribuer(const std::shared_ptr<Borne>& borne, std::string_view nom, const vantor::Json& arguments,
                Reponse repondre);

// The dispatcher as the window layer's command handler.
vantor::GestionnaireDeCommandes gestionnaire_de_commandes(std::shared_ptr<Borne> borne);

}  // namespace pelmorane::coquille
