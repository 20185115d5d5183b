// The guest's choices before the capture: the event's photo masks with their thumbnails,
// the chosen mask, theme and background, the questions drawn for the question box, the
// survey's pages, and the pictures that stand in for the engine's thumbnails. The scenario
// gives the data (keys "masques", "questions_a_tirer"); the choices of the session are kept
// here, for the session under way.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

// This file's refusals carry a code and an "error" text; the caller picks the status.
Reponse refus(unsigned statut, std::string_view code, std::string message) {
  return Reponse::json(statut, {{"code", code}, {"error", std::move(message)}});
}

const json kFait = {{"ok", true}};

// What the guest chose in this session, as the engine remembers it.
struct ChoixDeLaSeance {
  // Guards the fields below. Handlers take it through de_la_seance(), which also checks that the
  // choices belong to the present guest.
  std::mutex mutex;
  std::string seance;            // the session the choices belong to
  json masque = nullptr;         // the chosen mask's record
  json theme = nullptr;          // {theme_id, theme_name}
  json fond = nullptr;           // the background's id
  json question = nullptr;       // the question-box question
  // The bodies of the survey pages in order of arrival, each kept whole.
  json pages_du_questionnaire = json::array();

  // The choices, held, of the session under way: a new session or a reset forgets the last
  // guest's, so that the next one is not framed by their mask nor counted their pages.
  std::unique_lock<std::mutex> de_la_seance(Moteur& moteur) {
    const auto courante = moteur.prise().seance();
    std::unique_lock verrou(mutex);
    // Forgetting is lazy: choices made under one session stay in memory until a route is called
    // under another, which clears them before reading or writing.
    if (courante != seance) {
      seance = courante;
      masque = theme = fond = question = nullptr;
      pages_du_questionnaire = json::array();
    }
    // The caller must keep the lock in a named variable for as long as it uses the fields; dropped
    // as a temporary, it would release the mutex at once.
    return verrou;
  }
};

// A test refuses one of these routes through the control file:
// {"choix_refuses": {"/api/v1/session/mask": {"statut": 500, "code": "MASQUE-PANNE"}}}.
std::optional<Reponse> refus_impose(const Moteur& moteur, const Requete& requete) {
  const auto controle = moteur.controle_du_moment();
  if (!controle.is_object()) return std::nullopt;
  const auto refuses = controle.find("choix_refuses");
  if (refuses == controle.end() || !refuses->is_object()) return std::nullopt;
  // The key is compared with the request's whole path, not with a route pattern or a prefix. The
  // method plays no part, so one entry covers GET and POST of the same path.
  const auto refus_ = refuses->find(requete.chemin);
  if (refus_ == refuses->end() || !refus_->is_object()) return std::nullopt;
  const auto statut = refus_->value("statut", 500);
  // A refusal must not look like a success: 404 is kept, while 200 or 700 becomes 500.
  return Reponse::json(statut >= 400 && statut <= 599 ? statut : 500,
                       {{"code", refus_->value("code", std::string("CHOIX-REFUSE"))}, {"error", "refus impose par le test"}});
}

// Anything but an array becomes an empty one, so the callers can loop over the result or count it
// without testing.
json masques(const Moteur& moteur) {
  auto liste = moteur.scenario().donnee("masques");
  return liste.is_array() ? liste : json::array();
}

// The pointer returned leads into the list given, which the caller must keep alive while using it.
// Null means no match; of two masks with the same id the first is taken.
const json* masque_d_id(const json& liste, std::string_view id) {
  for (const auto& masque : liste)
    if (masque.is_object() && masque.value("id", json()) == id) return &masque;
  return nullptr;
}

// A colour of its own for each name, so that two pictures side by side differ.
std::string teinte(std::string_view nom) {
  // This is the 32-bit FNV-1a hash, which relies on unsigned overflow wrapping round. A name keeps
  // its colour from one run to the next, but with 360 hues two names can still share one.
  unsigned h = 2166136261u;
  // Bytes are read unsigned: an accented letter's byte could otherwise be negative and upset the
  // exclusive or.
  for (const unsigned char c : nom) h = (h ^ c) * 16777619u;
  return "hsl(" + std::to_string(h % 360) + ", 55%, 52%)";
}

std::string echappe_xml(std::string_view texte) {
  std::string sortie;
  // Each character is replaced once as it is read, so the ampersands written by a replacement are
  // not escaped again. Text that arrives already escaped would be escaped a second time.
  for (const char c : texte) {
    switch (c) {
      case '<': sortie += "&lt;"; break;
      case '>': sortie += "&gt;"; break;
      case '&': sortie += "&amp;"; break;
      case '"': sortie += "&quot;"; break;
      default: sortie += c;
    }
  }
  return sortie;
}

