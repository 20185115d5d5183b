#pragma once
// What the simulated engine remembers of a guest's capture: the session, its capture mode,
// the shots of the running series with the pictures it made for them, the video recording,
// and the jobs (assemblies and generations) with their progress. One instance lives in the
// engine, behind one mutex; routes and the generation socket go through it.
//
// Faults come from the control file, read by the callers and handed in: the next shots
// that fail, a camera lost during a recording, an assembly that never finishes or fails.
//
// Films (a recording's or a boomerang's assembly, the video of a generation) are real WebM
// files written in the engine's output folder, where the kiosk reads them from disk.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmorane::moteur_simule {

// A refused order: HTTP status, engine error code, French message.
struct RefusDeLaPrise {
  unsigned statut;
  std::string code;
  std::string message;
};

// A job's state as the status route and the generation socket tell it.
struct EtatDuTravail {
  bool connu = false;
  std::string etat;  // "processing", "complete", "failed", "cancelled"
  std::string etape;
  int pourcentage = 0;
  std::string message_d_erreur;  // with the code in square brackets, when failed
  bool photo_prete = false;      // a generation's picture exists (paused or complete)
  bool video_prete = false;
};

class Prise {
 public:
  using Horloge = std::chrono::steady_clock;

  // The pictures are drawn at this size.
  static constexpr int kLargeurDesPhotos = 1280;
  static constexpr int kHauteurDesPhotos = 720;

  // `dossier_des_films`: the output folder the engine tells the kiosk about.
  explicit Prise(std::filesystem::path dossier_des_films = {});

  nlohmann::json demarrer_la_seance(bool environnement_change);
  void remettre_a_zero();
  // The session under way: "" before the first start and after a reset. What the guest
  // chose belongs to it.
  std::string seance() const;
  void choisir_le_mode(std::string mode);
  std::string mode() const;
  // The running series' pictures, file names in order.
  std::vector<std::string> prises_de_la_serie() const;

  // `prises_par_mode`: the series length of each mode (the scenario's), 1 when not given.
  nlohmann::json commencer_une_sequence(const nlohmann::json& prises_par_mode);
  // A failed shot when `rate` holds the code to answer (the control file's fault).
  std::expected<nlohmann::json, RefusDeLaPrise> prendre_une_photo(const nlohmann::json& prises_par_mode,
                                                                   const std::optional<std::string>& rate);
  std::expected<nlohmann::json, RefusDeLaPrise> reprendre_la_derniere();
  void tout_reprendre();
  std::expected<nlohmann::json, RefusDeLaPrise> valider();

  void preparer_la_video(bool prete);
  std::expected<nlohmann::json, RefusDeLaPrise> commencer_la_video(std::optional<std::chrono::milliseconds> perte);
  std::expected<nlohmann::json, RefusDeLaPrise> arreter_la_video();
  // While a recording whose camera-loss delay ran out (and until the next sequence), the
  // live view reports the camera as reconnecting.
  bool camera_perdue() const;

  // A new job: an assembly of the capture mode, or a generation. `duree` how long it runs;
  // `sans_fin` never finishes; `echec` fails with that code at the end; `image` (JPEG bytes)
  // is the picture it delivers, else one is drawn. `video_a_confirmer` (a generation of photo
  // and video): once its picture is made, the job waits for the guest's answer
  // (`confirmer_la_video`) and, on yes, makes the film for as long again.
  std::string lancer_un_travail(std::string genre, std::string mode, std::chrono::milliseconds duree, bool sans_fin,
                                std::optional<std::string> echec, std::optional<std::string> image = std::nullopt,
                                bool video_a_confirmer = false);
  EtatDuTravail etat_du_travail(const std::string& id) const;
  std::optional<nlohmann::json> resultat_du_travail(const std::string& id) const;
  bool annuler_le_travail(const std::string& id);
  // The guest's answer to a job waiting for it: 404 for an unknown job, 409 when the job is
  // not waiting (any more).
  std::expected<nlohmann::json, RefusDeLaPrise> confirmer_la_video(const std::string& id, bool confirmer);

  // The control file's failed-shots request {"id", "nombre" (default 1), "code" (default
  // "CAPTURE-022")}: the code for the next shot while fewer than "nombre" shots failed under
  // that id, so that a test's request is served once whatever the engine saw before.
  std::optional<std::string> prise_ratee(const nlohmann::json& demande);

  // A picture the engine made, by file name.
  std::optional<std::string> image(const std::string& fichier) const;
  // A film the engine made, by file name.
  std::optional<std::string> film(const std::string& fichier) const;

 private:
  struct Travail {
    std::string genre;
    std::string mode;
    Horloge::time_point debut;
    std::chrono::milliseconds duree;
    bool sans_fin;
    std::optional<std::string> echec;
    bool annule = false;
    std::vector<std::string> images;  // what the job made, file names
    bool video_a_confirmer = false;
    std::optional<Horloge::time_point> debut_de_la_video;  // the guest said yes
    bool video_refusee = false;
    std::optional<std::string> film;  // file name, once written
  };

  int serie_de(const nlohmann::json& prises_par_mode) const;
  std::string nouvelle_image(const std::string& prefixe);
  std::string garder_l_image(std::string fichier, std::string octets);
  EtatDuTravail etat_de(const Travail& travail) const;
  // Writes the film of this job in the output folder; none when it cannot be made.
  std::optional<std::string> nouveau_film(const std::string& id);

  mutable std::mutex mutex_;
  std::string seance_;
  std::string mode_;
  std::vector<std::string> prises_;  // the running series' pictures
  int serie_ = 1;
  bool video_preparee_ = false;
  std::optional<Horloge::time_point> enregistrement_;
  std::optional<Horloge::time_point> perte_de_la_camera_;
  bool video_enregistree_ = false;
  std::uint64_t numero_ = 0;
  std::map<std::string, Travail> travaux_;
  std::map<std::string, std::string> images_;
  std::map<std::string, int> ratees_servies_;  // file name -> JPEG bytes
  const std::filesystem::path dossier_des_films_;
  std::deque<std::string> films_;  // the films written, oldest first
};

}  // namespace pelmorane::moteur_simule
