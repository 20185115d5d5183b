// The guest's capture as the kiosk page drives it: session start and reset with the capture
// mode, the session's mask, the camera, the shots of a series with pictures drawn for them,
// the video recording, validation, assembly and generation jobs with their status, result
// and progress socket, and the home screen's commerce answer. State lives in the engine's
// `Prise`; faults come from the control file (README).
#include <chrono>
#include <string>

#include "connexion_websocket.h"
#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// Last resort of three: the control file's "assemblage_ms" comes first, then the scenario's, then
// this.
constexpr auto kDureeDAssemblageParDefaut = std::chrono::milliseconds(1500);
constexpr auto kDureeDeGenerationParDefaut = std::chrono::milliseconds(3000);
// A default assembly of 1500 ms spans about 15 of these periods. A step shorter than one period
// can go by without being announced.
constexpr auto kPasDeLaProgression = std::chrono::milliseconds(100);
// Close codes from 4000 to 4999 are left to applications by the WebSocket standard, so the page
// can tell this end from the normal 1000.
constexpr std::uint16_t kCodeTravailInconnu = 4404;

std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

// A key of the control file as read now; null when absent.
json controle(const Moteur& moteur, const char* cle) {
  // Each call asks the engine for the control again, so a test can change a fault between two
  // requests. A control that is not an object reads as null for every key, which leaves the normal
  // behaviour in place.
  const auto lu = moteur.controle_du_moment();
  if (!lu.is_object()) return nullptr;
  return lu.value(cle, json());
}

// The comparison is with the JSON value true: the number 1 or the text "true" does not switch a
// fault on.
bool controle_vrai(const Moteur& moteur, const char* cle) { return controle(moteur, cle) == true; }

// Nullopt stands for absent, not a number or negative, and lets the caller fall back. Zero is a
// real duration and is kept; a fraction is cut, so 1500.7 gives 1500 ms.
std::optional<std::chrono::milliseconds> duree_du_controle(const Moteur& moteur, const char* cle) {
  const auto valeur = controle(moteur, cle);
  if (!valeur.is_number() || valeur < 0) return std::nullopt;
  return std::chrono::milliseconds(valeur.get<long>());
}

// Same reading rules as for the control file, but the fallback is applied here, so the caller gets
// a duration in every case.
std::chrono::milliseconds duree_du_scenario(const Moteur& moteur, const char* cle, std::chrono::milliseconds defaut) {
  const auto valeur = moteur.scenario().prise().value(cle, json());
  return valeur.is_number() && valeur >= 0 ? std::chrono::milliseconds(valeur.get<long>()) : defaut;
}

// The message goes out under both "error" and "detail", so a reader of either key finds it.
Reponse refus(const RefusDeLaPrise& r) {
  return Reponse::json(r.statut, {{"code", r.code}, {"error", r.message}, {"detail", r.message}});
}

// Turns a result of the engine's capture state into an answer: its value with 200, or its refusal
// with the status the refusal carries.
Reponse selon(const std::expected<json, RefusDeLaPrise>& resultat) {
  return resultat ? Reponse::json(200, *resultat) : refus(resultat.error());
}

// The result is a reference, so the fallback has to be static: a local empty object would be gone
// by the time the caller read it.
const json& prises_par_mode(const Moteur& moteur) {
  static const json aucune = json::object();
  const auto& prise = moteur.scenario().prise();
  const auto trouve = prise.find("prises_par_mode");
  return trouve != prise.end() ? *trouve : aucune;
}

Reponse debut_de_seance(Moteur& moteur, const Commutateurs&, const Requete&) {
  // Tested before the session is started, so a simulated full disk leaves the capture state as it
  // was.
  if (controle_vrai(moteur, "session_disque_plein"))
    return Reponse::json(409, {{"code", "SESSION-DISK-FULL"}, {"error", "espace disque insuffisant (simule)"}});
  return Reponse::json(200, moteur.prise().demarrer_la_seance(controle_vrai(moteur, "session_environnement_change")));
}

// Only the engine's capture state is reset here. The choices held in routes_des_choix.cpp are
// dropped later, when one of their routes sees that the session has changed.
Reponse remise_a_zero(Moteur& moteur, const Commutateurs&, const Requete&) {
  moteur.prise().remettre_a_zero();
  return Reponse::json(200, {{"ok", true}});
}

