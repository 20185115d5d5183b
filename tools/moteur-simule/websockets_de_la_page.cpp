// The kiosk page's two WebSockets. The live view streams a moving test picture as binary
// JPEG frames at the configured rate and size to one client at a time (another one is
// closed with code 4000), honours the page's pause and resume, reports the camera status
// and answers the crop overlay request. The events socket sends the engine events that the
// client subscribed to; tests raise them through the control file.
#include <set>

#include "connexion_websocket.h"
#include "etat_du_moteur.h"
#include "mire.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

using nlohmann::json;

namespace {

constexpr int kQualiteJpeg = 80;
constexpr std::uint16_t kCodeApercuDejaPris = 4000;
constexpr auto kPeriodeDesEvenements = std::chrono::milliseconds(50);

// The command of a client's text message: {"type": "command", "command": ...}.
std::optional<json> commande(const std::string& message, bool binaire) {
  if (binaire) return std::nullopt;
  auto lu = json::parse(message, nullptr, false);
  if (!lu.is_object() || lu.value("type", json()) != "command" || !lu.value("command", json()).is_string())
    return std::nullopt;
  return lu;
}

class ApercuEnDirect final : public ServiceWebSocket {
 public:
  ApercuEnDirect(Moteur& moteur, ConnexionWebSocket& connexion, std::unique_ptr<EncodeurJpeg> encodeur)
      : moteur_(moteur),
        connexion_(connexion),
        encodeur_(std::move(encodeur)),
        mire_(moteur.configuration().largeur_de_l_apercu, moteur.configuration().hauteur_de_l_apercu),
        periode_(std::chrono::nanoseconds(std::chrono::seconds(1)) / moteur.configuration().images_par_seconde) {}

  // The status is told by the first tick, which follows at once.
  void ouverte(const json&) override {
    if (const auto& recadrage = moteur_.scenario().recadrage(); recadrage.is_object()) {
      json message = recadrage;
      message["type"] = "recadrage";
      connexion_.envoyer(message);
    }
  }

  void recu(const std::string& message, bool binaire) override {
    const auto lue = commande(message, binaire);
    if (!lue) return;
    const auto nom = (*lue)["command"].get<std::string>();
    if (nom == "pause" || nom == "resume") {
      const bool pause = nom == "pause";
      if (pause == en_pause_) return;
      en_pause_ = pause;
      if (statut_dit_ && !statut_force_) envoyer_le_statut();
    } else if (nom == "request_crop_overlay") {
      envoyer_le_cadre(*lue);
    }
  }

  void pas(const Commutateurs& c, const json&, PanneWebSocket panne) override {
    // A camera lost during a recording (the capture's fault switch) reconnects until the
    // next sequence.
    auto force = c.statut_de_l_apercu;
    if (!force && moteur_.prise().camera_perdue()) force = json{{"status", "reconnecting"}};
    if (force != statut_force_ || !statut_dit_) {
      statut_force_ = force;
      statut_dit_ = true;
      envoyer_le_statut();
    }
    const bool diffuse = !en_pause_ && (!statut_force_ || (*statut_force_)["status"] == "streaming");
    if (!diffuse) return;
    // The previous frame is still on its way: this one is dropped rather than queued.
    if (!connexion_.libre()) return void(++images_sautees_);
    mire_.dessiner(numero_++);
    const auto jpeg = encodeur_->encoder(mire_);
    if (!jpeg) {
      connexion_.noter("apercu_encodage_impossible", {{"erreur", jpeg.error()}});
      return connexion_.fermer(1011, "encodage JPEG impossible");
    }
    const auto envoye = panne == PanneWebSocket::JpegCorrompu ? jpeg_tronque(*jpeg) : *jpeg;
    if (images_ == 0)
      connexion_.noter("apercu_premiere_image", {{"largeur", mire_.largeur()},
                                                 {"hauteur", mire_.hauteur()},
                                                 {"octets", envoye.size()},
                                                 {"images_par_seconde", moteur_.configuration().images_par_seconde}});
    connexion_.envoyer_binaire(envoye);
    if (moteur_.configuration().journal_des_images)
      connexion_.noter("apercu_image", {{"numero", numero_ - 1}, {"octets", envoye.size()}});
    ++images_;
    if (panne == PanneWebSocket::JpegCorrompu) ++images_corrompues_;
  }

  std::chrono::nanoseconds periode() const override { return periode_; }

  json bilan() const override {
    return {{"images", images_}, {"images_sautees", images_sautees_}, {"images_corrompues", images_corrompues_}};
  }

 private:
  void envoyer_le_statut() {
    json message = {{"type", "status"}};
    if (statut_force_) {
      message["status"] = (*statut_force_)["status"];
      message["mode"] = statut_force_->value("mode", json("auto"));
      if (const auto code = statut_force_->find("code"); code != statut_force_->end() && !code->is_null())
        message["code"] = *code;
    } else {
      message["status"] = en_pause_ ? "connected" : "streaming";
      message["mode"] = "auto";
    }
    connexion_.envoyer(message);
  }

  // The crop of the selected mask in the preview's coordinates, or "disabled" when the
  // scenario gives none.
  void envoyer_le_cadre(const json& demande) {
    const auto& cadre = moteur_.scenario().cadre_du_masque();
    if (!cadre.is_object()) return connexion_.envoyer({{"type", "crop_overlay"}, {"enabled", false}});
    const auto cote = [&](const char* cle, int defaut) {
      const auto valeur = demande.find(cle);
      return valeur != demande.end() && valeur->is_number() ? *valeur : json(defaut);
    };
    connexion_.envoyer({{"type", "crop_overlay"},
                        {"enabled", true},
                        {"crop", cadre.value("crop", json::object())},
                        {"preview", {{"width", cote("preview_width", mire_.largeur())},
                                     {"height", cote("preview_height", mire_.hauteur())}}},
                        {"aspect_ratio", cadre.value("aspect_ratio", json(1))},
                        {"mask_id", cadre.value("mask_id", json())}});
  }

