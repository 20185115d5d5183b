/*
 * Checks the launcher on real processes: the fixture gives each test a fresh launcher, most
 * commands run the `enfant` helper, and what the process handle reports is compared with what
 * waitpid and /proc show. By default a guard process is the child's parent, and closing the job
 * makes it kill and collect the descendants. The children of the test process are state shared by
 * the tests, so one left behind can fail a later check that none remain in the same run. Tests on
 * descendants wait for a file of pids before they close or kill, so that the processes exist by
 * then.
 */
#include "plateforme/processus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "attente.h"
#include "outils.h"
#include "processus_aide.h"

namespace pelmorane::plateforme {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder comes from a macro that the build must define. The first argument given to this
// helper selects its behaviour, such as "sortir" with an exit code or "dormir".
const fs::path kEnfant = fs::path(PELMORANE_DOSSIER_AIDES) / "enfant";

// Processes orphaned by the tests (grandchildren, children of a killed launcher) come back
// to the test process, which can then see how they ended and collect them.
class Processus : public ::testing::Test {
 protected:
  // The attribute belongs to the process, so setting it once before the first test is enough.
  // Without it orphans would go to another ancestor, and waitpid here could not read how they
  // ended.
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  // A fatal assertion here makes GoogleTest skip the test body, which is why the bodies use
  // lanceur_ without checking it. The streamed error() is evaluated only when the assertion fails,
  // so it is not asked of a result that holds a value.
  void SetUp() override {
    auto lanceur = Lanceur::creer();
    ASSERT_TRUE(lanceur.has_value()) << lanceur.error();
    lanceur_ = *lanceur;
  }

  // Fields not set here keep their defaults; tests that need a folder, an environment or another
  // output change them on the returned object before launching.
  static CommandeDeLancement commande(std::vector<std::string> arguments) {
    CommandeDeLancement c;
    c.executable = kEnfant;
    c.arguments = std::move(arguments);
    return c;
  }

  // Polls every 5 ms until the exit can be read. An empty result means the delay ran out, and
  // callers assert on it before they look at the value.
  static std::optional<FinDuProcessus> attendre_la_fin(const ProcessusEnfant& processus,
                                                       std::chrono::milliseconds delai = test::kPatience) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < fin) {
      auto sortie = processus.essayer_de_lire_la_sortie();
      EXPECT_TRUE(sortie.has_value()) << sortie.error();
      // Two levels: the outer one is empty when the reading failed, the inner one when the child
      // still runs. A failed reading is recorded as a test failure, and the loop goes on until the
      // delay ends.
      if (sortie && *sortie) return *sortie;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // How an orphan that came back to us ended (its raw wait status), collecting it; none if
  // it is gone without coming back, or still runs after the delay (it is then killed).
  static std::optional<int> fin_de_l_orphelin(pid_t pid, std::chrono::milliseconds delai = test::kPatience) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < fin) {
      int statut = 0;
      // WNOHANG keeps the loop within its delay. The answer is the pid once the orphan is
      // collected, 0 while it is our child and still runs, and -1 while it is not our child.
      const pid_t recolte = ::waitpid(pid, &statut, WNOHANG);
      if (recolte == pid) return statut;
      // Not ours (yet): an orphan comes back only once its parent has ended.
      if (recolte < 0 && !fs::exists("/proc/" + std::to_string(pid))) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The process was killed and waited for just above, so a late orphan does not stay behind for
    // the next tests, and the caller still sees a failure.
    return std::nullopt;
  }

  // A zombie keeps its /proc entry until it is collected, so the entry's existence does not prove
  // life: the state, the third field, decides. The name is read as one word, which requires a
  // process name without spaces.
  static bool est_vivant(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_texte, nom, etat;
    if (!(stat >> pid_texte >> nom >> etat)) return false;
    return etat != "Z" && etat != "X";
  }

  // Reads until the end of the pipe, which comes once its writers have closed it. An error ends
  // the reading too, and what had arrived before it is returned.
  static std::string tout_lire(Tuyau& tuyau) {
    std::string contenu;
    char tampon[4096];
    for (;;) {
      auto lus = tuyau.lire(tampon);
      if (!lus || *lus == 0) return contenu;
      contenu.append(tampon, *lus);
    }
  }