Reponse mode_de_capture(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  // An unreadable body, a body that is not an object and a missing key all become null here, so
  // one test below refuses the three.
  const auto mode = corps && corps->is_object() ? corps->value("capture_mode", json()) : json();
  // The type is tested first because get() throws on a value that is not text. Beyond being
  // non-empty, the mode is not compared with any list here.
  if (!mode.is_string() || mode.get<std::string>().empty())
    return Reponse::json(422, {{"code", "SESSION-MODE-ILLISIBLE"}, {"error", "capture_mode (texte) attendu"}});
  moteur.prise().choisir_le_mode(mode.get<std::string>());
  return Reponse::json(200, {{"ok", true}, {"capture_mode", mode}});
}

// The scenario's mask is sent as it stands. Without one, both keys are still present with null, so
// the page reads the same shape.
Reponse masque_de_la_seance(Moteur& moteur, const Commutateurs&, const Requete&) {
  const auto masque = moteur.scenario().prise().value("masque", json());
  if (masque.is_object()) return Reponse::json(200, masque);
  return Reponse::json(200, {{"mask_id", nullptr}, {"mask_info", nullptr}});
}

Reponse etat_de_la_camera(Moteur& moteur, const Commutateurs&, const Requete&) {
  // The forced object replaces the whole answer and is not merged with the default below: a test
  // that gives only "state" sends only "state".
  if (const auto force = controle(moteur, "camera_statut"); force.is_object()) return Reponse::json(200, force);
  return Reponse::json(200, {{"state", "connected"},
                             {"error_code", nullptr},
                             {"can_capture", true},
                             {"is_connected", true},
                             {"camera_type", "image"}});
}

Reponse accueil_du_commerce(Moteur& moteur, const Commutateurs&, const Requete&) {
  // As for the camera, a forced answer is sent whole, so the test has to supply each field the
  // page reads.
  if (const auto force = controle(moteur, "accueil_commerce"); force.is_object()) return Reponse::json(200, force);
  return Reponse::json(200, {{"paiement_indisponible", false}, {"titre", nullptr}, {"sous_titre", nullptr}});
}

Reponse sequence(Moteur& moteur, const Commutateurs&, const Requete&) {
  return Reponse::json(200, moteur.prise().commencer_une_sequence(prises_par_mode(moteur)));
}

Reponse photo(Moteur& moteur, const Commutateurs&, const Requete&) {
  // Whether this shot fails is settled from the state before it is taken, then handed to the shot
  // itself. An absent key is passed on as null.
  const auto rate = moteur.prise().prise_ratee(controle(moteur, "prises_ratees"));
  return selon(moteur.prise().prendre_une_photo(prises_par_mode(moteur), rate));
}

Reponse reprise_de_la_derniere(Moteur& moteur, const Commutateurs&, const Requete&) {
  // The refusal comes before the series is touched, so the last shot is still there afterwards.
  if (controle_vrai(moteur, "reprise_refusee"))
    return Reponse::json(409, {{"code", "CAPTURE-REPRISE-REFUSEE"}, {"error", "reprise refusee (simule)"}});
  return selon(moteur.prise().reprendre_la_derniere());
}

Reponse reprise(Moteur& moteur, const Commutateurs&, const Requete&) {
  moteur.prise().tout_reprendre();
  return Reponse::json(200, {{"ok", true}});
}

// A validated series is a guest session the engine will send to the cloud.
Reponse validation(Moteur& moteur, const Commutateurs&, const Requete&) {
  auto validee = moteur.prise().valider();
  // Photos are loaded only when the validation succeeded and the sending queue is active; a
  // refused series must not reach the queue.
  if (validee && moteur.file_d_envoi().active()) {
    std::vector<std::pair<std::string, std::string>> photos;
    // A shot whose picture is not found is left out, so the queue may receive fewer photos than
    // the series lists.
    for (const auto& fichier : moteur.prise().prises_de_la_serie())
      if (auto octets = moteur.prise().image(fichier)) photos.emplace_back(fichier, std::move(*octets));
    moteur.file_d_envoi().ajouter(moteur.prise().seance(), moteur.prise().mode(), photos);
  }
  // The guest's answer is the validation's own result; queueing has no effect on it.
  return selon(validee);
}

Reponse preparation(bool prete) {
  return Reponse::json(200, {{"ok", true}, {"prepared", prete}});
}

Reponse debut_de_video(Moteur& moteur, const Commutateurs&, const Requete&) {
  // Without the key the recording gets nullopt, which differs from 0: zero is passed on as a delay
  // of its own.
  return selon(moteur.prise().commencer_la_video(duree_du_controle(moteur, "video_camera_perdue_apres_ms")));
}

