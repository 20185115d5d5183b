// What the kiosk page's exit lock asks of the engine: the administrator PIN, which the
// engine keeps and checks (the factory PIN in force until a first own PIN is set; a lock
// after a few wrong PINs), and the uploads still pending before quitting.
//
// Control file keys: `pin_essais` (wrong PINs before the lock, default 3), `pin_verrou_s`
// (length of the lock, default 30; a number, or any JSON value for a faulty engine),
// `photos_en_attente` (pending guest sessions, default 0) and `etat_de_synchro` (a whole
// JSON value answered instead of the sync status).
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

constexpr const char* kPinDUsine = "5068";

std::string pin_initial() {
  const char* valeur = std::getenv("FAUX_MOTEUR_PIN");
  return valeur != nullptr && std::regex_match(valeur, std::regex("^[0-9]{4}$")) ? valeur : kPinDUsine;
}

// The PIN as the engine keeps it: one owner, shared by the PIN routes.
class CoffreDuPin {
 public:
  struct Verification {
    bool valide = false;
    std::optional<json> verrou;  // the lock's retry_after_s while locked
  };

  bool par_defaut() {
    std::lock_guard verrou(mutex_);
    return pin_ == kPinDUsine;
  }

  // 403 for a wrong current PIN, 400 for a new one that is not 4 digits, else 200.
  unsigned definir(const std::string& actuel, const std::string& nouveau) {
    static const std::regex forme("^[0-9]{4}$");
    std::lock_guard verrou(mutex_);
    if (actuel != pin_) return 403;
    if (!std::regex_match(nouveau, forme)) return 400;
    pin_ = nouveau;
    echecs_ = 0;
    return 200;
  }

  Verification verifier(const std::string& pin, int essais, const json& duree_du_verrou) {
    std::lock_guard verrou(mutex_);
    const auto maintenant = std::chrono::steady_clock::now();
    if (fin_du_verrou_ && maintenant < *fin_du_verrou_) {
      const auto restant = std::chrono::duration<double>(*fin_du_verrou_ - maintenant).count();
      return {false, duree_du_verrou.is_number() ? json(restant) : duree_du_verrou};
    }
    fin_du_verrou_.reset();
    if (pin == pin_) {
      echecs_ = 0;
      return {true, std::nullopt};
    }
    if (++echecs_ < essais) return {false, std::nullopt};
    echecs_ = 0;
    const double secondes = duree_du_verrou.is_number() ? duree_du_verrou.get<double>() : 30.0;
    fin_du_verrou_ = maintenant + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(secondes));
    return {false, duree_du_verrou};
  }

 private:
  std::mutex mutex_;
  std::string pin_ = pin_initial();
  int echecs_ = 0;
  std::optional<std::chrono::steady_clock::time_point> fin_du_verrou_;
};

std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded() || !lu.is_object()) return std::nullopt;
  return lu;
}

std::string texte(const json& objet, const char* cle) {
  return objet.contains(cle) && objet[cle].is_string() ? objet[cle].get<std::string>() : std::string();
}

}  // namespace

std::vector<Route> routes_du_verrou() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const auto put = http::verb::put;
  const std::string v1 = "/api/v1";
  auto coffre = std::make_shared<CoffreDuPin>();
  return {
      {get, v1 + "/settings/security/pin", false,
       [coffre](Moteur&, const Commutateurs&, const Requete&) {
         return Reponse::json(200, {{"is_default", coffre->par_defaut()}});
       }},
      {put, v1 + "/settings/security/pin", false,
       [coffre](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         if (!corps) return Reponse::json(422, {{"code", "SECURITY-CORPS-ILLISIBLE"}, {"error", "un objet JSON est attendu"}});
         const auto statut = coffre->definir(texte(*corps, "current_pin"), texte(*corps, "new_pin"));
         moteur.journal().noter("pin_defini", {{"statut", statut}});
         if (statut == 403) return Reponse::json(403, {{"code", "SECURITY-PIN-INCORRECT"}, {"error", "PIN actuel incorrect"}});
         if (statut == 400) return Reponse::json(400, {{"code", "SECURITY-PIN-FORMAT"}, {"error", "4 chiffres attendus"}});
         return Reponse::json(200, {{"ok", true}});
       }},
      {post, v1 + "/settings/security/pin/verify", false,
       [coffre](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps);
         const auto controle = moteur.controle_du_moment();
         const auto essais = controle.is_object() && controle.value("pin_essais", json()).is_number_integer()
                                 ? controle["pin_essais"].get<int>()
                                 : 3;
         const auto duree = controle.is_object() && controle.contains("pin_verrou_s") ? controle["pin_verrou_s"] : json(30);
         const auto resultat = coffre->verifier(corps ? texte(*corps, "pin") : std::string(), essais, duree);
         moteur.journal().noter("pin_verifie", {{"valide", resultat.valide}, {"verrouille", resultat.verrou.has_value()}});
         if (resultat.verrou)
           return Reponse::json(429, {{"code", "SECURITY-PIN-LOCKED"},
                                      {"error", "trop d'essais"},
                                      {"details", {{"retry_after_s", *resultat.verrou}}}});
         return Reponse::json(200, {{"valid", resultat.valide}});
       }},
      {post, v1 + "/settings/security/pin/recover", false,
       [](Moteur&, const Commutateurs&, const Requete&) {
         return Reponse::json(200, {{"code", "envoye"},
                                    {"message", "Un e-mail de récupération a été envoyé à l'adresse du compte."},
                                    {"email_sent_to", "o***@exemple.fr"}});
       }},
      {get, v1 + "/sync/status", false,
       [](Moteur& moteur, const Commutateurs&, const Requete&) {
         const auto controle = moteur.controle_du_moment();
         if (controle.is_object() && controle.contains("etat_de_synchro")) return Reponse::json(200, controle["etat_de_synchro"]);
         // The control file's count first; else the upload queue's sessions, when the engine keeps one.
         const auto du_controle = controle.is_object() && controle.contains("photos_en_attente");
         const auto en_attente = du_controle ? controle["photos_en_attente"] : json(moteur.file_d_envoi().compter().sessions);
         return Reponse::json(200, {{"upload_sessions_pending", en_attente}, {"uploads_pending", en_attente}});
       }},
  };
}

}  // namespace pelmorane::moteur_simule