  // The parent's pid as /proc tells it; 0 when the process is gone.
  static pid_t parent_de(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string contenu;
    if (!std::getline(stat, contenu)) return 0;
    // The name stands in parentheses and may itself hold spaces or a ')', so the fields are
    // counted from the last ')'. From "42 (enfant) S 17 1" the rest is "S 17 1", which gives state
    // S and parent 17.
    std::istringstream reste(contenu.substr(contenu.rfind(')') + 2));
    std::string etat;
    pid_t parent = 0;
    reste >> etat >> parent;
    return parent;
  }

  // The condition is tried before the clock is read, so it is tested at least once, and once more
  // after the last sleep, whatever the delay.
  static bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = test::kPatience) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > fin) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The pids a child wrote into `fichier`, one a line, once it is there.
  static std::vector<pid_t> lire_les_pids(const fs::path& fichier) {
    // Only the file's existence is awaited, so the helper has to make it appear with its content
    // complete. If it does not come in time the list is empty, and the callers' check of the count
    // fails.
    attendre_que([&] { return fs::exists(fichier); });
    std::vector<pid_t> pids;
    std::ifstream flux(fichier);
    for (pid_t pid; flux >> pid;) pids.push_back(pid);
    return pids;
  }

  static bool aucun_enfant_restant() {
    siginfo_t info{};
    // WNOWAIT leaves an ended child collectable, so asking changes nothing. The call gives 0 when
    // a child is still running or is a zombie; only the absence of both gives ECHILD.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
  }

  // Replaced for every test by SetUp. One test drops it early to see what happens to a running
  // child.
  std::shared_ptr<Lanceur> lanceur_;
};

TEST_F(Processus, echec_du_lancement_rapporte_sans_enfant_muet) {
  test::DossierTemporaire dossier;
  test::ecrire_le_fichier(dossier / "pas-executable", "#!/bin/sh\nexit 0\n");
  // `attendu` is a fragment looked for in the error text, so each case must fail for its own
  // reason and not just fail.
  struct Cas {
    CommandeDeLancement commande;
    std::string attendu;
  };
  std::vector<Cas> cas;
  {
    CommandeDeLancement c;
    c.executable = dossier / "absent";
    cas.push_back({c, "No such file"});
  }
  {
    CommandeDeLancement c;
    c.executable = dossier / "pas-executable";
    cas.push_back({c, "Permission denied"});
  }
  {
    // The program itself is valid here, so the failure can only come from the folder, and the
    // message must say so.
    CommandeDeLancement c = commande({"sortir", "0"});
    c.dossier_de_travail = dossier / "pas-de-dossier";
    cas.push_back({c, "dossier de travail"});
  }
  {
    CommandeDeLancement c = commande({"sortir", "0"});
    // A name holding '=' cannot be told from its value: "A=B" set to "x" would be read back as A
    // with the value "B=x".
    c.environnement = {{"A=B", "x"}};
    cas.push_back({c, "nom de variable"});
  }
  for (const auto& c : cas) {
    auto lancement = lanceur_->lancer(c.commande);
    ASSERT_FALSE(lancement.has_value()) << c.attendu;
    EXPECT_NE(lancement.error().find(c.attendu), std::string::npos) << lancement.error();
    EXPECT_NE(lancement.error().find("impossible"), std::string::npos) << lancement.error();
  }
  // Counts a guard as well as a child, so a failed launch must leave neither, not even as a
  // zombie.
  EXPECT_TRUE(aucun_enfant_restant()) << "un enfant en échec est récolté";
}