Reponse svg(std::string corps) {
  Reponse reponse;
  reponse.corps = std::move(corps);
  reponse.type_de_contenu = "image/svg+xml";
  return reponse;
}

std::string nombre(double valeur) {
  char tampon[32];
  // The %g format drops useless zeros: 600.0 gives "600" and 45.5 gives "45.5". Six significant
  // digits are kept, and the result fits the buffer easily.
  std::snprintf(tampon, sizeof tampon, "%g", valeur);
  return tampon;
}

// The mask as a frame of its colour with a transparent hole at each zone.
Reponse vignette_du_masque(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  // The list is kept in a local because the mask found below is a pointer into it.
  const auto liste = masques(moteur);
  const auto* masque = masque_d_id(liste, requete.parametres.at("masque"));
  if (!masque) return refus(404, "MASQUE-INCONNU", "masque inconnu");
  auto analyse = masque->value("analysis", json::object());
  // The default above covers only a missing key; an "analysis" that is present but null or of
  // another type has to be replaced too, since value() throws on it.
  if (!analyse.is_object()) analyse = json::object();
  // A mask the engine could not measure is drawn 2:3.
  const auto cote = [&](const char* cle, double defaut) {
    // Each side falls back by itself when it is missing, not a number, zero or negative, so the
    // drawing cannot have an empty size.
    const auto valeur = analyse.value(cle, json());
    return valeur.is_number() && valeur.get<double>() > 0 ? valeur.get<double>() : defaut;
  };
  const double largeur = cote("mask_width", 600);
  const double hauteur = cote("mask_height", 900);
  // The outer rectangle comes first: 600 by 900 gives "M0 0H600V900H0Z".
  std::string chemin = "M0 0H" + nombre(largeur) + "V" + nombre(hauteur) + "H0Z";
  const auto zones = analyse.value("zones", json::array());
  for (const auto& zone : zones.is_array() ? zones : json::array()) {
    const auto bornes = zone.is_object() ? zone.value("bounds", json()) : json();
    // A zone without exactly four numbers is skipped and the rest of the mask is still drawn.
    if (!bornes.is_array() || bornes.size() != 4 ||
        !std::all_of(bornes.begin(), bornes.end(), [](const json& b) { return b.is_number(); }))
      continue;
    // Bounds [50, 60, 550, 400] add "M50 60H550V400H50Z". The even-odd fill turns this inner
    // rectangle into a hole whichever way it is drawn, though where two zones overlap the colour
    // comes back.
    chemin += "M" + nombre(bornes[0].get<double>()) + " " + nombre(bornes[1].get<double>()) + "H" +
              nombre(bornes[2].get<double>()) + "V" + nombre(bornes[3].get<double>()) + "H" +
              nombre(bornes[0].get<double>()) + "Z";
  }
  // The id serves as the caption when there is no file name; it is text, as the lookup above
  // matched it against text.
  const auto nom = masque->value("original_filename", masque->value("id", std::string()));
  // The view box uses the mask's own units, so the zones need no scaling. The caption follows the
  // height: 900 gives a font size of 45. The name is the one piece of free text, hence the one to
  // escape.
  return svg("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + nombre(largeur) + " " + nombre(hauteur) +
             "\" width=\"" + nombre(largeur) + "\" height=\"" + nombre(hauteur) + "\"><path fill-rule=\"evenodd\" fill=\"" +
             teinte(nom) + "\" d=\"" + chemin + "\"/><text x=\"50%\" y=\"96%\" font-size=\"" + nombre(hauteur / 20) +
             "\" text-anchor=\"middle\" fill=\"#fff\" font-family=\"sans-serif\">" + echappe_xml(nom) + "</text></svg>");
}

// A square picture named after the file asked: themes, backgrounds and example photos.
Reponse image_simulee(Moteur&, const Commutateurs&, const Requete& requete) {
  const auto& nom = requete.parametres.at("nom");
  // The last dot ends the title: "plage.png" gives "plage" and "a.b.png" gives "a.b". Without a
  // dot rfind() returns npos and the whole name is kept.
  const auto titre = nom.substr(0, nom.rfind('.'));
  // No name is refused, so a picture mentioned in the scenario needs no file behind it. The colour
  // comes from the title, so "plage.png" and "plage.jpg" look the same.
  return svg("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\" width=\"512\" height=\"512\"><rect width=\"512\" "
             "height=\"512\" fill=\"" +
             teinte(titre) +
             "\"/><circle cx=\"256\" cy=\"210\" r=\"110\" fill=\"#ffffff\" fill-opacity=\"0.35\"/><text x=\"256\" y=\"440\" "
             "font-size=\"44\" text-anchor=\"middle\" fill=\"#fff\" font-family=\"sans-serif\">" +
             echappe_xml(titre) + "</text></svg>");
}