  Moteur& moteur_;
  ConnexionWebSocket& connexion_;
  std::unique_ptr<EncodeurJpeg> encodeur_;
  Mire mire_;
  const std::chrono::nanoseconds periode_;
  bool en_pause_ = false;
  std::optional<json> statut_force_;
  bool statut_dit_ = false;
  std::uint64_t numero_ = 0;
  std::uint64_t images_ = 0;
  std::uint64_t images_sautees_ = 0;
  std::uint64_t images_corrompues_ = 0;
};

// A second client of the live view: closed with 4000 as soon as it is open.
class ApercuRefuse final : public ServiceWebSocket {
 public:
  explicit ApercuRefuse(ConnexionWebSocket& connexion) : connexion_(connexion) {}
  void ouverte(const json&) override {
    connexion_.fermer(kCodeApercuDejaPris, "LiveView deja utilise par un autre client");
  }
  void recu(const std::string&, bool) override {}
  void pas(const Commutateurs&, const json&, PanneWebSocket) override {}
  std::chrono::nanoseconds periode() const override { return std::chrono::milliseconds(100); }

 private:
  ConnexionWebSocket& connexion_;
};

void servir_l_apercu(Moteur& moteur, ConnexionWebSocket& connexion) {
  if (!moteur.prendre_l_apercu()) {
    ApercuRefuse refus(connexion);
    return connexion.executer(refus);
  }
  // Given back however the connection ends.
  struct Rendu {
    Moteur& moteur;
    ~Rendu() { moteur.rendre_l_apercu(); }
  } rendu{moteur};
  const auto& config = moteur.configuration();
  auto encodeur = EncodeurJpeg::creer(config.largeur_de_l_apercu, config.hauteur_de_l_apercu, kQualiteJpeg);
  if (!encodeur) {
    moteur.console().dire_en_erreur("[moteur-simule] " + encodeur.error());
    ApercuRefuse refus(connexion);
    return connexion.executer(refus);
  }
  ApercuEnDirect apercu(moteur, connexion, std::move(*encodeur));
  connexion.executer(apercu);
}

// Events of the control file: {"evenements": [{"id": ..., "event": ..., "data": {...}}]}
// (or one such object). Each id is sent once per connection, to the connections open when
// it appeared.
std::vector<json> evenements_du_controle(const json& controle) {
  std::vector<json> evenements;
  if (!controle.is_object()) return evenements;
  const auto liste = controle.find("evenements");
  if (liste == controle.end()) return evenements;
  const auto ajouter = [&](const json& e) {
    if (e.is_object() && (e.value("id", json()).is_string() || e.value("id", json()).is_number()) &&
        e.value("event", json()).is_string())
      evenements.push_back(e);
  };
  if (liste->is_array()) {
    for (const auto& e : *liste) ajouter(e);
  } else {
    ajouter(*liste);
  }
  return evenements;
}

std::string identifiant(const json& evenement) {
  const auto& id = evenement["id"];
  return id.is_string() ? id.get<std::string>() : id.dump();
}

class EvenementsDuMoteur final : public ServiceWebSocket {
 public:
  explicit EvenementsDuMoteur(ConnexionWebSocket& connexion) : connexion_(connexion) {}

  void ouverte(const json& controle) override {
    // What the control file held before this client came is not replayed to it.
    for (const auto& e : evenements_du_controle(controle)) deja_vus_.insert(identifiant(e));
  }

  void recu(const std::string& message, bool binaire) override {
    const auto lue = commande(message, binaire);
    if (!lue) return;
    const auto nom = (*lue)["command"].get<std::string>();
    if (nom != "subscribe" && nom != "unsubscribe") return;
    const auto noms = lue->value("events", json::array());
    if (!noms.is_array()) return;
    for (const auto& e : noms) {
      if (!e.is_string()) continue;
      if (nom == "subscribe") abonnements_.insert(e.get<std::string>());
      else abonnements_.erase(e.get<std::string>());
    }
    connexion_.noter("ws_abonnement", {{"events", abonnements_}});
    connexion_.envoyer({{"type", "subscribed"}, {"events", abonnements_}});
  }

  void pas(const Commutateurs&, const json& controle, PanneWebSocket) override {
    for (const auto& e : evenements_du_controle(controle)) {
      if (!deja_vus_.insert(identifiant(e)).second) continue;
      const auto nom = e["event"].get<std::string>();
      const bool abonne = abonnements_.contains(nom);
      connexion_.noter("ws_evenement", {{"id", e["id"]}, {"event", nom}, {"envoye", abonne}});
      if (!abonne) continue;
      const auto data = e.value("data", json::object());
      connexion_.envoyer({{"type", "event"}, {"event", nom}, {"data", data.is_object() ? data : json::object()}});
    }
  }

  std::chrono::nanoseconds periode() const override { return kPeriodeDesEvenements; }

  json bilan() const override { return {{"abonnements", abonnements_}}; }

 private:
  ConnexionWebSocket& connexion_;
  std::set<std::string> abonnements_;
  std::set<std::string> deja_vus_;
};

void servir_les_evenements(Moteur&, ConnexionWebSocket& connexion) {
  EvenementsDuMoteur evenements(connexion);
  connexion.executer(evenements);
}

}  // namespace

std::vector<PointWebSocket> websockets_de_la_page() {
  return {
      {"/ws/liveview", servir_l_apercu},
      {"/ws/events", servir_les_evenements},
  };
}

}  // namespace pelmorane::moteur_simule