// The exit is read three times: while polling, again at once, and after the job is closed. The
// system gives a status only once to the one who collects it, so the later answers have to come
// from a kept value.
TEST_F(Processus, code_de_sortie_lu_autant_de_fois_qu_on_veut_avant_et_apres_la_fermeture) {
  for (const bool gardien : {true, false}) {
    SCOPED_TRACE(gardien ? "avec gardien" : "sans gardien");
    // The fixture's launcher has the default options, so each variant makes its own.
    auto lanceur = Lanceur::creer({.gardien = gardien});
    ASSERT_TRUE(lanceur.has_value());
    auto lancement = (*lanceur)->lancer(commande({"sortir", "3"}));
    ASSERT_TRUE(lancement.has_value()) << lancement.error();
    // The reason is set exactly when there is no guard: the launch succeeds without one, but says
    // that the job is not available.
    EXPECT_EQ(lancement->job_indisponible.has_value(), !gardien);
    auto& processus = lancement->processus;
    const auto fin = attendre_la_fin(processus);
    ASSERT_TRUE(fin.has_value());
    EXPECT_EQ(fin->maniere, FinDuProcessus::Maniere::Code);
    EXPECT_EQ(fin->valeur, 3);
    EXPECT_EQ(fin->texte(), "code 3");
    const auto encore = processus.essayer_de_lire_la_sortie();
    ASSERT_TRUE(encore.has_value() && encore->has_value());
    EXPECT_EQ((*encore)->valeur, 3);

    auto job = processus.job();
    EXPECT_TRUE(job.fermer());
    EXPECT_TRUE(job.est_ferme());
    // The pid is gone from /proc by now, so the reading that follows cannot be asking the system
    // about the child.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(processus.pid())));
    const auto apres = processus.essayer_de_lire_la_sortie();
    ASSERT_TRUE(apres.has_value() && apres->has_value());
    EXPECT_EQ((*apres)->valeur, 3);
    EXPECT_TRUE(aucun_enfant_restant());
  }
}

