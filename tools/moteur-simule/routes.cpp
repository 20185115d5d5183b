/*
 * Answers the simulated engine's health, shutdown, upload, position, storage, session and
 * preference requests, and joins these routes to the other groups in one table. Each handler here
 * receives the engine, the test switches and the request; it keeps nothing itself, so what lasts
 * between requests lives in the engine. The switches can replace a normal answer with a wrong
 * status, an odd body or a different way of sending it, which the returned answer carries as data.
 * Order matters in the assembled table, and the path matcher at the end compares a pattern with a
 * path one segment at a time.
 */
#include "routes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <thread>

#include "etat_du_moteur.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

// Invalid UTF-8 in a string becomes the replacement character; with the library's default, strict
// handling, the dump would throw instead. The text is compact, on one line.
Reponse Reponse::json(unsigned statut, const nlohmann::json& corps) {
  Reponse reponse;
  reponse.statut = statut;
  reponse.corps = corps.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return reponse;
}

namespace {

// Parses without exceptions. An empty or malformed body gives nullopt, while the body "null" is
// valid and gives a JSON null, so callers still have to check the type.
std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

std::string mode_de_sante(const Moteur& moteur) { return moteur.configuration().en_mode_fond() ? "fond" : "normal"; }

Reponse sante(Moteur& moteur, const Commutateurs& c, const Requete&) {
  // Tested before the variants, so a freeze on health wins over whichever one is set. The client
  // gets no byte and no close, and has to rely on its own timeout.
  if (moteur.est_fige(c) && c.figement == Figement::Sante) {
    Reponse muette;
    muette.transmission = Transmission::Aucune;
    return muette;
  }
  // Shared by most variants below; the two background ones overwrite only "mode", whatever the
  // configuration says.
  json corps = {
      {"service", "Pelmorane engine"},
      {"mode", mode_de_sante(moteur)},
      {"simule", true},
      {"pid", static_cast<long>(::getpid())},
  };
  switch (c.sante) {
    case VarianteDeSante::Normale:
      return Reponse::json(200, corps);
    case VarianteDeSante::Statut404:
      return Reponse::json(404, corps);
    // Well-formed JSON with status 200, so only a client that looks at the content can tell that
    // another service is answering.
    case VarianteDeSante::SansPelmorane:
      return Reponse::json(200, {{"service", "autre moteur"}, {"mode", "normal"}});
    case VarianteDeSante::NonJson: {
      Reponse texte;
      texte.corps = "Pelmorane engine: ok";
      texte.type_de_contenu = "text/plain; charset=utf-8";
      return texte;
    }
    case VarianteDeSante::ModeFOND:
      corps["mode"] = "FOND";
      return Reponse::json(200, corps);
    case VarianteDeSante::Fond:
      corps["mode"] = "fond";
      return Reponse::json(200, corps);
    // Same body as the normal case: only the framing changes, to exercise the client's reading of
    // chunks.
    case VarianteDeSante::Fragmentee: {
      auto reponse = Reponse::json(200, corps);
      reponse.transmission = Transmission::Fragmentee;
      return reponse;
    }
    case VarianteDeSante::GardeOuverte: {
      auto reponse = Reponse::json(200, corps);
      reponse.transmission = Transmission::GardeOuverte;
      return reponse;
    }
  }
  return Reponse::json(200, corps);
}

// A bad body never refuses the shutdown: when it is unreadable, not an object, or has no string
// "motif", the reason stays null and the variant still applies.
Reponse arret(Moteur& moteur, const Commutateurs& c, const Requete& requete) {
  json motif = nullptr;
  if (const auto corps = lire_le_json(requete.corps); corps && corps->is_object()) {
    if (const auto m = corps->find("motif"); m != corps->end() && m->is_string()) motif = *m;
  }
  // Recorded before the variant is chosen, so an order answered with an error or dropped leaves a
  // trace too.
  moteur.journal().noter("arret_demande", {{"motif", motif}, {"variante", decrire(c)["arret"]}});
  moteur.console().dire("[moteur-simule] arret demande (motif " + (motif.is_string() ? motif.get<std::string>() : "?") +
                        ")");
  switch (c.arret) {
    case VarianteDArret::Normale: {
      auto reponse = Reponse::json(202, {{"status", "arret_en_cours"}, {"motif", motif}});
      const auto delai = c.delai_apres_l_arret;
      const std::string raison = "arret poli (motif " + (motif.is_string() ? motif.get<std::string>() : "absent") + ")";
      // Ending the process waits for the answer to go out, then for the delay, on a separate
      // thread so that the connection's thread is not held. The delay and reason are captured by
      // value because this call is over by then; the engine is captured by reference and must
      // outlive the thread.
      reponse.apres_l_envoi = [&moteur, delai, raison] {
        std::thread([&moteur, delai, raison] {
          std::this_thread::sleep_for(delai);
          moteur.terminer(0, raison);
        }).detach();
      };
      return reponse;
    }
    // Same answer as the normal case but with no follow-up action, so the client is told of a stop
    // that this order does not trigger.
    case VarianteDArret::Reste:
      return Reponse::json(202, {{"status", "arret_en_cours"}, {"motif", motif}});
    case VarianteDArret::Erreur:
      return Reponse::json(500, {{"detail", "erreur interne (simulee)"}});
    case VarianteDArret::Ignore: {
      Reponse rien;
      rien.transmission = Transmission::FermeeSansRien;
      return rien;
    }
  }
  return Reponse::json(500, {{"detail", "variante inconnue"}});
}

Reponse envoi(Moteur& moteur, const Commutateurs& c, const Requete&) {
  // The test's text replaces the whole body as it stands, without being parsed, so it may be
  // malformed; status 200 and the JSON content type remain.
  if (c.envoi) {
    Reponse brute;
    brute.corps = *c.envoi;
    return brute;
  }
  const auto depuis = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - moteur.debut());
  // Values for an engine with nothing queued. A null "fin" means the upload has not announced its
  // end.
  json etat = {
      {"mode", mode_de_sante(moteur)},
      {"photos_a_envoyer", 0},
      {"fichiers_a_envoyer", 0},
      {"fichiers_prets", 0},
      {"intentions_a_deposer", 0},
      {"cloud_joignable", true},
      {"depuis_s", depuis.count()},
      {"derniere_montee_il_y_a_s", nullptr},
      {"fin", nullptr},
  };
  auto& file = moteur.file_d_envoi();
  if (file.active()) {
    // Counted once, so the two figures and the end test below describe the same moment.
    const auto compte = file.compter();
    etat["photos_a_envoyer"] = compte.sessions;
    etat["fichiers_a_envoyer"] = compte.photos;
    etat["cloud_joignable"] = file.nuage_joignable();
    // In background mode the engine ends its upload once the queue is empty.
    if (moteur.configuration().en_mode_fond() && compte.sessions == 0)
      etat["fin"] = {{"raison", file.sessions_envoyees() > 0 ? "tout est envoye" : "rien a envoyer"}, {"pas_avant", nullptr}};
    return Reponse::json(200, etat);
  }
  // With nothing to send, a background-upload engine announces at once that it is done.
  if (moteur.configuration().en_mode_fond()) etat["fin"] = {{"raison", "rien a envoyer"}, {"pas_avant", nullptr}};
  return Reponse::json(200, etat);
}

