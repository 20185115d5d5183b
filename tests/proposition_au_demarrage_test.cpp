// The start-up proposal's polling loop with the engine's answers played, and its answer
// after the start-up review. Limits are shortened; the loop's shape is what is tested.
#include "maj_en_fond/proposition_au_demarrage.h"

#include <gtest/gtest.h>

#include <atomic>

#include "outils.h"
#include "plateforme/journal.h"
#include "service_de_maj_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A queue with only files in it; the other counts keep their defaults, which is why the expected
// messages show 0 photos and 0 e-mails.
envoi_de_fond::EtatDeLEnvoi file(std::uint64_t fichiers) {
  envoi_de_fond::EtatDeLEnvoi e;
  e.mode = "normal";
  e.fichiers_a_envoyer = fichiers;
  return e;
}

// Everything one proposal needs, with a played setting and a played queue. The context's callbacks
// capture `this`, so a scene must stay where it was built.
struct Scene {
  test::DossierTemporaire dossier;
  test::ServiceDeMajScripte service;
  ContexteDeLaProposition contexte;
  // The defaults favour the proposal: setting on, queue empty. A test then changes only what it is
  // about. The argument is the number of the call, starting at 1.
  std::function<std::optional<bool>(int)> preference = [](int) { return true; };
  std::function<std::optional<envoi_de_fond::EtatDeLEnvoi>(int)> envoi = [](int) { return file(0); };
  std::atomic<int> lectures_de_preference{0}, lectures_de_l_envoi{0};

  Scene() {
    contexte.examen.etat = MiseAJourEnFond_nouveau();
    contexte.examen.service = &service;
    contexte.examen.dossier_de_donnees = [this] { return dossier.chemin(); };
    contexte.examen.version_courante = "0.9.6";
    contexte.lectures.preference = [this](std::chrono::nanoseconds d) {
      // Each reading of the setting must be given its own limit of 2.5 s, whatever the limit of
      // the whole loop.
      EXPECT_EQ(d, 2500ms);
      return preference(++lectures_de_preference);
    };
    contexte.lectures.etat_de_l_envoi = [this](std::chrono::nanoseconds) { return envoi(++lectures_de_l_envoi); };
    contexte.limite = 1s;
    contexte.pas = 50ms;
  }
  void garder(const std::string& version) {
    // The path is dereferenced unchecked, so the version must be one that chemin_du_paquet
    // accepts.
    PaquetGarde p{test::description(version), *chemin_du_paquet(dossier.chemin(), version)};
    garder_le_paquet(contexte.examen.etat, p);
  }
};

TEST(PropositionAuDemarrage, rien_de_garde) {
  Scene s;
  journal::CaptureInstallee capture;
  EXPECT_EQ(proposer_maj_au_demarrage(s.contexte), std::nullopt);
  // With no package kept, the function must return before it asks the engine for anything or
  // writes to the log.
  EXPECT_EQ(s.lectures_de_preference, 0);
  EXPECT_TRUE(capture->messages().empty());
}

TEST(PropositionAuDemarrage, proposee_des_que_la_file_se_lit) {
  Scene s;
  s.garder("0.9.7");
  // The queue is unreadable on passes 1 and 2 and empty on pass 3, hence three readings. The
  // setting, known since pass 1, is not asked for again.
  s.envoi = [](int n) { return n < 3 ? std::nullopt : std::optional(file(0)); };
  journal::CaptureInstallee capture;
  EXPECT_EQ(proposer_maj_au_demarrage(s.contexte), "0.9.7");
  EXPECT_EQ(s.lectures_de_preference, 1) << "le réglage est lu une fois";
  EXPECT_EQ(s.lectures_de_l_envoi, 3);
  EXPECT_TRUE(capture->contient("[maj-auto] demarrage : la version 0.9.7 est proposee avant le demarrage de la borne"));
}

TEST(PropositionAuDemarrage, refus) {
  struct Cas {
    const char* nom;
    std::function<void(Scene&)> preparer;
    std::string raison;
  };
  // One ground for refusal per case. In the third the setting is unreadable as well, which shows
  // that a guest session is enough to refuse without waiting for it.
  const std::vector<Cas> cas{
      {"réglage non", [](Scene& s) { s.preference = [](int) { return false; }; }, "reglage Non"},
      {"fichiers à envoyer", [](Scene& s) { s.envoi = [](int) { return std::optional(file(2)); }; },
       "file d'envoi : 0 photo(s), 2 fichier(s), 0 e-mail(s) a envoyer"},
      {"parcours et réglage illisible",
       [](Scene& s) {
         s.preference = [](int) { return std::optional<bool>(); };
         update_gate::try_acquire_parcours_token(s.contexte.gate);
       },
       "session d'invite en cours"},
      {"échec plus tôt", [](Scene& s) { noter_l_installation_ratee(s.contexte.examen.etat); }, "echec pendant ce lancement"},
  };
  for (const auto& c : cas) {
    // A new scene per case: a token taken or a failure noted in one would also refuse the next.
    Scene s;
    s.garder("0.9.7");
    // Done before the capture is installed, so that only messages of the proposal itself are
    // looked at.
    c.preparer(s);
    journal::CaptureInstallee capture;
    EXPECT_EQ(proposer_maj_au_demarrage(s.contexte), std::nullopt) << c.nom;
    // One queue reading even when the setting says no: a pass reads both before it decides.
    EXPECT_EQ(s.lectures_de_l_envoi, 1) << c.nom << " : décidé dès le premier passage";
    EXPECT_TRUE(capture->contient("[maj-auto] demarrage : version 0.9.7 prete, pas proposee (" + c.raison + ")"))
        << c.nom;
  }
}

TEST(PropositionAuDemarrage, moteur_illisible_jusqu_a_la_limite) {
  Scene s;
  s.garder("0.9.7");
  s.preference = [](int) { return std::optional<bool>(); };
  s.envoi = [](int) { return std::optional<envoi_de_fond::EtatDeLEnvoi>(); };
  s.contexte.limite = 500ms;
  s.contexte.pas = 100ms;
  journal::CaptureInstallee capture;
  EXPECT_EQ(proposer_maj_au_demarrage(s.contexte), std::nullopt);
  // Passes at 0, 100, 200, 300 ms; the one at 400 ms would end at the limit.
  EXPECT_GE(s.lectures_de_preference, 3);
  // An unreadable setting is asked for again on each pass, unlike one already known. The range
  // from 3 to 5 allows for sleeps that run long or short.
  EXPECT_LE(s.lectures_de_preference, 5);
  // The time is written in whole seconds, so the 500 ms limit shows as 0.
  EXPECT_TRUE(capture->contient("[maj-auto] demarrage : version 0.9.7 prete, pas proposee : moteur illisible apres 0 s "
                                "(reglage illisible, file d'envoi illisible)"));
}

TEST(PropositionAuDemarrage, un_parcours_qui_commence_pendant_l_attente) {
  Scene s;
  s.garder("0.9.7");
  s.envoi = [&s](int n) {
    // The token is taken inside the second queue reading. That pass has already looked for a
    // session, so it ends undecided and the third one refuses.
    if (n == 2) update_gate::try_acquire_parcours_token(s.contexte.gate);
    return std::optional<envoi_de_fond::EtatDeLEnvoi>();
  };
  journal::CaptureInstallee capture;
  EXPECT_EQ(proposer_maj_au_demarrage(s.contexte), std::nullopt);
  EXPECT_EQ(s.lectures_de_l_envoi, 3) << "le passage suivant voit le parcours";
  EXPECT_TRUE(capture->contient("pas proposee (session d'invite en cours)"));
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
