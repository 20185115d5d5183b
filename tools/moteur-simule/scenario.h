#pragma once
// The event that the simulated engine plays: its screens, themes, languages and look, the
// route table of the guest journey and what the live view shows. A default scenario is
// built in; FAUX_MOTEUR_SCENARIO names a JSON file that replaces it. The scenario is read
// once at start and never changes afterwards, so every thread reads it without a lock.
//
// Texts may be given per language anywhere under "screens", "themes" and "config": an
// object whose keys are all offered language codes ({"fr": "Bienvenue", "en": "Welcome"})
// is answered as the text of the requested language, else of the default language, else
// its first text. Every other key is kept as it is, so that later routes (masks,
// backgrounds, survey, formats, commerce) find their data in the same file.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plateforme/resultat.h"

namespace pelmorane::moteur_simule {

// The guest journey's 23 screen identifiers.
bool est_un_ecran(std::string_view identifiant);

// What the page asks of the route table.
enum class Direction { Suivant, Precedent, Fin, VersLesResultats };
std::optional<Direction> lire_la_direction(std::string_view texte);

// A refused navigation: HTTP status, engine error code and French message.
struct RefusDeNavigation {
  unsigned statut;
  std::string code;
  std::string message;
};

class Scenario {
 public:
  // The built-in demonstration event.
  static Scenario par_defaut();
  // A scenario from its JSON text; the French reason of the first fault otherwise.
  static Resultat<Scenario> lire(std::string_view texte);

  // The event as the event routes answer it: id, name, event_code, status, default_language.
  nlohmann::json evenement() const;
  const std::string& id_de_l_evenement() const { return id_de_l_evenement_; }
  const std::string& code_de_l_evenement() const { return code_de_l_evenement_; }

  // The offered language that serves a request: the code asked (trimmed, any case), else
  // its part before "-" or "_", else the default language.
  std::string langue_servie(std::string_view demandee) const;

  // The answer of GET /api/v1/runtime/active for a requested language (empty: the default).
  // The scenario's "configuration_active" object then replaces top-level keys of that answer
  // as given, untranslated and unchecked (null removes the key): a test's way to send the
  // page a broken answer.
  nlohmann::json configuration_active(std::string_view langue_demandee) const;

  // The answer of GET /api/v1/settings/startup: the built-in start-up settings (no start-up
  // mode, so that the kiosk opens on the guest home screen), with the scenario's
  // "reglages_de_demarrage" keys laid over them as given (null removes the key).
  nlohmann::json reglages_de_demarrage() const;

  // The answer of POST /api/v1/runtime/next-screen: target_screen, skipped_screens, reason.
  std::expected<nlohmann::json, RefusDeNavigation> ecran_suivant(std::string_view ecran, Direction direction) const;

  // What the live view sends besides frames: "recadrage" (sent when a client connects)
  // and "cadre_du_masque" (the crop overlay answered on request), each an object or null.
  const nlohmann::json& recadrage() const { return recadrage_; }
  const nlohmann::json& cadre_du_masque() const { return cadre_du_masque_; }

  // The capture's settings ("prise", an object; empty when absent): "prises_par_mode" (series
  // length by capture mode), "masque" (the answer of GET /session/mask), "assemblage_ms" and
  // "generation_ms" (how long a job runs).
  const nlohmann::json& prise() const { return prise_; }
  // The sale: offer, means, donation and souvenirs, as "commerce" gives them (an object;
  // null when the scenario has none, and the session has nothing to pay).
  const nlohmann::json& commerce() const { return commerce_; }

  // The delivery's settings ("livraison", an object; empty when absent): "capacite" (prints
  // the printer can make, 100 by default), "impression_si_panne" ("masquer" by default, or
  // "imprimer"), "qr_url" (the guest's download address), "galerie" ({"url", "code"}).
  const nlohmann::json& livraison() const { return livraison_; }

  // Route targets that are no screen identifier (kept: an engine may answer anything);
  // told at start so that a typo in a scenario file shows.
  const std::vector<std::string>& cibles_inconnues() const { return cibles_inconnues_; }
  std::size_t nombre_d_ecrans() const { return ecrans_.size(); }

  // A top-level key that the routes of the guest's choices read (masks, questions to draw,
  // the sale state), with its texts in the default language; null when absent.
  nlohmann::json donnee(std::string_view cle) const;

 private:
  nlohmann::json traduire(const nlohmann::json& valeur, const std::string& langue) const;
  bool est_une_traduction(const nlohmann::json& valeur) const;

  std::string id_de_l_evenement_;
  std::string code_de_l_evenement_;
  nlohmann::json evenement_;
  std::string mode_de_la_borne_;
  std::string langue_par_defaut_;
  nlohmann::json langues_;  // available_languages as given
  std::vector<std::string> codes_des_langues_;
  nlohmann::json configuration_;  // the "config" keys besides screens, event_id and language
  nlohmann::json ecrans_;
  nlohmann::json themes_;
  nlohmann::json parcours_;
  nlohmann::json configuration_imposee_;  // "configuration_active": keys laid over the answer
  nlohmann::json reglages_imposes_;  // "reglages_de_demarrage": keys laid over the start-up settings
  nlohmann::json recadrage_;
  nlohmann::json cadre_du_masque_;
  nlohmann::json prise_ = nlohmann::json::object();
  nlohmann::json livraison_ = nlohmann::json::object();
  nlohmann::json commerce_;
  nlohmann::json autres_cles_;  // the keys read by later routes, as given
  std::vector<std::string> cibles_inconnues_;
};

}  // namespace pelmorane::moteur_simule