// Only "ok" needs coordinates, and both must be numbers, with no range check:
// {"etat":"ok","lat":48.8} is rejected for want of "lon", while {"etat":"refusee"} passes alone.
bool position_valide(const json& corps) {
  if (!corps.is_object()) return false;
  const auto etat = corps.find("etat");
  if (etat == corps.end() || !etat->is_string()) return false;
  const auto texte = etat->get<std::string>();
  if (texte == "ok") {
    const auto lat = corps.find("lat");
    const auto lon = corps.find("lon");
    return lat != corps.end() && lat->is_number() && lon != corps.end() && lon->is_number();
  }
  return texte == "desactivee" || texte == "refusee" || texte == "indisponible";
}

// The checks run in a fixed order: forced status, then body (422), then setting (409). A malformed
// body therefore gets 422 even when the setting forbids positions.
Reponse position(Moteur& moteur, const Commutateurs& c, const Requete& requete) {
  if (c.statut_position)
    return Reponse::json(*c.statut_position, {{"code", "STATUT-FORCE"}, {"detail", "statut impose par le test"}});
  const auto corps = lire_le_json(requete.corps);
  if (!corps || !position_valide(*corps))
    return Reponse::json(422, {{"code", "POSITION-INVALIDE"}, {"detail", "corps de position illisible"}});
  const auto preferences = moteur.preferences();
  const auto reglage = preferences.find("localisation_de_la_borne");
  // Only a JSON true allows the position: a missing key, the number 1 or the string "true" all
  // lead to 409.
  if (reglage == preferences.end() || *reglage != true)
    return Reponse::json(409, {{"code", "POSITION-NON-AUTORISEE"},
                               {"detail", "le reglage du poste n'autorise pas la position"}});
  return Reponse::json(202, {{"status", "acceptee"}});
}

// When the file system cannot be measured, for instance because the folder does not exist, the
// answer is still 200 and both sizes stay null.
Reponse stockage(Moteur& moteur, const Commutateurs&, const Requete&) {
  const auto& dossier = moteur.configuration().dossier_de_sortie;
  json corps = {{"path", dossier.string()}, {"libre_octets", nullptr}, {"total_octets", nullptr}};
  struct statvfs mesure {};
  if (::statvfs(dossier.c_str(), &mesure) == 0) {
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Widening before
    // the product avoids a 32-bit overflow: 2,000,000 blocks of 4,096 bytes make 8,192,000,000.
    corps["libre_octets"] = static_cast<std::uint64_t>(mesure.f_bavail) * mesure.f_frsize;
    corps["total_octets"] = static_cast<std::uint64_t>(mesure.f_blocks) * mesure.f_frsize;
  }
  return Reponse::json(200, corps);
}

