#pragma once
// The position reader: from the engine's first "ready" on, the planner thread "position"
// asks the engine whether the kiosk's owner allows it, reads the system's position when
// allowed, and hands it, coarse, to the engine at once and then every 1,800 s (sooner
// while the system has no usable position). The kiosk page can ask for a pass now.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/requete_locale.h"
#include "plateforme/horloge.h"
#include "plateforme/mutex_cassable.h"
#include "plateforme/source_de_position.h"
#include "services/position/cadence.h"
#include "services/position/remise.h"

namespace pelmorane::position {

inline constexpr const char* kNomDuFil = "position";

// One exchange with the engine: the whole request text, a time limit; nothing when the
// engine did not answer.
using EchangeAvecLeMoteur =
    std::function<std::optional<backend::Reponse>(std::string_view requete, std::chrono::nanoseconds delai)>;

// `requete_locale` with the engine at `adresse`.
EchangeAvecLeMoteur echange_avec(backend::AdresseDuMoteur adresse = backend::kAdresseDuMoteur);

// Waits on the planner's wake-up with its lock until `echeance` on the reader's clock, or
// until woken; it may return early.
using AttenteDuPlanificateur =
    std::function<void(std::unique_lock<std::mutex>& verrou, std::condition_variable& reveil, plateforme::Instant echeance)>;

// What the reader needs from the rest of the program. Empty members take their default.
struct LiensDeLaPosition {
  // The supervisor's flags and launcher token; each may stop the calling thread with its
  // fatal error when the supervisor's lock is broken. Defaults: no stop, not in
  // background mode, no token.
  std::function<bool()> arret_est_demande;
  std::function<bool()> mode_fond;
  std::function<std::optional<std::string>()> jeton_du_lanceur;
  // Carries the installer's answer into the engine's preferences; run before each
  // requested pass that is not skipped. Default: nothing.
  std::function<void()> appliquer_la_reponse_de_l_installeur;
  // Default: a source that never has a position.
  std::shared_ptr<plateforme::SourceDePosition> source;
  // Default: `echange_avec()`.
  EchangeAvecLeMoteur echange;
  // Default: the system clocks.
  std::shared_ptr<plateforme::Horloge> horloge;
  // Default: a wait on the condition variable up to the deadline.
  AttenteDuPlanificateur attendre;
  DelaisDeLaPosition delais;
};

struct ReponseDeRelance {
  bool relancee;
  bool lecture_en_cours;
  std::optional<EtatDeLaPosition> etat;
  // {"relancee": ..., "lecture_en_cours": ..., "etat": "ok" | ... | null}
  nlohmann::ordered_json en_json() const;
};

// Managed state of the normal run. Dropping it lets the planner end at its next wait.
class LecteurDePosition {
 public:
  explicit LecteurDePosition(LiensDeLaPosition liens = {});
  ~LecteurDePosition();
  LecteurDePosition(const LecteurDePosition&) = delete;
  LecteurDePosition& operator=(const LecteurDePosition&) = delete;

  struct Partage;

 private:
  friend void demarrer_la_position(LecteurDePosition&, std::string_view);
  friend ReponseDeRelance relancer_la_lecture(LecteurDePosition&);
  std::shared_ptr<Partage> partage_;
};

// Listener of `backend-status`: on "ready" (and neither a stop asked nor background
// mode) asks for a pass now, starting the planner the first time.
void demarrer_la_position(LecteurDePosition& lecteur, std::string_view charge_de_l_etat);

// The command `lire_la_position_maintenant`: a pass now, unless a reading runs or the last
// accepted request is under 10 s old.
ReponseDeRelance relancer_la_lecture(LecteurDePosition& lecteur);

}  // namespace pelmorane::position
