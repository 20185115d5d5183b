/*
 * Tests the service that reads the kiosk's position, coarsens it and posts it to the local engine:
 * first its pure rules, then its background planner with fakes, then the same planner over real
 * sockets. In the planner cases Banc supplies the links, and demarrer_la_position with a "ready"
 * state sets off a pass: token, preference, system, post. The test and the planner run on
 * different threads, so cases wait for a visible effect with attendre_que. Fake answers held in
 * plain fields must be set before the planner starts. Time is the fake clock's, moved by Pilote or
 * by the case itself.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "attente.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "services/position/cadence.h"
#include "services/position/issue.h"
#include "services/position/lecteur.h"
#include "services/position/reglage_du_poste.h"
#include "services/position/remise.h"
#include "serveur_scripte.h"

namespace pelmorane::position {
namespace {

using namespace std::chrono_literals;
using backend::Reponse;
using plateforme::Instant;
using plateforme::PositionLue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfini = std::numeric_limits<double>::infinity();
// The planner acts on the "ready" state; a later case shows that "starting" or text that is not
// JSON sets off nothing.
constexpr const char* kPret = R"({"state":"ready","reused":false})";

bool attendre_que(const std::function<bool()>& condition) { return test::attendre_que(condition); }

// ---- Pure rules ----

TEST(Position, arrondi_a_deux_decimales_et_precision_a_la_centaine) {
  struct Cas {
    PositionLue lue;
    PositionGrossiere attendue;
  };
  // Precision goes up to the next hundred: 35 gives 100, 100 stays, 100.5 gives 200, and 0 stays
  // 0. A huge value such as 1e12 is held at 4294967295, the largest unsigned 32-bit number,
  // instead of overflowing.
  const Cas cas[] = {
      {{48.856614, 2.3522219, 35}, {48.86, 2.35, 100}},
      {{48.856614, 2.3522219, 0}, {48.86, 2.35, 0}},
      {{48.856614, 2.3522219, 100}, {48.86, 2.35, 100}},
      {{48.856614, 2.3522219, 100.5}, {48.86, 2.35, 200}},
      {{-33.865, -151.2094, 1e12}, {-33.87, -151.21, 4'294'967'295u}},  // half away from zero
      {{-0.001, 0.004, 1}, {0.0, 0.0, 100}},
      {{90, -180, 0.1}, {90, -180, 100}},
  };
  for (const auto& c : cas) {
    const PositionGrossiere obtenue = arrondir(c.lue);
    EXPECT_EQ(obtenue, c.attendue) << c.lue.latitude << " " << c.lue.longitude << " " << c.lue.precision;
    // -0.001 rounds to negative zero, which compares equal to 0.0, so the comparison above cannot
    // see it. The sign bit can, and JSON would otherwise print "-0.0".
    EXPECT_FALSE(std::signbit(obtenue.lat) && obtenue.lat == 0.0) << "pas de -0";
  }
  EXPECT_EQ(corps_de_la_remise(EtatDeLaPosition::Ok, arrondir({-0.001, 0.004, 1})),
            R"({"etat":"ok","lat":0.0,"lon":0.0,"precision_m":100})");
}

TEST(Position, validite_de_la_position_lue) {
  struct Cas {
    PositionLue lue;
    bool valide;
  };
  // The limits themselves are valid: 90 and 180 pass, 90.0001 and 180.01 do not. NaN needs its own
  // rows because its comparisons are false, so a test written as "is it out of range" would let it
  // through. A precision of 0 is accepted, a negative or infinite one is not.
  const Cas cas[] = {
      {{48.8, 2.3, 35}, true},     {{90, 180, 0}, true},       {{-90, -180, 0}, true},
      {{90.0001, 0, 1}, false},    {{0, 180.01, 1}, false},    {{0, -180.01, 1}, false},
      {{kNaN, 0, 1}, false},       {{0, kInfini, 1}, false},   {{0, 0, -0.5}, false},
      {{0, 0, kNaN}, false},       {{0, 0, kInfini}, false},
  };
  for (const auto& c : cas) EXPECT_EQ(position_valide(c.lue), c.valide) << c.lue.latitude << " " << c.lue.longitude;
}

TEST(Position, corps_et_requete_de_la_remise) {
  const std::string corps = corps_de_la_remise(EtatDeLaPosition::Ok, arrondir({48.856614, 2.3522219, 35}));
  EXPECT_EQ(corps, R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})");
  // States other than Ok carry no coordinates: the fields are left out, not sent as null.
  EXPECT_EQ(corps_de_la_remise(EtatDeLaPosition::Desactivee, std::nullopt), R"({"etat":"desactivee"})");
  EXPECT_EQ(corps_de_la_remise(EtatDeLaPosition::Refusee, std::nullopt), R"({"etat":"refusee"})");
  EXPECT_EQ(corps_de_la_remise(EtatDeLaPosition::Indisponible, std::nullopt), R"({"etat":"indisponible"})");

  // Content-Length counts the bytes of the body: 13 for the brace and state, 12 for the latitude,
  // 11 for the longitude, 17 for the precision and 1 for the closing brace make 54.
  EXPECT_EQ(requete_de_remise("0123456789abcdef0123456789abcdef", corps),
            "POST /api/v1/system/position HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "X-Pelmorane-Launcher-Token: 0123456789abcdef0123456789abcdef\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 54\r\n"
            "Connection: close\r\n"
            "\r\n" +
                corps);
}

TEST(Position, reglage_du_poste_lu_dans_la_reponse_du_moteur) {
  struct Cas {
    std::optional<Reponse> reponse;
    ReglageDuPoste attendu;
  };
  // Only a real JSON boolean counts as an answer: 1 and "true" are not converted. An explicit null
  // means the setting has not been made, whereas a missing key, a wrong shape, an unreadable body,
  // an error status or no response at all leaves it unknown. The status is checked as well as the
  // body, since the 500 row holds a valid true.
  const Cas cas[] = {
      {Reponse{200, R"({"langue":"fr","localisation_de_la_borne":true})"}, ReglageDuPoste::Oui},
      {Reponse{200, R"({"localisation_de_la_borne":false})"}, ReglageDuPoste::Non},
      {Reponse{200, R"({"localisation_de_la_borne":null})"}, ReglageDuPoste::Absent},
      {Reponse{200, R"({"autre":true})"}, ReglageDuPoste::Inconnu},
      {Reponse{200, R"({"localisation_de_la_borne":"true"})"}, ReglageDuPoste::Inconnu},
      {Reponse{200, R"({"localisation_de_la_borne":1})"}, ReglageDuPoste::Inconnu},
      {Reponse{200, R"([true])"}, ReglageDuPoste::Inconnu},
      {Reponse{200, "pas du json"}, ReglageDuPoste::Inconnu},
      {Reponse{500, R"({"localisation_de_la_borne":true})"}, ReglageDuPoste::Inconnu},
      {std::nullopt, ReglageDuPoste::Inconnu},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(lire_le_reglage_du_poste(c.reponse), c.attendu) << (c.reponse ? c.reponse->corps : "sans réponse");
  }
}

TEST(Position, classement_de_la_reponse_a_la_remise) {
  using G = ReponseALaRemise::Genre;
  struct Cas {
    std::optional<Reponse> reponse;
    ReponseALaRemise attendue;
  };
  // 202 is the one status taken as acceptance. The special refusal needs both status 409 and the
  // exact code as a quoted JSON string, at the top level or nested: the longer "-BIS" code and the
  // bare unquoted text are ordinary refusals. The same code under status 200 is a refusal with
  // status 200.
  const Cas cas[] = {
      {Reponse{202, ""}, {G::Acceptee}},
      {Reponse{409, R"({"detail":{"code":"POSITION-NON-AUTORISEE"}})"}, {G::NonAutorisee}},
      {Reponse{409, R"({"code":"POSITION-NON-AUTORISEE-BIS"})"}, {G::Refusee, 409}},
      {Reponse{409, "POSITION-NON-AUTORISEE"}, {G::Refusee, 409}},
      {Reponse{409, ""}, {G::Refusee, 409}},
      {Reponse{200, R"({"code":"POSITION-NON-AUTORISEE"})"}, {G::Refusee, 200}},
      {Reponse{401, ""}, {G::Refusee, 401}},
      {std::nullopt, {G::Injoignable}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(classer_la_reponse(c.reponse), c.attendue) << (c.reponse ? c.reponse->corps : "sans réponse");
  }
}

TEST(Position, cadence_des_passes) {
  const DelaisDeLaPosition d;
  const Instant t0{10h};
  using E = EtatDeLaPosition;
  struct Cas {
    std::optional<E> etat;
    Instant fin_de_passe;
    Instant attendue;
  };
  // Without a position, retries are fixed at 120 s and 600 s from the first pass, and the next one
  // strictly later than the end of the pass is chosen. Ending at 599 s gives 600 s; ending at
  // exactly 600 s gives 600 + 1800 = 2400 s. A valid position, or no state at all, skips the
  // retries and waits 1800 s from the end of the pass.
  const Cas cas[] = {
      {E::Desactivee, t0 + 1s, t0 + 120s},     {E::Refusee, t0 + 120s, t0 + 600s},
      {E::Indisponible, t0 + 599s, t0 + 600s}, {E::Indisponible, t0 + 600s, t0 + 600s + 1800s},
      {E::Ok, t0 + 1s, t0 + 1s + 1800s},       {std::nullopt, t0 + 1s, t0 + 1s + 1800s},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(prochaine_echeance(c.etat, t0, c.fin_de_passe, d), c.attendue)
        << (c.fin_de_passe - t0).count();
  }
}

// ---- The planner, with a fake engine, a fake system and a fake clock ----

struct Requete {
  // Fake-clock time, so tests can compare it exactly with a deadline.
  Instant instant;
  std::string texte;
  // The calling thread; equal values across passes show that a single planner made them.
  std::thread::id fil;
};

// Stands in for the engine at the level of one request and one response. The planner's thread adds
// to `requetes` while the test reads it, hence the mutex. `preferences` and `remise` are assigned
// by the cases without that lock, so they must be set before the planner is started.
struct MoteurFactice {
  explicit MoteurFactice(std::shared_ptr<plateforme::HorlogeFactice> h) : horloge(std::move(h)) {}
  std::shared_ptr<plateforme::HorlogeFactice> horloge;
  mutable std::mutex mutex;
  std::vector<Requete> requetes;
  std::optional<Reponse> preferences = Reponse{200, R"({"localisation_de_la_borne":true})"};
  std::optional<Reponse> remise = Reponse{202, "{}"};

  // Records and answers under one lock, so a request a test can see has its time and thread filled
  // in. It becomes visible before the planner has handled the answer: seeing a post here does not
  // mean that its log line or state exists yet.
  std::optional<Reponse> repondre(std::string_view requete) {
    std::lock_guard verrou(mutex);
    requetes.push_back({horloge->monotone(), std::string(requete), std::this_thread::get_id()});
    return requete.starts_with("GET ") ? preferences : remise;
  }
  // Returns copies, so the caller can go through them after the lock is released while new
  // requests arrive.
  std::vector<Requete> recues(std::string_view debut) const {
    std::lock_guard verrou(mutex);
    std::vector<Requete> choisies;
    for (const auto& r : requetes) {
      if (r.texte.starts_with(debut)) choisies.push_back(r);
    }
    return choisies;
  }
  std::vector<Requete> remises() const { return recues("POST "); }
  std::size_t total() const {
    std::lock_guard verrou(mutex);
    return requetes.size();
  }
};

// Skips the four bytes of the blank line that ends the headers. The request must contain that
// separator, or the offset would be meaningless.
std::string corps_de(const Requete& r) { return r.texte.substr(r.texte.find("\r\n\r\n") + 4); }

// `appels` counts the three system queries together. A pass asks them in order (switched off,
// access refused, read), so a count of 3 in the first pass means that the read has been entered,
// and 0 means the system was not consulted at all.
struct SourceFactice final : plateforme::SourceDePosition {
  std::atomic<bool> desactivee{false};
  std::atomic<bool> refuse{false};
  std::atomic<bool> plante{false};
  // Not protected against a change during a read: set it before starting the planner.
  std::optional<PositionLue> position = PositionLue{48.856614, 2.3522219, 35};
  std::atomic<int> appels{0};
  std::mutex mutex;
  std::condition_variable liberation;
  bool retenue = false;

  bool localisation_desactivee() override {
    ++appels;
    return desactivee;
  }
  bool acces_refuse() override {
    ++appels;
    return refuse;
  }
  std::optional<PositionLue> lire(std::chrono::nanoseconds) override {
    ++appels;
    // Thrown before the lock is taken, so a crash does not depend on whether the source is also
    // being held.
    if (plante) throw std::runtime_error("le service de localisation a planté");
    std::unique_lock verrou(mutex);
    // Holds the read for as long as `retenue` is set, whatever timeout was passed in, which is how
    // a system call that does not return is imitated. The predicate covers spurious wake-ups and a
    // release that came before the wait.
    liberation.wait(verrou, [&] { return !retenue; });
    return position;
  }
  void retenir() {
    std::lock_guard verrou(mutex);
    retenue = true;
  }
  // The flag changes under the mutex that the wait checks it with, so the wake-up cannot be lost.
  // The lock is released before notifying so that the woken reader can take it at once.
  void liberer() {
    {
      std::lock_guard verrou(mutex);
      retenue = false;
    }
    liberation.notify_all();
  }
};

// The planner's waits: the first `budget` ones move the fake clock to their deadline at
// once; later ones wait for a wake-up (a request, a new "ready", the reader dropped).
// `arrets` counts those that blocked: the pass before each is over.
struct Pilote {
  explicit Pilote(std::shared_ptr<plateforme::HorlogeFactice> h) : horloge(std::move(h)) {}
  std::shared_ptr<plateforme::HorlogeFactice> horloge;
  std::atomic<int> budget{0};
  std::atomic<int> arrets{0};
};

// The parts are shared pointers because the planner, and a read that is still stuck, can hold them
// after the reader or the bench has gone. `horloge` comes first: the engine, the pilot and `t0`
// are all built from it.
struct Banc {
  std::shared_ptr<plateforme::HorlogeFactice> horloge = std::make_shared<plateforme::HorlogeFactice>();
  std::shared_ptr<MoteurFactice> moteur = std::make_shared<MoteurFactice>(horloge);
  std::shared_ptr<SourceFactice> source = std::make_shared<SourceFactice>();
  std::shared_ptr<Pilote> pilote = std::make_shared<Pilote>(horloge);
  std::shared_ptr<std::atomic<bool>> arret = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> fond = std::make_shared<std::atomic<bool>>(false);
  // A plain optional, unlike the atomics around it: change it only before the planner runs.
  std::shared_ptr<std::optional<std::string>> jeton =
      std::make_shared<std::optional<std::string>>("0123456789abcdef0123456789abcdef");
  std::shared_ptr<std::atomic<int>> installeur = std::make_shared<std::atomic<int>>(0);
  Instant t0 = horloge->monotone();

  // Each callback captures its own shared pointer, not the bench itself, so the links stay valid
  // on their own. Flags are read at call time, which lets a case change them between passes. A
  // case can replace a link in the returned value before giving it to the reader.
  LiensDeLaPosition liens(DelaisDeLaPosition delais = {}) {
    LiensDeLaPosition l;
    l.arret_est_demande = [a = arret] { return a->load(); };
    l.mode_fond = [f = fond] { return f->load(); };
    l.jeton_du_lanceur = [j = jeton] { return *j; };
    l.appliquer_la_reponse_de_l_installeur = [i = installeur] { ++*i; };
    l.source = source;
    l.echange = [m = moteur](std::string_view requete, std::chrono::nanoseconds) { return m->repondre(requete); };
    l.horloge = horloge;
    l.attendre = [p = pilote](std::unique_lock<std::mutex>& verrou, std::condition_variable& reveil, Instant echeance) {
      // fetch_sub returns the value before the decrement. With a budget of 2, the first two waits
      // see 2 and 1 and jump to their deadlines; the third sees 0 and blocks.
      if (p->budget.fetch_sub(1) > 0) {
        const auto reste = echeance - p->horloge->monotone();
        // A deadline that has already passed needs no jump, and the clock must not go backwards.
        if (reste > 0ns) p->horloge->avancer(reste);
        return;
      }
      // Puts back the 0 that the decrement above turned into -1.
      p->budget.store(0);
      // Counted while `verrou` is still held. wait() lets go of it only once the thread is
      // blocked, so a test that sees the new count and then wakes the planner under that mutex
      // cannot be missed.
      ++p->arrets;
      // No predicate and no timeout: whatever wakes it, control returns to the planner, which has
      // to work out for itself why it is awake.
      reveil.wait(verrou);
    };
    l.delais = delais;
    return l;
  }
};

TEST(Position, premier_pret_remet_la_position_grossiere_avec_le_jeton) {
  journal::CaptureInstallee capture;
  Banc banc;
  // Declared after the capture and the bench so that it is destroyed first, while both still
  // exist.
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);

  // The state is logged once the engine has accepted the post, so after this line the recorded
  // requests of the pass are complete.
  ASSERT_TRUE(attendre_que([&] { return capture->contient("[position] etat de la localisation : ok"); }));
  const auto remises = banc.moteur->remises();
  ASSERT_EQ(remises.size(), 1u);
  EXPECT_EQ(corps_de(remises[0]), R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})");
  EXPECT_NE(remises[0].texte.find("\r\nX-Pelmorane-Launcher-Token: 0123456789abcdef0123456789abcdef\r\n"),
            std::string::npos);
  EXPECT_EQ(banc.moteur->recues("GET /api/v1/settings/preferences HTTP/1.1\r\n").size(), 1u);
  EXPECT_EQ(banc.installeur->load(), 1);  // the first pass is a requested one
  // With a budget of 0 the clock has not moved: the first pass does not wait for a deadline.
  EXPECT_EQ(remises[0].instant, banc.t0);

  // The position is never logged, only the state.
  for (const auto& m : capture->messages()) EXPECT_EQ(m.find("48."), std::string::npos) << m;
}

TEST(Position, localisation_coupee_relances_a_120_et_600_s_puis_toutes_les_1800_s) {
  journal::CaptureInstallee capture;
  Banc banc;
  banc.source->desactivee = true;
  // Three jumps give four passes: at 0, 120 and 600 s, then at 600 + 1800 = 2400 s.
  banc.pilote->budget = 3;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);

  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() >= 4; }));
  std::vector<Instant> instants;
  for (const auto& r : banc.moteur->remises()) {
    instants.push_back(r.instant);
    EXPECT_EQ(corps_de(r), R"({"etat":"desactivee"})");
  }
  EXPECT_EQ(instants, (std::vector<Instant>{banc.t0, banc.t0 + 120s, banc.t0 + 600s, banc.t0 + 2400s}));
  // Four passes found the same state, and the repeated ones are silent.
  EXPECT_EQ(capture->compter("[position] etat de la localisation : desactivee"), 1u);
  EXPECT_EQ(banc.installeur->load(), 1);  // scheduled passes do not carry the installer's answer
}

TEST(Position, apres_une_position_valide_une_passe_toutes_les_1800_s) {
  Banc banc;
  // Two jumps of 1800 s. The retries at 120 and 600 s are not used, since the first pass already
  // gave a position.
  banc.pilote->budget = 2;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() >= 3; }));
  std::vector<Instant> instants;
  for (const auto& r : banc.moteur->remises()) instants.push_back(r.instant);
  EXPECT_EQ(instants, (std::vector<Instant>{banc.t0, banc.t0 + 1800s, banc.t0 + 3600s}));
}

TEST(Position, reglage_non_ni_systeme_ni_remise_et_un_seul_message) {
  journal::CaptureInstallee capture;
  Banc banc;
  banc.moteur->preferences = Reponse{200, R"({"localisation_de_la_borne":false})"};
  banc.pilote->budget = 2;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);

  ASSERT_TRUE(attendre_que([&] { return banc.moteur->total() >= 3; }));
  const auto lectures = banc.moteur->recues("GET ");
  ASSERT_EQ(lectures.size(), 3u);
  // A "no" goes straight to the long interval: the early retries are for a system that failed to
  // give a position, not for a choice made in the settings.
  EXPECT_EQ(lectures[1].instant, banc.t0 + 1800s);
  EXPECT_EQ(lectures[2].instant, banc.t0 + 3600s);
  EXPECT_TRUE(banc.moteur->remises().empty());
  // Zero calls: not even the system's location switch is looked at when the setting says no.
  EXPECT_EQ(banc.source->appels.load(), 0);
  ASSERT_TRUE(attendre_que([&] { return capture->compter("reglage du poste") > 0; }));
  EXPECT_EQ(capture->compter("[position] reglage du poste : ne pas transmettre la ville -- Windows n'est pas interroge"),
            1u);
}

TEST(Position, sans_jeton_rien_n_est_demande_et_un_seul_message) {
  journal::CaptureInstallee capture;
  Banc banc;
  *banc.jeton = std::nullopt;
  banc.pilote->budget = 2;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);

  // The third pass is over once its wait blocks.
  ASSERT_TRUE(attendre_que([&] { return banc.pilote->arrets.load() >= 1; }));
  // The token is checked before the preference, so without one not even the GET is sent. That also
  // leaves no request to wait for, which is why this case follows the pilot's count instead.
  EXPECT_EQ(banc.moteur->total(), 0u);
  EXPECT_EQ(banc.source->appels.load(), 0);
  EXPECT_EQ(capture->compter("[position] moteur sans jeton du lanceur (reutilise ou de developpement) -- position ni "
                             "lue ni remise"),
            1u);
}

TEST(Position, reponses_du_moteur_a_la_remise_journalisees_une_fois) {
  struct Cas {
    std::optional<Reponse> remise;
    journal::Niveau niveau;
    std::string message;
  };
  const Cas cas[] = {
      {Reponse{409, R"({"code":"POSITION-NON-AUTORISEE","message":"reglage du poste"})"}, journal::Niveau::Avertissement,
       "[position] le moteur refuse la remise : reglage du poste change entre-temps (etat lu : ok)"},
      {Reponse{409, R"({"code":"CONFLIT"})"}, journal::Niveau::Avertissement,
       "[position] le moteur refuse la remise (statut 409, etat lu : ok)"},
      {std::nullopt, journal::Niveau::Avertissement,
       "[position] moteur injoignable : position non remise (etat lu : ok)"},
      {Reponse{202, ""}, journal::Niveau::Info, "[position] etat de la localisation : ok"},
  };
  for (const auto& c : cas) {
    journal::CaptureInstallee capture;
    Banc banc;
    banc.moteur->remise = c.remise;
    // One jump gives two passes with the same outcome, enough to show that the second does not log
    // it again.
    banc.pilote->budget = 1;
    {
      // The inner scope ends the reader before the records are counted, so its planner cannot add
      // a line between the checks.
      LecteurDePosition lecteur(banc.liens());
      demarrer_la_position(lecteur, kPret);
      ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() >= 2 && capture->compter("[position]") > 0; }));
      // The second post being recorded is too early to stop at: its answer may not have been
      // handled. A blocked wait shows that the pass is over.
      ASSERT_TRUE(attendre_que([&] { return banc.pilote->arrets.load() >= 1; }));
    }
    ASSERT_EQ(capture->enregistrements().size(), 1u) << c.message;
    EXPECT_EQ(capture->enregistrements()[0].message, c.message);
    EXPECT_EQ(capture->enregistrements()[0].niveau, c.niveau);
    EXPECT_EQ(capture->enregistrements()[0].cible, "vantor_app_lib::position");
  }
}

TEST(Position, commande_lire_maintenant_refusee_dans_les_10_s) {
  Banc banc;
  LecteurDePosition lecteur(banc.liens());

  // Before any pass: no state; the planner not started yet makes the pass when it starts.
  EXPECT_EQ(relancer_la_lecture(lecteur).en_json().dump(), R"({"relancee":true,"lecture_en_cours":false,"etat":null})");
  EXPECT_FALSE(relancer_la_lecture(lecteur).relancee);
  banc.horloge->avancer(9s);
  // Refused requests do not restart the ten seconds: accepted at 0 s, refused at 0 and 9 s,
  // accepted again at 10 s.
  EXPECT_FALSE(relancer_la_lecture(lecteur).relancee);
  banc.horloge->avancer(1s);
  EXPECT_TRUE(relancer_la_lecture(lecteur).relancee);
  // The requests were accepted, but with no planner started nothing has been sent.
  EXPECT_EQ(banc.moteur->total(), 0u);

  demarrer_la_position(lecteur, kPret);
  // Two accepted requests were pending, and they are merged into a single first pass.
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 1; }));
  banc.horloge->avancer(10s);
  // Polled because the post is recorded slightly before the state is stored. Repeating the call is
  // harmless to the count: the clock stands still, so at most one of these calls is accepted
  // within the ten seconds.
  ASSERT_TRUE(attendre_que([&] { return relancer_la_lecture(lecteur).etat == EtatDeLaPosition::Ok; }));
  // That accepted request makes one more pass at once, from the same planner.
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 2; }));
  const auto remises = banc.moteur->remises();
  EXPECT_EQ(remises[0].fil, remises[1].fil);
}

TEST(Position, commande_pendant_une_lecture_refusee) {
  Banc banc;
  banc.source->retenir();
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);
  // The third query is the read itself, so from here the planner is known to be in the middle of a
  // reading.
  ASSERT_TRUE(attendre_que([&] { return banc.source->appels.load() >= 3; }));

  // Refused because of the reading under way, not the ten-second limit: no earlier request was
  // made in this case. The state is null because no pass has finished.
  const ReponseDeRelance reponse = relancer_la_lecture(lecteur);
  EXPECT_FALSE(reponse.relancee);
  EXPECT_TRUE(reponse.lecture_en_cours);
  EXPECT_EQ(reponse.en_json().dump(), R"({"relancee":false,"lecture_en_cours":true,"etat":null})");

  banc.source->liberer();
  // The refused request leaves nothing behind: once released, the original pass completes and
  // posts once.
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 1; }));
  EXPECT_EQ(corps_de(banc.moteur->remises()[0]), R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})");
}

TEST(Position, lecture_qui_ne_rend_pas_la_main_bloque_les_passes_suivantes) {
  journal::CaptureInstallee capture;
  Banc banc;
  banc.source->retenir();
  banc.pilote->budget = 1;
  DelaisDeLaPosition delais;
  // Shortened so that the planner gives up on the stuck read quickly, which takes real time here
  // rather than fake time.
  delais.seconde_attente = 50ms;
  {
    LecteurDePosition lecteur(banc.liens(delais));
    demarrer_la_position(lecteur, kPret);
    ASSERT_TRUE(attendre_que([&] {
      return capture->contient("[position] la lecture precedente de Windows n'a pas rendu la main -- echeance passee");
    }));
    const auto remises = banc.moteur->remises();
    ASSERT_EQ(remises.size(), 1u);
    // Giving up on a read still produces a post, as "indisponible". The pass that finds the read
    // still stuck adds none, hence the count of one.
    EXPECT_EQ(corps_de(remises[0]), R"({"etat":"indisponible"})");
    // The second pass, at the first retry, stopped before asking the system again.
    EXPECT_EQ(banc.moteur->recues("GET ").back().instant, banc.t0 + 120s);
    // The abandoned read goes on counting as under way, so a manual request cannot start a second
    // one beside it.
    EXPECT_TRUE(relancer_la_lecture(lecteur).lecture_en_cours);
  }
  // Released after the reader has been destroyed: its destructor does not wait for the stuck read.
  // This lets the blocked call return and end.
  banc.source->liberer();
}

TEST(Position, lecture_plantee_donne_indisponible_et_un_avertissement) {
  journal::CaptureInstallee capture;
  Banc banc;
  banc.source->plante = true;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, kPret);
  // Waits for the later of the two lines, so the full list can be compared below. The exception
  // stays inside the pass and is treated as a failed read.
  ASSERT_TRUE(attendre_que([&] { return capture->contient("a plante (rattrapee)"); }));
  EXPECT_EQ(corps_de(banc.moteur->remises().at(0)), R"({"etat":"indisponible"})");
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{
                "[position] etat de la localisation : indisponible",
                "[position] la lecture de Windows a plante (rattrapee) -- etat indisponible, la cadence continue"}));
}

TEST(Position, etats_du_systeme_remis_au_moteur) {
  struct Cas {
    bool desactivee;
    bool refuse;
    std::optional<PositionLue> position;
    std::string corps;
  };
  // A refusal wins over an available position, and a latitude of 91 fails validation and is
  // reported like no position at all. In the last row -12.345 and 170.005 both round away from
  // zero, and a precision of 0 is kept.
  const Cas cas[] = {
      {false, true, PositionLue{1, 2, 3}, R"({"etat":"refusee"})"},
      {false, false, std::nullopt, R"({"etat":"indisponible"})"},
      {false, false, PositionLue{91, 2, 3}, R"({"etat":"indisponible"})"},
      {false, false, PositionLue{-12.345, 170.005, 0}, R"({"etat":"ok","lat":-12.35,"lon":170.01,"precision_m":0})"},
  };
  for (const auto& c : cas) {
    Banc banc;
    banc.source->desactivee = c.desactivee;
    banc.source->refuse = c.refuse;
    banc.source->position = c.position;
    LecteurDePosition lecteur(banc.liens());
    demarrer_la_position(lecteur, kPret);
    ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 1; }));
    EXPECT_EQ(corps_de(banc.moteur->remises()[0]), c.corps);
  }
}

TEST(Position, nouveau_pret_passe_tout_de_suite_sans_second_planificateur) {
  Banc banc;
  LecteurDePosition lecteur(banc.liens());
  demarrer_la_position(lecteur, R"({"state":"starting"})");
  demarrer_la_position(lecteur, "pas du json");
  // An absence cannot be waited for, so the case leaves a planner started by mistake a short time
  // to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(banc.moteur->total(), 0u);

  demarrer_la_position(lecteur, kPret);
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 1; }));
  // Wakes the existing planner instead of starting another: same thread, same fake time, no wait
  // for the 1800 s deadline. It counts as a requested pass, so the installer's answer is applied a
  // second time.
  demarrer_la_position(lecteur, kPret);
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 2; }));
  const auto remises = banc.moteur->remises();
  EXPECT_EQ(remises[0].fil, remises[1].fil);
  EXPECT_EQ(remises[1].instant, banc.t0);
  EXPECT_EQ(banc.installeur->load(), 2);
}

TEST(Position, arret_demande_ou_mode_fond_rien_ne_part) {
  Banc banc;
  LecteurDePosition lecteur(banc.liens());
  *banc.fond = true;
  // A "ready" received in background mode, or below after a stop request, is dropped rather than
  // kept for later. The same reader still starts normally once both flags are cleared.
  demarrer_la_position(lecteur, kPret);
  *banc.fond = false;
  *banc.arret = true;
  demarrer_la_position(lecteur, kPret);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(banc.moteur->total(), 0u);

  // Started, then a stop is asked: the next passes are skipped.
  const int arrets = banc.pilote->arrets.load();
  *banc.arret = false;
  demarrer_la_position(lecteur, kPret);
  ASSERT_TRUE(attendre_que([&] { return banc.moteur->remises().size() == 1; }));
  *banc.arret = true;
  // Makes sure the first pass is over and the planner is blocked before the next request wakes it;
  // otherwise the counts below could mix two passes.
  ASSERT_TRUE(attendre_que([&] { return banc.pilote->arrets.load() == arrets + 1; }));
  // The request wakes the planner for one pass, then two jumps bring two scheduled ones. The wait
  // after those blocks and raises the count by one, so three passes have had the chance to send
  // something.
  banc.pilote->budget = 2;
  banc.horloge->avancer(10s);
  relancer_la_lecture(lecteur);
  ASSERT_TRUE(attendre_que([&] { return banc.pilote->arrets.load() == arrets + 2; }));
  EXPECT_EQ(banc.moteur->total(), 2u);  // the first pass's two requests only
  EXPECT_EQ(banc.installeur->load(), 1);
}

// Over a real socket: the bytes the engine receives.
TEST(Position, remise_sur_le_fil) {
  const std::string corps = R"({"localisation_de_la_borne":true})";
  // One scripted response serves both requests. It is a valid preference for the GET, but a 200
  // for the post, which is not the expected 202 and is therefore logged as a refusal.
  test::ServeurScripte serveur(test::Script{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) +
                                            "\r\nConnection: close\r\n\r\n" + corps});
  journal::CaptureInstallee capture;
  Banc banc;
  LiensDeLaPosition liens = banc.liens();
  // Only the exchange becomes real; the clock, the waits and the position source remain the
  // bench's.
  liens.echange = echange_avec({"127.0.0.1", serveur.port()});
  LecteurDePosition lecteur(std::move(liens));
  demarrer_la_position(lecteur, kPret);

  // The refusal line comes after the answer to the post, so both requests have reached the server
  // by then.
  ASSERT_TRUE(attendre_que([&] { return capture->contient("statut 200"); }));
  const auto requetes = serveur.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[0], "GET /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(requetes[1],
            "POST /api/v1/system/position HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "X-Pelmorane-Launcher-Token: 0123456789abcdef0123456789abcdef\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 54\r\n"
            "Connection: close\r\n"
            "\r\n"
            R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})");
}

TEST(Position, source_simulee_par_un_fichier) {
  test::DossierTemporaire dossier;
  const auto chemin = dossier / "position.json";
  auto source = plateforme::source_de_position_simulee(chemin.string());
  EXPECT_FALSE(source->localisation_desactivee());
  EXPECT_FALSE(source->acces_refuse());
  // With no file there is no position, the system is not switched off and access is not refused: a
  // missing file is not an error.
  EXPECT_FALSE(source->lire(1s).has_value());

  // The same source object sees this new content, so the file is read again at each query and not
  // once at creation.
  test::ecrire_le_fichier(chemin, R"({"localisation_desactivee":true,"acces_refuse":true})");
  EXPECT_TRUE(source->localisation_desactivee());
  EXPECT_TRUE(source->acces_refuse());

  test::ecrire_le_fichier(chemin, R"({"position":{"latitude":48.856614,"longitude":2.3522219,"precision":35}})");
  EXPECT_FALSE(source->localisation_desactivee());
  const auto lue = source->lire(1s);
  ASSERT_TRUE(lue.has_value());
  EXPECT_DOUBLE_EQ(lue->latitude, 48.856614);
  EXPECT_DOUBLE_EQ(lue->longitude, 2.3522219);
  EXPECT_DOUBLE_EQ(lue->precision, 35);

  // A coordinate of the wrong type gives no position instead of an exception.
  test::ecrire_le_fichier(chemin, R"({"position":{"latitude":"48"}})");
  EXPECT_FALSE(source->lire(1s).has_value());
}

// ---- Against the simulated engine ----

class MoteurSimule {
 public:
  // Starts the engine as a child process configured through its environment, which holds these
  // variables and nothing inherited. The preferences file is written before the fork so that it
  // exists when the engine first looks for it. Returning does not mean the engine is listening:
  // call pret() before sending requests.
  MoteurSimule(const test::DossierTemporaire& dossier, const std::string& jeton, const std::string& preferences)
      : port_(test::port_libre()), journal_(dossier / "journal.jsonl") {
    test::ecrire_le_fichier(dossier / "preferences.json", preferences);
    std::vector<std::string> environnement = {
        "PELMORANE_DATA_DIR=" + (dossier / "donnees").string(),
        "PELMORANE_LAUNCHER_TOKEN=" + jeton,
        "FAUX_MOTEUR_PORT=" + std::to_string(port_),
        "FAUX_MOTEUR_JOURNAL=" + journal_.string(),
        "FAUX_MOTEUR_PREFERENCES=" + (dossier / "preferences.json").string(),
    };
    std::vector<char*> envp;
    // These pointers lead into the strings of `environnement`, which must not be changed or
    // destroyed before execve has copied them.
    for (auto& v : environnement) envp.push_back(v.data());
    envp.push_back(nullptr);
    const char* programme = PELMORANE_MOTEUR_SIMULE;
    // The strings and arrays are prepared before this point, because the child of a process with
    // several threads may only make simple system calls until execve.
    pid_ = ::fork();
    // The child leads its own process group and asks to be killed if its parent goes, so an
    // aborted test run leaves no engine behind. _exit is reached only if execve fails, and skips
    // the cleanup inherited from the test process.
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int nul = ::open("/dev/null", O_RDWR);
      ::dup2(nul, 0);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
      char* argv[] = {const_cast<char*>(programme), nullptr};
      ::execve(programme, argv, envp.data());
      ::_exit(127);
    }
    // Done on both sides of the fork: whichever process runs first, the group exists before the
    // destructor has to signal it.
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~MoteurSimule() {
    // After a failed fork pid_ is -1, and signalling -pid_ would mean process 1. Otherwise the
    // whole group is killed, then the child is reaped so that it does not remain a zombie.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  backend::AdresseDuMoteur adresse() const { return {"127.0.0.1", port_}; }
  bool pret() const {
    return attendre_que([&] { return backend::sonder_health(adresse(), 200ms) == backend::ReponseDeSante::NotreMoteur; });
  }
  // The position requests the engine received, as it journaled them.
  std::vector<nlohmann::json> remises() const {
    std::vector<nlohmann::json> trouvees;
    std::ifstream fichier(journal_);
    for (std::string ligne; std::getline(fichier, ligne);) {
      // Parsing without exceptions: a line the engine is still writing becomes a discarded value,
      // is not an object and is skipped. The journal is read from the start at each call, so a
      // later call can pick that line up.
      const auto e = nlohmann::json::parse(ligne, nullptr, false);
      if (e.is_object() && e.value("evenement", "") == "requete" && e.value("chemin", "") == kCheminDeLaPosition) {
        trouvees.push_back(e);
      }
    }
    return trouvees;
  }

 private:
  std::uint16_t port_;
  std::filesystem::path journal_;
  pid_t pid_ = -1;
};

TEST(Position, le_moteur_simule_recoit_la_position_grossiere) {
  test::DossierTemporaire dossier;
  const std::string jeton = "fedcba9876543210fedcba9876543210";
  MoteurSimule moteur(dossier, jeton, R"({"localisation_de_la_borne":true})");
  ASSERT_TRUE(moteur.pret());
  test::ecrire_le_fichier(dossier / "position.json",
                          R"({"position":{"latitude":48.856614,"longitude":2.3522219,"precision":35}})");

  journal::CaptureInstallee capture;
  // The bench still provides the clock and the waits; the engine, the exchange and the file-backed
  // source replace its fakes.
  Banc banc;
  *banc.jeton = jeton;
  LiensDeLaPosition liens = banc.liens();
  liens.echange = echange_avec(moteur.adresse());
  liens.source = plateforme::source_de_position_simulee((dossier / "position.json").string());
  LecteurDePosition lecteur(std::move(liens));
  demarrer_la_position(lecteur, kPret);

  ASSERT_TRUE(attendre_que([&] { return capture->contient("[position] etat de la localisation : ok"); }));
  const auto remises = moteur.remises();
  ASSERT_EQ(remises.size(), 1u);
  // The engine journals its verdict on the token, so this shows that the header carried the same
  // value the engine was started with.
  EXPECT_EQ(remises[0]["jeton"], "valide");
  EXPECT_EQ(remises[0]["statut"], 202);
  EXPECT_EQ(remises[0]["corps"].dump(), R"({"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100})");

  // The operator withdraws the permission: the next requested pass stops at the preference.
  const std::string retrait = R"({"localisation_de_la_borne":false})";
  // Sent directly to the engine, not through the reader, which therefore learns of the change only
  // by reading the preference again at its next pass.
  const auto reponse = backend::requete_locale(
      moteur.adresse(),
      "PUT /api/v1/settings/preferences HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " + std::to_string(retrait.size()) + "\r\nConnection: close\r\n\r\n" + retrait,
      2s);
  ASSERT_TRUE(reponse && reponse->statut == 200);
  // Puts the request beyond the ten-second limit on manual requests; the real time spent so far
  // does not count.
  banc.horloge->avancer(10s);
  EXPECT_TRUE(relancer_la_lecture(lecteur).relancee);
  ASSERT_TRUE(attendre_que([&] { return capture->contient("[position] reglage du poste : ne pas transmettre"); }));
  // Still the post from the first pass: the withdrawn permission stopped the second one before it
  // could send a position.
  EXPECT_EQ(moteur.remises().size(), 1u);
}

}  // namespace
}  // namespace pelmorane::position
