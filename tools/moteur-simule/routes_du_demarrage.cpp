// What the operators' start-up pages ask of the engine: the events (the scenario's, a list of
// others, and those imported from a pretend cloud by their code), their activation and exit
// settings, and the delivery and Internet checks (the camera's status belongs to the capture's
// routes). The control file changes the answers while a test runs:
//   "verifications": the value answered as {"liste": ...}
//   "internet": an object laid over the canned connectivity check
//   "livraison": the delivery status, whole
//   "evenements_de_la_liste": more events for GET /api/v1/events
//   "nuage": the events the cloud knows, imported by POST /api/v1/sync/import-by-code
//   "sortie_de_l_evenement": flags laid over the event's exit settings
#include <memory>
#include <mutex>
#include <regex>
#include <string>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// The events imported in this run and the active one, shared by the routes of the group.
struct EtatDuDemarrage {
  std::mutex verrou;
  json importes = json::array();
  std::string actif;
};

json cle_du_controle(const Moteur& moteur, const char* cle) {
  const auto controle = moteur.controle_du_moment();
  if (!controle.is_object()) return nullptr;
  const auto trouve = controle.find(cle);
  return trouve == controle.end() ? json() : *trouve;
}

json par_dessus(json base, const json& modification) {
  if (modification.is_object())
    for (const auto& [cle, valeur] : modification.items()) base[cle] = valeur;
  return base;
}

bool est_un_evenement(const json& e) { return e.is_object() && e.contains("id") && e["id"].is_string(); }

// Every event the engine knows now: the scenario's, the control file's list, the imported.
json evenements_connus(const Moteur& moteur, EtatDuDemarrage& etat) {
  json tous = json::array({moteur.scenario().evenement()});
  const auto liste = cle_du_controle(moteur, "evenements_de_la_liste");
  if (liste.is_array())
    for (const auto& e : liste)
      if (est_un_evenement(e)) tous.push_back(e);
  std::lock_guard garde(etat.verrou);
  for (const auto& e : etat.importes) tous.push_back(e);
  return tous;
}

std::optional<json> evenement_de(const json& evenements, const char* champ, const std::string& valeur) {
  for (const auto& e : evenements)
    if (e.value(champ, json()) == json(valeur)) return e;
  return std::nullopt;
}

bool code_bien_forme(const std::string& code) {
  static const std::regex forme("^[A-Z0-9]{6}$");
  return std::regex_match(code, forme);
}

Reponse refus(unsigned statut, const char* code, std::string message) {
  return Reponse::json(statut, {{"code", code}, {"error", std::move(message)}});
}

}  // namespace

std::vector<Route> routes_du_demarrage() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const std::string v1 = "/api/v1";
  auto etat = std::make_shared<EtatDuDemarrage>();

  return {
      {get, v1 + "/runtime/verifications", false,
       [](Moteur& moteur, const Commutateurs&, const Requete&) {
         const auto liste = cle_du_controle(moteur, "verifications");
         return Reponse::json(200, {{"liste", liste.is_null() ? json{"camera", "impression", "email", "internet"} : liste}});
       }},
      {get, v1 + "/delivery/status", false,
       [](Moteur& moteur, const Commutateurs&, const Requete&) {
         const auto impose = cle_du_controle(moteur, "livraison");
         if (!impose.is_null()) return Reponse::json(200, impose);
         return Reponse::json(
             200, {{"email", {{"enabled", true}, {"ready", true}}},
                   {"print",
                    {{"enabled", true},
                     {"ready", true},
                     {"printer_name", "Imprimante simulee"},
                     {"reason", "ok"},
                     {"printer_configured", true}}}});
       }},
      {post, v1 + "/system/connectivity/check", false,
       [](Moteur& moteur, const Commutateurs&, const Requete&) {
         const json canne = {{"is_online", true}, {"cloud_reachable", true}, {"latency_ms", 12}};
         return Reponse::json(200, par_dessus(canne, cle_du_controle(moteur, "internet")));
       }},

      {get, v1 + "/events", false,
       [etat](Moteur& moteur, const Commutateurs&, const Requete&) {
         return Reponse::json(200, {{"items", evenements_connus(moteur, *etat)}});
       }},
      {get, v1 + "/events/code/{code}", false,
       [etat](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto& code = requete.parametres.at("code");
         if (!code_bien_forme(code)) return refus(422, "EVT-CODE-002", "code mal forme");
         const auto trouve = evenement_de(evenements_connus(moteur, *etat), "event_code", code);
         if (!trouve) return refus(404, "EVT-CODE-001", "code inconnu");
         return Reponse::json(200, {{"found", true}, {"event", *trouve}});
       }},
      {post, v1 + "/events/{id}/activate", false,
       [etat](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto& id = requete.parametres.at("id");
         if (!evenement_de(evenements_connus(moteur, *etat), "id", id))
           return refus(404, "EVT-INTROUVABLE", "evenement inconnu : " + id);
         std::lock_guard garde(etat->verrou);
         etat->actif = id;
         return Reponse::json(200, {{"ok", true}, {"event_id", id}});
       }},
      {get, v1 + "/events/{id}/sortie-du-booth", false,
       [etat](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto& id = requete.parametres.at("id");
         if (!evenement_de(evenements_connus(moteur, *etat), "id", id))
           return refus(404, "EVT-INTROUVABLE", "evenement inconnu : " + id);
         const auto reglages = par_dessus(
             {{"cadenas", "accueil"}, {"quitter_avec_le_code", false}, {"configurer_apres_le_code", true}},
             cle_du_controle(moteur, "sortie_de_l_evenement"));
         json effectif = json::object();
         for (const auto& [cle, valeur] : reglages.items()) effectif[cle] = {{"valeur", valeur}, {"source", "evenement"}};
         return Reponse::json(200, {{"event_id", id}, {"effectif", effectif}});
       }},
      {post, v1 + "/sync/import-by-code", false,
       [etat](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = json::parse(requete.corps, nullptr, false);
         const auto code = corps.is_object() ? corps.value("event_code", json()) : json();
         if (!code.is_string() || !code_bien_forme(code.get<std::string>()))
           return refus(422, "SYNC-CODE-ILLISIBLE", "event_code (six capitales ou chiffres) attendu");
         const auto nuage = cle_du_controle(moteur, "nuage");
         const auto trouve =
             nuage.is_array() ? evenement_de(nuage, "event_code", code.get<std::string>()) : std::optional<json>();
         if (!trouve || !est_un_evenement(*trouve))
           return refus(404, "SYNC-EVENEMENT-INTROUVABLE", "aucun evenement de ce code dans le cloud simule");
         {
           std::lock_guard garde(etat->verrou);
           if (!evenement_de(etat->importes, "id", (*trouve)["id"].get<std::string>())) etat->importes.push_back(*trouve);
         }
         return Reponse::json(200, {{"event_id", (*trouve)["id"]},
                                    {"event_name", trouve->value("name", json())},
                                    {"event_code", code}});
       }},
  };
}

}  // namespace pelmorane::moteur_simule