TEST_F(Processus, tuer_donne_la_fin_par_signal) {
  auto lancement = lanceur_->lancer(commande({"dormir"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  auto& processus = lancement->processus;
  // A running child is a successful reading with nothing inside, as opposed to an error.
  const auto en_cours = processus.essayer_de_lire_la_sortie();
  ASSERT_TRUE(en_cours.has_value());
  EXPECT_FALSE(en_cours->has_value());

  ASSERT_TRUE(processus.tuer().has_value());
  const auto fin = attendre_la_fin(processus);
  ASSERT_TRUE(fin.has_value());
  EXPECT_EQ(fin->maniere, FinDuProcessus::Maniere::Signal);
  EXPECT_EQ(fin->valeur, SIGKILL);
  EXPECT_EQ(fin->texte(), "signal 9 (SIGKILL)");
  // The shell's convention for a death by signal: 128 + 9 = 137.
  EXPECT_EQ(fin->code_equivalent(), 137);
  EXPECT_TRUE(processus.tuer().has_value()) << "tuer un enfant déjà mort n'est pas une erreur";
}

// Runs twice because the guard must find the descendants both through a living child and after the
// child has gone and left them orphaned.
TEST_F(Processus, fermer_le_job_tue_tous_les_descendants) {
  for (const bool enfant_deja_sorti : {false, true}) {
    SCOPED_TRACE(enfant_deja_sorti ? "enfant deja sorti" : "enfant en vie");
    test::DossierTemporaire dossier;
    const fs::path fichier = dossier / "pids";
    std::vector<std::string> arguments{"descendants", fichier.string()};
    if (enfant_deja_sorti) arguments.push_back("quitter");
    auto lancement = lanceur_->lancer(commande(arguments));
    ASSERT_TRUE(lancement.has_value()) << lancement.error();
    EXPECT_FALSE(lancement->job_indisponible.has_value());
    auto job = lancement->processus.job();
    const auto descendants = lire_les_pids(fichier);
    // Stops here if the helper wrote fewer pids: the checks below would otherwise pass over a
    // short or empty list without proving anything.
    ASSERT_EQ(descendants.size(), 4u);
    if (enfant_deja_sorti) {
      const auto fin = attendre_la_fin(lancement->processus);
      ASSERT_TRUE(fin.has_value());
      EXPECT_EQ(fin->valeur, 0);
    }
    // The job holds them while it is open, even once the child is gone.
    for (const pid_t pid : descendants) EXPECT_TRUE(est_vivant(pid)) << pid;

    EXPECT_TRUE(job.fermer());
    if (!enfant_deja_sorti) {
      // Read directly, without polling: the child's end must already be known when fermer returns.
      const auto fin = lancement->processus.essayer_de_lire_la_sortie();
      ASSERT_TRUE(fin.has_value() && fin->has_value());
      EXPECT_EQ((*fin)->valeur, SIGKILL);
    }
    // Killed and collected by the time the closing returns: not even a zombie is left.
    for (const pid_t pid : descendants) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
    EXPECT_TRUE(aucun_enfant_restant());
  }
}

TEST_F(Processus, tuer_l_enfant_laisse_le_job_ouvert) {
  test::DossierTemporaire dossier;
  const fs::path fichier = dossier / "pids";
  auto lancement = lanceur_->lancer(commande({"descendants", fichier.string()}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  // The order of the pids matters in this test: the first is the descendant that stayed in the
  // child's group, the others have left it.
  const auto descendants = lire_les_pids(fichier);
  ASSERT_EQ(descendants.size(), 4u);
  ASSERT_TRUE(lancement->processus.tuer().has_value());
  const auto fin = attendre_la_fin(lancement->processus);
  ASSERT_TRUE(fin.has_value());
  EXPECT_EQ(fin->valeur, SIGKILL);
  // The child's own group went with it; what left its group waits for the job's closing.
  EXPECT_TRUE(attendre_que([&] { return !est_vivant(descendants[0]); }));
  // Checked after the first one is seen dead, so that the signal sent to the group has had its
  // effect before the survivors are looked at.
  for (std::size_t i = 1; i < descendants.size(); ++i) EXPECT_TRUE(est_vivant(descendants[i])) << descendants[i];
  EXPECT_TRUE(lancement->processus.job().fermer());
  for (const pid_t pid : descendants) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
}

TEST_F(Processus, la_mort_du_gardien_emporte_l_enfant) {
  auto lancement = lanceur_->lancer(commande({"dormir"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  auto& processus = lancement->processus;
  // The guard has no handle of its own here; it is found as the parent of the child, and the next
  // checks confirm that it sits between the child and the test.
  const pid_t gardien = parent_de(processus.pid());
  // parent_de gives 0 for a process that is gone, and kill with pid 0 signals the caller's whole
  // process group, so this check must come before the kill.
  ASSERT_GT(gardien, 0);
  ASSERT_NE(gardien, ::getpid()) << "le gardien est le parent de l'enfant";
  ASSERT_EQ(parent_de(gardien), ::getpid());

  ::kill(gardien, SIGKILL);
  // The child, an orphan now, comes back to the test process: dead by its parent-death signal.
  const auto statut = fin_de_l_orphelin(processus.pid());
  ASSERT_TRUE(statut.has_value()) << "l'enfant a survécu à son gardien";
  EXPECT_TRUE(WIFSIGNALED(*statut) && WTERMSIG(*statut) == SIGKILL);
  // The watcher has to wake even though nobody can report an exit code any more; otherwise a
  // caller waiting for the end would sit out its whole delay.
  EXPECT_TRUE(processus.guetteur().attendre(10s));
  const auto sortie = processus.essayer_de_lire_la_sortie();
  // An error, not an empty value: an empty value would mean that the child still runs. Killing and
  // closing still succeed afterwards, since nothing is left to end.
  ASSERT_FALSE(sortie.has_value());
  EXPECT_NE(sortie.error().find("gardien du job disparu"), std::string::npos) << sortie.error();
  EXPECT_TRUE(processus.tuer().has_value());
  EXPECT_TRUE(processus.job().fermer());
  EXPECT_TRUE(aucun_enfant_restant());
}

TEST_F(Processus, fermer_le_job_ne_bloque_jamais_sans_limite) {
  auto lancement = lanceur_->lancer(commande({"dormir"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  const pid_t enfant = lancement->processus.pid();
  const pid_t gardien = parent_de(enfant);
  // Needed before the SIGSTOP: with 0 the signal would stop the test's own process group.
  ASSERT_GT(gardien, 0);
  // A guard that cannot act (stopped here; in the field, a process stuck in a driver that
  // it waits for) holds the closing only as long as the limit.
  ::kill(gardien, SIGSTOP);
  auto job = lancement->processus.job();
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(job.fermer(200ms));
  const auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_GE(duree, 200ms);
  // The lower bound shows that the closing really waited for its limit, while the upper one leaves
  // room for a slow machine.
  EXPECT_LT(duree, 2s);
  EXPECT_FALSE(job.fermer()) << "a second closing gives the first answer at once";
  // Once it can act, the guard ends the job and is collected in the background.
  ::kill(gardien, SIGCONT);
  EXPECT_TRUE(attendre_que([&] { return !fs::exists("/proc/" + std::to_string(gardien)); }));
  // Looked at only after the guard has disappeared, because the guard ends the child before it
  // ends itself.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(enfant)));
}

TEST_F(Processus, le_guetteur_s_eveille_a_la_fin_de_l_enfant) {
  for (const bool gardien : {true, false}) {
    SCOPED_TRACE(gardien ? "avec gardien" : "sans gardien");
    auto lanceur = Lanceur::creer({.gardien = gardien});
    ASSERT_TRUE(lanceur.has_value());
    auto lancement = (*lanceur)->lancer(commande({"dormir"}));
    ASSERT_TRUE(lancement.has_value()) << lancement.error();
    const auto guetteur = lancement->processus.guetteur();
    EXPECT_FALSE(guetteur.attendre(20ms));
    // The signal goes straight to the pid and not through the handle, so the watcher has to notice
    // the end by itself. The 50 ms let the main thread start waiting first.
    std::thread tueur([pid = lancement->processus.pid()] {
      std::this_thread::sleep_for(50ms);
      ::kill(pid, SIGKILL);
    });
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_TRUE(guetteur.attendre(20s));
    // Well under the 20 s given to the wait, which tells a real wake-up from a delay that ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
    // Joined before the next fatal assertion: leaving the scope with a joinable thread would call
    // std::terminate.
    tueur.join();
    const auto fin = lancement->processus.essayer_de_lire_la_sortie();
    ASSERT_TRUE(fin.has_value() && fin->has_value());
    EXPECT_EQ((*fin)->valeur, SIGKILL);
    // Once the end is known, it wakes at once.
    EXPECT_TRUE(guetteur.attendre(20s));
  }
}

TEST_F(Processus, la_derniere_poignee_ferme_le_job) {
  auto lancement = lanceur_->lancer(commande({"dormir"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  const pid_t pid = lancement->processus.pid();
  // Held in an optional so that the test chooses the moment when the last handle goes.
  std::optional<Job> job = lancement->processus.job();
  // The process handle gone, the job still holds the child.
  { auto fin = std::move(*lancement); }
  // Gives a kill sent by mistake the time to show before the child is declared alive.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(est_vivant(pid));
  job.reset();
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  // The job's guard was dismissed and collected with it: nothing of the job is left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Processus, l_enfant_et_ses_descendants_meurent_avec_leur_lanceur_tue_par_sigkill) {
  test::DossierTemporaire dossier;
  const fs::path fichier = dossier / "pids";
  // This helper is a launcher in its own process: it starts the command it is given and writes the
  // child's pid as its first line.
  test::ProcessusAide lanceur_tue("lanceur_tue", {kEnfant.string(), "descendants", fichier.string()});
  const auto ligne = lanceur_tue.lire_une_ligne();
  ASSERT_TRUE(ligne.has_value());
  const pid_t enfant = std::stoi(*ligne);
  ASSERT_GT(enfant, 0) << *ligne;
  // Read while the launcher still lives, because the pid can no longer be found through the child
  // once the job has ended.
  const pid_t gardien = parent_de(enfant);
  auto tous = lire_les_pids(fichier);
  ASSERT_EQ(tous.size(), 4u);
  tous.push_back(enfant);
  for (const pid_t pid : tous) EXPECT_TRUE(est_vivant(pid)) << pid;

  lanceur_tue.tuer();
  // The guard, orphaned, comes back to the test process once it has ended the job.
  const auto statut = fin_de_l_orphelin(gardien);
  ASSERT_TRUE(statut.has_value()) << "le gardien n'a pas fini";
  // A normal exit with code 0, not a death by signal: the guard ran its cleaning to the end after
  // losing its launcher. Only then are the pids checked.
  EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0);
  for (const pid_t pid : tous) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid << " a survécu";
}

TEST_F(Processus, l_enfant_meurt_avec_le_lanceur_detruit) {
  auto lancement = lanceur_->lancer(commande({"dormir"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  // The launch result is still held, so it is the launcher's end and not that of the last job
  // handle which kills the child.
  lanceur_.reset();
  const auto fin = attendre_la_fin(lancement->processus);
  ASSERT_TRUE(fin.has_value());
  EXPECT_EQ(fin->valeur, SIGKILL);
}

TEST_F(Processus, l_enfant_survit_au_fil_qui_l_a_demande) {
  // The parent-death signal follows the thread that forks: a launch asked from a thread
  // that ends (a supervision run) must not take the engine with it.
  std::optional<Lancement> lancement;
  std::thread([&] {
    auto resultat = lanceur_->lancer(commande({"dormir"}));
    // A fatal assertion in a lambda leaves only the lambda, so the test itself checks `lancement`
    // again after the join.
    ASSERT_TRUE(resultat.has_value()) << resultat.error();
    lancement.emplace(std::move(*resultat));
  }).join();
  ASSERT_TRUE(lancement.has_value());
  // The thread has ended by now; the pause lets a parent-death signal arrive, if one was sent,
  // before the child is found still running.
  std::this_thread::sleep_for(50ms);
  const auto sortie = lancement->processus.essayer_de_lire_la_sortie();
  ASSERT_TRUE(sortie.has_value());
  EXPECT_FALSE(sortie->has_value());
}

TEST_F(Processus, sortie_et_erreurs_arrivent_par_les_tuyaux) {
  auto lancement = lanceur_->lancer(commande({"ecrire"}));
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  ASSERT_TRUE(lancement->sortie.has_value());
  ASSERT_TRUE(lancement->erreurs.has_value());
  std::string erreurs;
  // Both pipes are drained at the same time. Read one after the other, a child blocked on a full
  // pipe would never close the one being waited for.
  std::thread lecteur([&] { erreurs = tout_lire(*lancement->erreurs); });
  const std::string sortie = tout_lire(*lancement->sortie);
  lecteur.join();
  // 15 + 20000 + 27 = 20042 bytes, so tout_lire needs at least five reads of 4096. The last line
  // without an end and the "\r\n" on the other pipe show that the bytes pass unchanged.
  EXPECT_EQ(sortie, "premiere ligne\n" + std::string(20000, 'x') + "\nfin sans retour a la ligne");
  EXPECT_EQ(erreurs, "une erreur\r\n");
  const auto fin = attendre_la_fin(lancement->processus);
  ASSERT_TRUE(fin.has_value());
  EXPECT_EQ(fin->valeur, 0);
}

TEST_F(Processus, sorties_jetees_sur_demande) {
  CommandeDeLancement c = commande({"ecrire"});
  c.sorties = FluxDeSortie::Neant;
  auto lancement = lanceur_->lancer(c);
  ASSERT_TRUE(lancement.has_value()) << lancement.error();
  EXPECT_FALSE(lancement->sortie.has_value());
  EXPECT_FALSE(lancement->erreurs.has_value());
  const auto fin = attendre_la_fin(lancement->processus);
  ASSERT_TRUE(fin.has_value());
  // Code 0 shows that the helper could write everything although nobody reads it.
  EXPECT_EQ(fin->valeur, 0);
}

TEST_F(Processus, environnement_dossier_priorite_et_isolement_de_l_enfant) {
  test::DossierTemporaire dossier;
  ::setenv("PELMORANE_A_RETIRER", "oui", 1);
  ::setenv("PELMORANE_A_REMPLACER", "avant", 1);
  ::setenv("PELMORANE_GARDEE", "gardee", 1);
  // A descriptor this program left inheritable must not reach the child.
  const int fuite = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fuite, 0);

  for (const bool reduite : {false, true}) {
    CommandeDeLancement c = commande({"decrire", "PELMORANE_A_RETIRER", "PELMORANE_A_REMPLACER", "PELMORANE_AJOUTEE",
                                      "PELMORANE_GARDEE"});
    c.dossier_de_travail = dossier.chemin();
    c.priorite_reduite = reduite;
    // An empty optional removes a variable, a value sets or replaces it, and a variable not listed
    // is inherited as it is. Removing one that does not exist must not fail the launch.
    c.environnement = {{"PELMORANE_A_RETIRER", std::nullopt},
                       {"PELMORANE_A_REMPLACER", "apres"},
                       {"PELMORANE_AJOUTEE", "1"},
                       {"PELMORANE_ABSENTE_A_RETIRER", std::nullopt}};
    auto lancement = lanceur_->lancer(c);
    ASSERT_TRUE(lancement.has_value()) << lancement.error();
    std::map<std::string, std::string> description;
    std::istringstream lignes(tout_lire(*lancement->sortie));
    for (std::string ligne; std::getline(lignes, ligne);) {
      // Cut at the first '=', so a value may contain others.
      const auto egal = ligne.find('=');
      description[ligne.substr(0, egal)] = ligne.substr(egal + 1);
    }
    EXPECT_EQ(description["PELMORANE_A_RETIRER"], "(absente)");
    EXPECT_EQ(description["PELMORANE_A_REMPLACER"], "apres");
    EXPECT_EQ(description["PELMORANE_AJOUTEE"], "1");
    EXPECT_EQ(description["PELMORANE_GARDEE"], "gardee");
    // The child sees its folder with symbolic links resolved, so the expected path is resolved as
    // well.
    EXPECT_EQ(description["dossier"], fs::canonical(dossier.chemin()).string());
    errno = 0;
    const int nice_ici = ::getpriority(PRIO_PROCESS, 0);
    // Five steps lower in priority, capped at 19, the lowest: 0 becomes 5, and 16 becomes 19.
    EXPECT_EQ(description["nice"], std::to_string(reduite ? std::min(nice_ici + 5, 19) : nice_ici));
    EXPECT_EQ(description["groupe_propre"], "1");
    EXPECT_EQ(description["session_propre"], "1");
    EXPECT_EQ(description["terminal"], "0");
    EXPECT_EQ(description["entree_vide"], "1");
    // The descriptor opened above without close-on-exec is still open here, so 0 shows that the
    // launch closed it for the child.
    EXPECT_EQ(description["descripteurs_en_plus"], "0");
  }
  ::close(fuite);
  ::unsetenv("PELMORANE_A_RETIRER");
  ::unsetenv("PELMORANE_A_REMPLACER");
  ::unsetenv("PELMORANE_GARDEE");
}

TEST_F(Processus, lancements_simultanes_de_plusieurs_fils) {
  std::vector<std::thread> fils;
  std::atomic<int> reussis{0};
  for (int i = 0; i < 8; ++i) {
    // `i` is copied because the loop changes it while the threads run; the rest is shared by
    // reference and outlives them, thanks to the joins.
    fils.emplace_back([&, i] {
      auto lancement = lanceur_->lancer(commande({"sortir", std::to_string(i)}));
      if (!lancement) return;
      const auto fin = attendre_la_fin(lancement->processus);
      // Each thread expects its own code, 0 to 7, so an exit handed to the wrong launch would
      // leave the count below 8. Failures show in that count too, as the lambda just returns.
      if (fin && fin->valeur == i) ++reussis;
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(reussis.load(), 8);
  EXPECT_TRUE(aucun_enfant_restant());
}

}  // namespace
}  // namespace pelmorane::plateforme
