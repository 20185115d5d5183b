// What the kiosk page asks of the engine: the screen journal, which is checked and kept in
// the engine's journal, and the REST groups of the guest journey. The runtime
// configuration, the route table and the event come from the scenario; the other groups
// answer canned values so that every call the page makes gets a plausible answer.
#include <string>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// The bound is inclusive: a batch of 50 passes and one of 51 is refused. The refusal's text spells
// the number out, so the two change together.
constexpr std::size_t kEvenementsParLot = 50;

// The third argument turns parse exceptions off, so a broken or empty body comes back as a
// discarded value. Nullopt then means unreadable, which stays distinct from the valid JSON text
// null.
std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

// A value of the query ("a=1&b=2"), not decoded: the page sends plain language codes.
std::string parametre(std::string_view requete, std::string_view nom) {
  // With "a=1&b=2" and the name "b", the first turn cuts "a=1" and drops four characters; the
  // second finds "b=2" and returns "2". The first pair of that name wins.
  while (!requete.empty()) {
    const auto fin = requete.find('&');
    const auto paire = requete.substr(0, fin);
    const auto egal = paire.find('=');
    // A pair without "=" has no value: egal is then npos, egal + 1 wraps to 0, and without the
    // second test the name itself would be returned.
    if (paire.substr(0, egal) == nom && egal != std::string_view::npos) return std::string(paire.substr(egal + 1));
    // On the last pair fin + 1 would wrap to 0 and remove nothing, so the loop has to stop here.
    if (fin == std::string_view::npos) break;
    requete.remove_prefix(fin + 1);
  }
  return {};
}

// The body is moved into the handler, which keeps its own copy and answers with it without looking
// at the engine or the request.
Traitement fixe(unsigned statut, json corps) {
  return [statut, corps = std::move(corps)](Moteur&, const Commutateurs&, const Requete&) {
    return Reponse::json(statut, corps);
  };
}

const json kFait = {{"ok", true}};


// A batch of screen events: {"events": [1 to 50 objects with a text "type"]}.
Reponse journal_des_ecrans(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  // The order of the tests matters: a const json must not be indexed by a key it lacks.
  if (!corps || !corps->is_object() || !corps->contains("events") || !(*corps)["events"].is_array())
    return Reponse::json(422, {{"code", "JOURNAL-ILLISIBLE"}, {"detail", "un objet {events: [...]} est attendu"}});
  const auto& evenements = (*corps)["events"];
  if (evenements.empty() || evenements.size() > kEvenementsParLot)
    return Reponse::json(422, {{"code", "JOURNAL-TAILLE"}, {"detail", "de 1 a 50 evenements par lot"}});
  // The whole batch is checked before anything is noted, so one bad event keeps its neighbours out
  // of the journal too.
  for (const auto& evenement : evenements) {
    if (!evenement.is_object() || !evenement.contains("type") || !evenement["type"].is_string())
      return Reponse::json(422, {{"code", "JOURNAL-EVENEMENT"}, {"detail", "chaque evenement a un type texte"}});
  }
  moteur.journal().noter("journal_des_ecrans", {{"events", evenements}});
  return Reponse::json(200, {{"acceptes", evenements.size()}});
}

Reponse configuration_active(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  return Reponse::json(200, moteur.scenario().configuration_active(parametre(requete.requete, "language")));
}

// {"current_screen", "direction"} -> the route table's answer.
Reponse ecran_suivant(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  const auto refus = [](unsigned statut, const char* code, std::string message, json details = nullptr) {
    json corps = {{"code", code}, {"error", std::move(message)}};
    if (!details.is_null()) corps["details"] = std::move(details);
    return Reponse::json(statut, corps);
  };
  if (!corps || !corps->is_object()) return refus(422, "RUNTIME-CORPS-ILLISIBLE", "un objet JSON est attendu");
  // A null default folds a missing key into the wrong-type case. value() throws on anything but an
  // object, hence the check before it.
  const auto ecran = corps->value("current_screen", json());
  const auto direction = corps->value("direction", json());
  if (!ecran.is_string()) return refus(422, "RUNTIME-CORPS-ILLISIBLE", "current_screen (texte) manquant");
  // A direction that is not text skips the lookup and ends in the same refusal as an unknown word,
  // which echoes the value received.
  const auto lue = direction.is_string() ? lire_la_direction(direction.get<std::string>()) : std::nullopt;
  if (!lue)
    return refus(422, "RUNTIME-DIRECTION-INCONNUE", "direction attendue : next, previous, finish ou to_results",
                 {{"direction", direction}});
  auto suivant = moteur.scenario().ecran_suivant(ecran.get<std::string>(), *lue);
  // Status, code and message are the scenario's own; the screen and direction asked are added so
  // that the page can tell which move failed.
  if (!suivant)
    return refus(suivant.error().statut, suivant.error().code.c_str(), suivant.error().message,
                 {{"current_screen", ecran}, {"direction", direction}});
  return Reponse::json(200, *suivant);
}

Reponse reglages_de_demarrage(Moteur& moteur, const Commutateurs&, const Requete&) {
  return Reponse::json(200, moteur.scenario().reglages_de_demarrage());
}

// The {id} of the path is not read: whichever event is asked for, the scenario's is returned.
Reponse evenement(Moteur& moteur, const Commutateurs&, const Requete&) {
  return Reponse::json(200, moteur.scenario().evenement());
}

}  // namespace

std::vector<Route> routes_de_la_page() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const std::string v1 = "/api/v1";
  return {
      {post, v1 + "/journal/ecrans", false, journal_des_ecrans},

      {get, v1 + "/runtime/active", false, configuration_active},
      {post, v1 + "/runtime/next-screen", false, ecran_suivant},

      {post, v1 + "/session/mask/auto-select", false, fixe(200, kFait)},
      {get, v1 + "/session/email-connu", false, fixe(200, {{"email", nullptr}})},
      {post, v1 + "/session/continue-with-photo", false,
       fixe(200, {{"photo_url", "/api/v1/session/photos/output/photo-demo.jpg"}})},


      {post, v1 + "/camera/reconnect", false, fixe(200, {{"success", true}})},

      {get, v1 + "/events/{id}", false, evenement},


      {get, v1 + "/settings/startup", false, reglages_de_demarrage},

      {get, v1 + "/system/connectivity", false, fixe(200, {{"is_online", true}, {"cloud_reachable", true}})},
  };
}

}  // namespace pelmorane::moteur_simule