Reponse etat_de_session(Moteur&, const Commutateurs& c, const Requete&) {
  // The wait blocks the thread running this handler, so the answer itself comes late.
  if (c.delai_session.count() > 0) std::this_thread::sleep_for(c.delai_session);
  return Reponse::json(200, {{"state", c.etat_de_session}});
}

Reponse lire_les_preferences(Moteur& moteur, const Commutateurs&, const Requete&) {
  return Reponse::json(200, moteur.preferences());
}

// Unreadable JSON and a change the engine refuses both give 422; the second carries the engine's
// own reason. On success the body is what the engine returned for the change, not the request
// echoed.
Reponse ecrire_les_preferences(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  if (!corps) return Reponse::json(422, {{"detail", "corps JSON illisible"}});
  const auto resultat = moteur.modifier_les_preferences(*corps);
  if (!resultat) return Reponse::json(422, {{"detail", resultat.error()}});
  return Reponse::json(200, *resultat);
}

}  // namespace

std::vector<Route> routes_de_sante() { return {{http::verb::get, "/health", false, sante}}; }

// The two posted orders require the launcher token; the two readings do not.
std::vector<Route> routes_du_systeme() {
  return {
      {http::verb::post, "/api/v1/system/shutdown", true, arret},
      {http::verb::get, "/api/v1/system/envoi", false, envoi},
      {http::verb::post, "/api/v1/system/position", true, position},
      {http::verb::get, "/api/v1/system/storage", false, stockage},
  };
}

std::vector<Route> routes_de_la_session() {
  return {{http::verb::get, "/api/v1/session/state", false, etat_de_session}};
}

std::vector<Route> routes_des_reglages() {
  return {
      {http::verb::get, "/api/v1/settings/preferences", false, lire_les_preferences},
      {http::verb::put, "/api/v1/settings/preferences", false, ecrire_les_preferences},
  };
}

// The commerce group receives the other routes as an argument because it passes a session reset on
// to them, so they must be gathered first, though they come after it in the table. Their relative
// order is kept.
std::vector<Route> toutes_les_routes() {
  std::vector<Route> suivantes;
  for (auto&& groupe :
       {routes_de_sante(), routes_du_systeme(), routes_de_la_session(), routes_des_reglages(), routes_des_choix(),
        routes_de_la_prise(), routes_de_la_page(), routes_effets(), routes_de_la_livraison(), routes_du_verrou(),
        routes_du_demarrage()})
    suivantes.insert(suivantes.end(), groupe.begin(), groupe.end());
  // The sale answers first: a session reset forgets it, then goes on to the others.
  auto routes = routes_commerce(suivantes);
  routes.insert(routes.end(), suivantes.begin(), suivantes.end());
  return routes;
}

std::vector<PointWebSocket> toutes_les_websockets() {
  auto points = websockets_de_la_page();
  for (auto&& point : websockets_de_la_prise()) points.push_back(std::move(point));
  return points;
}

// Each segment keeps its leading slash. For "/ws/generation/{job}" and "/ws/generation/42", two
// literal segments match, then "/{job}" (6 characters) yields the 3-character name "job" with
// value "42". A null `parametres` only tests the match. Values are stored as segments match, so
// after a false result the map may hold leftovers.
bool correspond(std::string_view modele, std::string_view chemin,
                std::map<std::string, std::string, std::less<>>* parametres) {
  while (true) {
    const auto fin_m = modele.find('/', 1);
    const auto fin_c = chemin.find('/', 1);
    const auto segment_m = modele.substr(0, fin_m);
    const auto segment_c = chemin.substr(0, fin_c);
    // "/{}" has only 3 characters, so it counts as literal text, not as a nameless parameter.
    if (segment_m.size() > 3 && segment_m[1] == '{' && segment_m.back() == '}') {
      // A named segment needs at least one character after the slash.
      if (segment_c.size() < 2 || segment_c[0] != '/') return false;
      if (parametres) (*parametres)[std::string(segment_m.substr(2, segment_m.size() - 3))] = segment_c.substr(1);
    } else if (segment_m != segment_c) {
      return false;
    }
    // Both must end on the same segment: "/health/" does not match "/health", since the path still
    // has a slash to go.
    if (fin_m == std::string_view::npos || fin_c == std::string_view::npos)
      return fin_m == std::string_view::npos && fin_c == std::string_view::npos;
    // What remains starts at the next slash, which is why the searches begin at index 1; each turn
    // shortens both strings, so the loop ends.
    modele.remove_prefix(fin_m);
    chemin.remove_prefix(fin_c);
  }
}

}  // namespace pelmorane::moteur_simule