json ids_des_fonds(const Moteur& moteur) {
  json ids = json::array();
  // Not const on purpose: indexing a missing "config" then yields null, which the next line turns
  // into an empty list of screens.
  auto configuration = moteur.scenario().configuration_active("");
  const auto ecrans = configuration["config"].is_object() ? configuration["config"].value("screens", json::array()) : json::array();
  for (const auto& ecran : ecrans.is_array() ? ecrans : json::array()) {
    // Other screens are passed over; if several screens have this id, their backgrounds add up in
    // one list.
    if (!ecran.is_object() || ecran.value("screen_id", json()) != "background_selection") continue;
    const auto options = ecran.value("options", json::object());
    for (const auto& fond : options.is_object() ? options.value("backgrounds", json::array()) : json::array())
      if (fond.is_object() && fond.value("id", json()).is_string()) ids.push_back(fond["id"]);
  }
  return ids;
}

}  // namespace

std::vector<Route> routes_des_choix() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const auto del = http::verb::delete_;
  const std::string v1 = "/api/v1";
  // Shared by the handlers that capture it, so it lives as long as one of them does. Each call of
  // this function makes a separate set of choices.
  auto choix = std::make_shared<ChoixDeLaSeance>();

  // Every route below may be refused by the control file first.
  const auto refusable = [](Traitement traiter) -> Traitement {
    // The refusal is tested before the handler runs, so a refused request leaves the choices as
    // they were. Only wrapped handlers are concerned: the thumbnail, the mask's DELETE and the
    // simulated images are registered bare.
    return [traiter = std::move(traiter)](Moteur& moteur, const Commutateurs& c, const Requete& requete) {
      if (auto refus_ = refus_impose(moteur, requete)) return std::move(*refus_);
      return traiter(moteur, c, requete);
    };
  };

  return {
      {get, v1 + "/events/{id}/masks", false, refusable([](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         // Another event than the scenario's has no mask.
         auto liste = requete.parametres.at("id") == moteur.scenario().id_de_l_evenement() ? masques(moteur) : json::array();
         // An unknown event is not an error here: it gets 200 with an empty list and a count of 0.
         return Reponse::json(200, {{"masks", liste}, {"count", liste.size()}});
       })},
      {get, v1 + "/events/{id}/masks/{masque}/thumbnail", false, vignette_du_masque},

      // The chosen mask; before any choice, the capture settings' mask of the scenario.
      {get, v1 + "/session/mask", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete&) {
         // Held until the handler returns, so that the id and the record in the answer belong to
         // the same choice.
         const auto verrou = choix->de_la_seance(moteur);
         if (!choix->masque.is_object()) {
           // The scenario's mask is returned without being stored: the guest's choice stays empty
           // until a POST makes one.
           const auto prevu = moteur.scenario().prise().value("masque", json());
           if (prevu.is_object()) return Reponse::json(200, prevu);
         }
         return Reponse::json(200, {{"mask_id", choix->masque.is_object() ? choix->masque["id"] : json()},
                                    {"mask_info", choix->masque}});
       })},
      {post, v1 + "/session/mask", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         if (!corps || !corps->is_object() || !corps->value("mask_id", json()).is_string())
           return refus(422, "MASQUE-CORPS-ILLISIBLE", "mask_id (texte) attendu");
         // Body and mask are checked before the lock is taken and anything is written, so a
         // refused request leaves the previous choice in place.
         const auto liste = masques(moteur);
         const auto* masque = masque_d_id(liste, (*corps)["mask_id"].get<std::string>());
         if (!masque) return refus(404, "MASQUE-INCONNU", "masque inconnu de l'evenement");
         const auto verrou = choix->de_la_seance(moteur);
         // The whole record is copied, as the pointer leads into a list that ends with this call.
         // The GET route sends it back as "mask_info".
         choix->masque = *masque;
         return Reponse::json(200, kFait);
       })},
      {del, v1 + "/session/mask", false, [choix](Moteur& moteur, const Commutateurs&, const Requete&) {
         const auto verrou = choix->de_la_seance(moteur);
         // With no choice left, the next GET returns the scenario's mask if it has one. Deleting
         // twice gives the same answer.
         choix->masque = nullptr;
         return Reponse::json(200, kFait);
       }},

      {post, v1 + "/session/theme", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         const auto id = corps && corps->is_object() ? corps->value("theme_id", json()) : json();
         if (!id.is_string() && !id.is_null()) return refus(422, "THEME-CORPS-ILLISIBLE", "theme_id (texte ou null) attendu");
         if (id.is_string()) {
           // A configuration without themes gives null here; the next line makes it an empty list,
           // and a text id is then refused as unknown.
           auto themes = moteur.scenario().configuration_active("")["themes"];
           if (!themes.is_array()) themes = json::array();
           const bool connu = std::any_of(themes.begin(), themes.end(),
                                          [&](const json& t) { return t.is_object() && t.value("id", json()) == id; });
           if (!connu) return refus(404, "THEME-INCONNU", "theme inconnu de l'evenement");
         }
         const auto verrou = choix->de_la_seance(moteur);
         choix->theme = {{"theme_id", id}, {"theme_name", corps->value("theme_name", json())}};
         return Reponse::json(200, kFait);
       })},
      {post, v1 + "/session/background", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         const auto id = corps && corps->is_object() ? corps->value("background_id", json()) : json();
         // Null is refused too: this route can replace a background but not withdraw it.
         if (!id.is_string()) return refus(422, "INCRUSTATION-CORPS-ILLISIBLE", "background_id (texte) attendu");
         const auto ids = ids_des_fonds(moteur);
         // The id must be one of those the background selection screens offer; without such a
         // screen each request ends in this 404.
         if (std::find(ids.begin(), ids.end(), id) == ids.end())
           return refus(404, "INCRUSTATION-FOND-INCONNU", "fond inconnu de l'evenement");
         const auto verrou = choix->de_la_seance(moteur);
         // Only the id is kept, not the background's record as is done for the mask.
         choix->fond = id;
         return Reponse::json(200, kFait);
       })},

      // {"questions_a_tirer": {"questions": [...], "par_tirage": 3, "allow_reroll": true}}.
      {post, v1 + "/capture/question-box/draw", false, refusable([](Moteur& moteur, const Commutateurs&, const Requete&) {
         auto reserve = moteur.scenario().donnee("questions_a_tirer");
         if (!reserve.is_object()) reserve = json::object();
         std::vector<json> questions;
         for (const auto& q : reserve.value("questions", json::array()))
           if (q.is_string()) questions.push_back(q);
         // The built-in questions serve only when the key is absent. A list that is present but
         // empty stays empty, which lets a test draw nothing.
         if (!reserve.contains("questions"))
           questions = {"Quel est votre souvenir préféré ?", "Un mot pour les mariés ?"};
         const auto par_tirage = reserve.value("par_tirage", json(questions.size()));
         // Of five questions with "par_tirage" at 3, three are drawn; of two, both. A negative,
         // fractional or text value counts as no limit. The cap matters below, where a larger size
         // would pad the list with nulls.
         const std::size_t n =
             par_tirage.is_number_unsigned() ? std::min(par_tirage.get<std::size_t>(), questions.size()) : questions.size();
         // A fresh generator for each request needs no lock, but the order cannot be predicted by
         // a test.
         std::mt19937 hasard(std::random_device{}());
         std::shuffle(questions.begin(), questions.end(), hasard);
         // Shuffling the whole list and then cutting it gives a draw in which no entry comes
         // twice.
         questions.resize(n);
         return Reponse::json(200, {{"questions", questions}, {"allow_reroll", reserve.value("allow_reroll", json(true))}});
       })},
      {post, v1 + "/capture/question-box/select", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         const auto question = corps && corps->is_object() ? corps->value("question", json()) : json();
         // Any non-empty text is accepted: draws are not remembered, so the question is not
         // compared with those proposed.
         if (!question.is_string() || question.get<std::string>().empty())
           return refus(422, "QUESTION-CORPS-ILLISIBLE", "question (texte) attendue");
         const auto verrou = choix->de_la_seance(moteur);
         choix->question = question;
         return Reponse::json(200, kFait);
       })},

      {post, v1 + "/session/survey", false, refusable([choix](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         // "final" must be present as a boolean, but its value changes nothing here: a page sent
         // after the final one is still accepted.
         if (!corps || !corps->is_object() || !corps->value("answers", json()).is_object() ||
             !corps->value("final", json()).is_boolean())
           return refus(422, "QUESTIONNAIRE-CORPS-ILLISIBLE", "{answers: objet, final: booleen} attendu");
         const auto verrou = choix->de_la_seance(moteur);
         choix->pages_du_questionnaire.push_back(*corps);
         // The count is read under the same lock as the addition: the second page of a session
         // answers 2. A page sent twice counts twice.
         return Reponse::json(200, {{"ok", true}, {"pages_recues", choix->pages_du_questionnaire.size()}});
       })},
      {post, v1 + "/session/survey/skip", false, refusable([](Moteur&, const Commutateurs&, const Requete&) {
         // Skipping records nothing, and the pages already received stay with the session.
         return Reponse::json(200, kFait);
       })},

      {get, v1 + "/simule/images/{nom}", false, image_simulee},
  };
}

}  // namespace pelmorane::moteur_simule