Reponse fin_de_video(Moteur& moteur, const Commutateurs&, const Requete&) {
  return selon(moteur.prise().arreter_la_video());
}

// The control value is itself the code the job should fail with, so true or an empty text asks for
// no failure. The default key is the assembly's; the generation passes its own.
std::optional<std::string> echec_demande(const Moteur& moteur, const char* cle = "assemblage_en_echec") {
  const auto code = controle(moteur, cle);
  if (code.is_string() && !code.get<std::string>().empty()) return code.get<std::string>();
  return std::nullopt;
}

Reponse assemblage(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  auto mode = corps && corps->is_object() ? corps->value("mode", json()) : json();
  // An unreadable body is not refused here: the mode falls back to the one chosen for the session,
  // so the page may post nothing at all.
  if (!mode.is_string()) mode = moteur.prise().mode();
  // With 200 in the control file and 4000 in the scenario, the job lasts 200 ms; without the
  // control key it lasts 4000.
  const auto duree = duree_du_controle(moteur, "assemblage_ms")
                         .value_or(duree_du_scenario(moteur, "assemblage_ms", kDureeDAssemblageParDefaut));
  // The faults are read at launch and given to the job, so they must be in the control file before
  // this request.
  const auto id = moteur.prise().lancer_un_travail("assemblage", mode.get<std::string>(), duree,
                                                   controle_vrai(moteur, "assemblage_sans_fin"), echec_demande(moteur));
  // The estimate is in seconds: 1500 ms gives 1.5. It comes from the planned duration even when
  // the job is set to fail or never to end.
  return Reponse::json(200, {{"job_id", id}, {"attente_estimee_s", static_cast<double>(duree.count()) / 1000.0}});
}

Reponse generation(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto duree = duree_du_controle(moteur, "generation_ms")
                         .value_or(duree_du_scenario(moteur, "generation_ms", kDureeDeGenerationParDefaut));
  // A photo and its video: the job stops after the photo until the guest answers.
  const auto corps = lire_le_json(requete.corps);
  // Only this exact value asks for the video as well; another value, a missing key or an
  // unreadable body leaves it false.
  const bool avec_video = corps && corps->is_object() && corps->value("generation_type", json()) == "photo_and_video";
  const auto id = moteur.prise().lancer_un_travail("generation", moteur.prise().mode(), duree,
                                                   controle_vrai(moteur, "generation_sans_fin"),
                                                   echec_demande(moteur, "generation_en_echec"), std::nullopt, avec_video);
  // State and percentage are the fixed values of a job just launched; the real ones come from the
  // status route or the socket.
  return Reponse::json(200, {{"job_id", id}, {"state", "queued"}, {"percent", 0}});
}

// The engine code a failed job's message carries in square brackets ("[GENERATION-004] ...").
json code_du_message(const std::string& message) {
  // In "[GENERATION-004] x" the closing bracket is at index 15, so 14 characters are taken from
  // index 1: "GENERATION-004".
  const auto debut = message.find('[');
  const auto fin = message.find(']', debut);
  // The bracket has to open the message: one found further on is part of the text, and the answer
  // is then null.
  if (debut != 0 || fin == std::string::npos) return nullptr;
  return message.substr(1, fin - 1);
}

Reponse travail_inconnu(const std::string& id) {
  return Reponse::json(404, {{"code", "GENERATION-INCONNUE"}, {"error", "travail inconnu : " + id}});
}

Reponse etat_du_travail(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  // The key is the name in braces in the route's pattern; renaming it in the table without
  // changing it here makes at() throw.
  const auto& id = requete.parametres.at("job");
  // The state is read once, so that step, percentage and flags in the answer describe the same
  // moment.
  const auto etat = moteur.prise().etat_du_travail(id);
  if (!etat.connu) return travail_inconnu(id);
  json corps = {{"job_id", id},
                {"state", etat.etat},
                {"current_step", etat.etape.empty() ? json() : json(etat.etape)},
                {"percent", etat.pourcentage},
                {"photo_ready", etat.photo_prete},
                {"video_ready", etat.video_prete}};
  // The error keys exist only for a job with a message. The same text goes out under two names,
  // and the code is cut from it.
  if (!etat.message_d_erreur.empty()) {
    corps["error"] = etat.message_d_erreur;
    corps["error_message"] = etat.message_d_erreur;
    corps["error_code"] = code_du_message(etat.message_d_erreur);
  }
  return Reponse::json(200, corps);
}

