// The guest's delivery: the format of the AI creation, the session's QR codes, the gallery
// consent, the discarded answer of the question box, and the printer with its counter.
//
// Control file keys: "imprimante" ("prete", "non_prete": refuses prints with
// DELIVERY-PRINTER-NOT-READY, "echec": answers success false) and "pannes" (the printer's
// fault list, sent with each print and in the counter).
#include <string>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

const json kFait = {{"ok", true}};

// Malformed text gives a discarded value, which is not an object either, so any unusable body
// becomes an empty one and each route then applies its own checks for missing fields.
json corps_objet(const Requete& requete) {
  auto corps = json::parse(requete.corps, nullptr, false);
  return corps.is_object() ? corps : json::object();
}

// Built afresh for each request, so that a test can break or repair the printer between two
// prints. Without a usable control file the default state is returned.
EtatDeLImprimante imprimante_du_moment(const Moteur& moteur) {
  EtatDeLImprimante etat;
  const auto controle = moteur.controle_du_moment();
  if (!controle.is_object()) return etat;
  const auto mode = controle.value("imprimante", std::string("prete"));
  // The two flags are separate: "echec" leaves the printer ready but marks the print as failing,
  // while "non_prete" only makes it not ready. An unknown word counts as ready.
  etat.prete = mode != "non_prete";
  etat.en_echec = mode == "echec";
  if (const auto pannes = controle.find("pannes"); pannes != controle.end() && pannes->is_array())
    for (const auto& panne : *pannes)
      if (panne.is_string()) etat.pannes.push_back(panne.get<std::string>());
  return etat;
}

Reponse format(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = corps_objet(requete);
  const auto choisi = corps.find("format");
  // An empty text is refused like a missing one, before anything is stored or journaled.
  if (choisi == corps.end() || !choisi->is_string() || choisi->get<std::string>().empty())
    return Reponse::json(422, {{"code", "SESSION-FORMAT"}, {"error", "format (texte) attendu"}});
  moteur.livraison().choisir_le_format(choisi->get<std::string>());
  moteur.journal().noter("format", {{"format", *choisi}});
  return Reponse::json(200, kFait);
}

Reponse qr(Moteur& moteur, const Commutateurs&, const Requete&) {
  const auto& reglages = moteur.scenario().livraison();
  // The defaults are JSON values rather than texts, so whatever the scenario holds, null included,
  // is passed on unchanged. Without a gallery the page gets null.
  return Reponse::json(200, {{"qr_url", reglages.value("qr_url", json("http://localhost:17420/galerie/demo"))},
                             {"gallery_qr", reglages.value("galerie", json())}});
}

Reponse consentement(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = corps_objet(requete);
  const auto valeur = corps.find("consent");
  // Only a true JSON boolean counts as an answer from the guest: 1 or "true" is refused, and no
  // consent is recorded.
  if (valeur == corps.end() || !valeur->is_boolean())
    return Reponse::json(422, {{"code", "SESSION-CONSENTEMENT"}, {"error", "consent (booleen) attendu"}});
  moteur.livraison().noter_le_consentement(valeur->get<bool>());
  moteur.journal().noter("consentement_galerie", {{"consent", *valeur}, {"label", corps.value("label", json())}});
  return Reponse::json(200, kFait);
}

Reponse suppression_de_la_video(Moteur& moteur, const Commutateurs&, const Requete&) {
  moteur.journal().noter("video_supprimee");
  return Reponse::json(200, kFait);
}

Reponse impression(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = corps_objet(requete);
  // Read as raw JSON so that a wrong type reaches the check below instead of throwing. No field
  // means one copy; "2" or 1.5 gets the 422.
  const auto copies = corps.value("copies", json(1));
  if (!copies.is_number_integer())
    return Reponse::json(422, {{"code", "DELIVERY-COPIES"}, {"error", "copies (entier) attendu"}});
  const auto imprime = moteur.livraison().imprimer(copies.get<int>(), imprimante_du_moment(moteur));
  // Journaled before the outcome is sorted, so refused prints leave a trace too. "acceptee" is
  // false both for a refusal and for an answer whose success is false.
  moteur.journal().noter("impression", {{"copies", copies},
                                        {"image_type", corps.value("image_type", json())},
                                        {"demande_id", corps.value("demande_id", json())},
                                        {"acceptee", imprime.has_value() && imprime->value("success", false)}});
  if (!imprime) {
    json refus = {{"code", imprime.error().code}, {"error", imprime.error().message}};
    // Added only when there are some, so the key is absent rather than null.
    if (!imprime.error().details.is_null()) refus["details"] = imprime.error().details;
    return Reponse::json(imprime.error().statut, refus);
  }
  return Reponse::json(200, *imprime);
}

Reponse compteur(Moteur& moteur, const Commutateurs&, const Requete&) {
  // Uses the same reading of the control file as a print, so the counter and the prints report the
  // same faults.
  return Reponse::json(200, moteur.livraison().compteur(imprimante_du_moment(moteur)));
}

}  // namespace

// These handlers keep no state of their own: what must last between requests goes through
// moteur.livraison().
std::vector<Route> routes_de_la_livraison() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const std::string v1 = "/api/v1";
  return {
      {post, v1 + "/session/format", false, format},
      {get, v1 + "/session/qr", false, qr},
      {post, v1 + "/session/gallery-consent", false, consentement},
      {post, v1 + "/capture/video/discard", false, suppression_de_la_video},
      {post, v1 + "/delivery/print", false, impression},
      {get, v1 + "/delivery/print/counter", false, compteur},
  };
}

}  // namespace pelmorane::moteur_simule