Reponse resultat_du_travail(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto& id = requete.parametres.at("job");
  const auto resultat = moteur.prise().resultat_du_travail(id);
  if (!resultat) return travail_inconnu(id);
  return Reponse::json(200, *resultat);
}

Reponse annulation(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto& id = requete.parametres.at("job");
  // A false result means there was no such job to cancel, hence the 404.
  if (!moteur.prise().annuler_le_travail(id)) return travail_inconnu(id);
  return Reponse::json(200, {{"ok", true}});
}

Reponse confirmation_de_la_video(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps);
  const auto confirmer = corps && corps->is_object() ? corps->value("confirm", json()) : json();
  // False is an answer too, so a missing or mistyped value cannot be taken as a no and is refused.
  if (!confirmer.is_boolean())
    return Reponse::json(422, {{"code", "GENERATION-CONFIRMATION-ILLISIBLE"}, {"error", "confirm (booleen) attendu"}});
  return selon(moteur.prise().confirmer_la_video(requete.parametres.at("job"), confirmer.get<bool>()));
}

Reponse image(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto& fichier = requete.parametres.at("fichier");
  Reponse reponse;
  // Films and pictures share one path, so the film is looked up first and the content type follows
  // from which lookup succeeded.
  if (const auto film = moteur.prise().film(fichier)) {
    reponse.corps = *film;
    reponse.type_de_contenu = "video/webm";
    return reponse;
  }
  const auto octets = moteur.prise().image(fichier);
  if (!octets) return Reponse::json(404, {{"detail", "Not Found"}});
  reponse.corps = *octets;
  reponse.type_de_contenu = "image/jpeg";
  return reponse;
}

// The progress of one job: "connected" with its state, each new step as "progress", a
// generation that stops for the guest's answer as "confirmation_needed" (once, to the
// client that saw it run up to there), then "complete" or "error", and the engine closes. A
// job that never ends keeps the socket open on its first step; one waiting for the answer
// keeps it open too.
class ProgressionDuTravail final : public ServiceWebSocket {
 public:
  // The engine and the connection are held by reference and must outlive this object; the id is
  // its own copy.
  ProgressionDuTravail(Moteur& moteur, ConnexionWebSocket& connexion, std::string id)
      : moteur_(moteur), connexion_(connexion), id_(std::move(id)) {}

  void ouverte(const json&) override {
    const auto etat = moteur_.prise().etat_du_travail(id_);
    // Nothing is sent for an unknown job: the first pas() finds it unknown again, sends the error
    // and closes with 4404.
    if (!etat.connu) return;
    // Recording the state now is what keeps a client that connects during the wait from getting
    // "confirmation_needed": pas() then sees no change.
    etat_ = etat.etat;
    connexion_.envoyer({{"type", "connected"}, {"job_id", id_}, {"state", etat.etat}, {"percent", etat.pourcentage}});
  }
  // Messages from the page are ignored; the guest's answer comes through the confirm-video route.
  void recu(const std::string&, bool) override {}

  // One look at the job. The order counts: a new step is announced before the end, so the last
  // "progress" still precedes "complete" or "error".
  void pas(const Commutateurs&, const json&, PanneWebSocket) override {
    // Once the end has been sent, a further call must not send it again.
    if (fini_) return;
    const auto etat = moteur_.prise().etat_du_travail(id_);
    // This also ends the socket of a job that was known at opening and is no longer.
    if (!etat.connu) return finir({{"type", "error"}, {"message", "[GENERATION-INCONNUE] travail inconnu : " + id_}},
                                  kCodeTravailInconnu);
    const bool en_attente = etat.etat == "waiting_confirmation";
    // Only a change of step is sent; the percentage moving within a step is not. While waiting,
    // etape_ is left alone, because the step goes out with the confirmation message instead.
    if (!etat.etape.empty() && etat.etape != etape_ && !en_attente) {
      etape_ = etat.etape;
      connexion_.envoyer({{"type", "progress"},
                          {"job_id", id_},
                          {"state", etat.etat},
                          {"step", etape_},
                          {"percent", etat.pourcentage}});
    }
    // From "queued" to "waiting_confirmation" the message is sent; at the next look both states
    // are equal and nothing goes out.
    if (en_attente && !etat_.empty() && etat_ != etat.etat)
      connexion_.envoyer({{"type", "confirmation_needed"},
                          {"job_id", id_},
                          {"state", etat.etat},
                          {"step", etat.etape},
                          {"percent", etat.pourcentage}});
    // Must stay below the test above, which needs the previous state.
    etat_ = etat.etat;
    if (etat.etat == "complete") {
      json message = {{"type", "complete"}, {"job_id", id_}};
      // The result is attached only if there is one, so the page must cope with a "complete"
      // without it.
      if (const auto resultat = moteur_.prise().resultat_du_travail(id_)) message["result"] = *resultat;
      return finir(message, 1000);
    }
    if (etat.etat == "failed")
      return finir({{"type", "error"},
                    {"job_id", id_},
                    {"message", etat.message_d_erreur},
                    {"error_code", code_du_message(etat.message_d_erreur)}},
                   1000);
    if (etat.etat == "cancelled")
      return finir({{"type", "error"}, {"job_id", id_}, {"message", "[GENERATION-ANNULEE] travail annule"}}, 1000);
  }

  std::chrono::nanoseconds periode() const override { return kPasDeLaProgression; }

 private:
  // The flag is raised first so that pas() stays silent from now on, and the message precedes the
  // close, after which nothing more could be sent.
  void finir(const json& message, std::uint16_t code) {
    fini_ = true;
    connexion_.envoyer(message);
    connexion_.fermer(code, "fin du travail");
  }

  Moteur& moteur_;
  ConnexionWebSocket& connexion_;
  const std::string id_;
  // The last step announced as "progress", compared at each look so that a step is not repeated.
  std::string etape_;
  std::string etat_;  // as last seen; empty before the first look
  bool fini_ = false;
};

}  // namespace

std::vector<Route> routes_de_la_prise() {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const std::string v1 = "/api/v1";
  // Builds the prepare and unprepare handlers from one body. The flag is captured by value because
  // the handler outlives this call.
  const auto prete = [](bool p) {
    return [p](Moteur& moteur, const Commutateurs&, const Requete&) {
      moteur.prise().preparer_la_video(p);
      return preparation(p);
    };
  };
  // The names in braces are the keys the handlers read with parametres.at(): "fichier" for
  // pictures and films, "job" for the generation routes.
  return {
      {post, v1 + "/session/start", false, debut_de_seance},
      {post, v1 + "/session/reset", false, remise_a_zero},
      {post, v1 + "/session/capture-mode", false, mode_de_capture},
      {get, v1 + "/session/mask", false, masque_de_la_seance},
      {get, v1 + "/session/photos/output/{fichier}", false, image},

      {get, v1 + "/camera/status", false, etat_de_la_camera},
      {post, v1 + "/camera/start", false, [](Moteur&, const Commutateurs&, const Requete&) {
         // The capture state is not touched: the status route answers "connected" whether or not
         // this was called.
         return Reponse::json(200, {{"ok", true}});
       }},

      {post, v1 + "/capture/sequence/start", false, sequence},
      {post, v1 + "/capture/photo", false, photo},
      {post, v1 + "/capture/sequence/retake-last", false, reprise_de_la_derniere},
      {post, v1 + "/capture/retake", false, reprise},
      {post, v1 + "/capture/validate", false, validation},
      {post, v1 + "/capture/video/prepare", false, prete(true)},
      {post, v1 + "/capture/video/unprepare", false, prete(false)},
      {post, v1 + "/capture/video/start", false, debut_de_video},
      {post, v1 + "/capture/video/stop", false, fin_de_video},
      {post, v1 + "/capture/assemble", false, assemblage},

      {post, v1 + "/generation/start", false, generation},
      {get, v1 + "/generation/{job}/status", false, etat_du_travail},
      {get, v1 + "/generation/{job}/result", false, resultat_du_travail},
      {post, v1 + "/generation/{job}/cancel", false, annulation},
      {post, v1 + "/generation/{job}/confirm-video", false, confirmation_de_la_video},

      {get, v1 + "/commerce/accueil", false, accueil_du_commerce},
  };
}

std::vector<PointWebSocket> websockets_de_la_prise() {
  return {{"/ws/generation/{job}", [](Moteur& moteur, ConnexionWebSocket& connexion) {
             // The job's id is the path's last segment.
             const auto& chemin = connexion.chemin();
             // For "/ws/generation/abc" the last slash is at index 14 and the id is "abc". The
             // service lives on this stack frame, so executer() must be done with it when it
             // returns.
             ProgressionDuTravail progression(moteur, connexion, chemin.substr(chemin.rfind('/') + 1));
             connexion.executer(progression);
           }}};
}

}  // namespace pelmorane::moteur_simule
