/*
 * Tests the screen colour picker at two levels. The first half runs prendre_la_couleur on a
 * scripted surface that replays mouse and key events and notes which ones the picker swallowed.
 * The second half runs it on the X11 surface of a private Xvfb server, where XTest produces the
 * input and a test window shows what got through. In both, a clock whose sleeps are let go one at
 * a time replaces the waiting, so a test decides which pick times out and when. When a pick runs
 * on another thread, the test waits until it has the screen before sending input.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "services/pipette/issue.h"
#include "services/pipette/prise.h"
#include "plateforme/horloge.h"
#include "plateforme/surface_de_prise.h"
#include "outils.h"

// Last: Xlib's macros (None, True, Status...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelmorane::pipette {
namespace {

using namespace std::chrono_literals;
using plateforme::BoutonDeSouris;
using plateforme::EvenementDeClavier;
using plateforme::EvenementDePrise;
using plateforme::EvenementDeSouris;

const IssueDeLaPrise kAnnulee = IssueDeLaPrise::annulee();

// A clock whose sleeps each wait until the test lets them go, in the order they began.
class HorlogeARetenue final : public plateforme::Horloge {
 public:
  // The time itself is real; only the sleeps are under the test's control.
  plateforme::Instant monotone() const override { return plateforme::HorlogeMonotone::now(); }
  plateforme::InstantMural murale() const override { return std::chrono::system_clock::now(); }
  // The length is ignored. The sleep takes the next ticket (0, 1, 2...) and blocks until that
  // number has been let go.
  void dormir(std::chrono::nanoseconds) override {
    std::unique_lock verrou(mutex_);
    const int ticket = suivant_++;
    // Wakes attendre_les_dormeurs, which shares this condition variable with the sleepers. That is
    // why notify_all is needed: notify_one could wake the wrong waiter.
    changement_.notify_all();
    changement_.wait(verrou, [&] { return liberes_.contains(ticket); });
  }
  // Numbers stay in the set, so a ticket let go before its sleep begins is not lost: that sleep
  // returns at once.
  void liberer(int ticket) {
    {
      std::lock_guard verrou(mutex_);
      liberes_.insert(ticket);
    }
    changement_.notify_all();
  }
  // Counts the sleeps begun since the clock was made, not those still asleep, so the number to ask
  // for grows with each pick. Returns false after 5 s.
  bool attendre_les_dormeurs(int nombre) {
    std::unique_lock verrou(mutex_);
    return changement_.wait_for(verrou, 5s, [&] { return suivant_ >= nombre; });
  }

 private:
  // Guards suivant_ and liberes_; changement_ is notified when either changes.
  std::mutex mutex_;
  std::condition_variable changement_;
  int suivant_ = 0;
  std::set<int> liberes_;
};

// ---- The core, on a scripted surface ----

class SurfaceFactice final : public plateforme::SurfaceDePrise {
  // Kept apart from the surface and shared with Reveil, so a wake-up object still held by a
  // time-out after the surface is gone refers to live memory.
  struct Etat {
    std::mutex mutex;
    std::condition_variable changement;
    std::deque<EvenementDePrise> evenements;
    bool arret = false;
    // True while pomper runs its loop. A test waits for it to know that a pick is under way.
    bool pompe = false;
  };
  // Ends the loop of pomper from any thread, by raising the stop flag and waking the wait.
  struct Reveil final : plateforme::ReveilDeLaPrise {
    explicit Reveil(std::shared_ptr<Etat> e) : etat(std::move(e)) {}
    void poster_l_arret() override {
      std::lock_guard verrou(etat->mutex);
      etat->arret = true;
      etat->changement.notify_all();
    }
    std::shared_ptr<Etat> etat;
  };

 public:
  // The low byte is red: 0x0080ff has red ff, green 80 and blue 00, which the picker writes as
  // "#ff8000". Empty stands for a pixel that cannot be read.
  std::optional<plateforme::CouleurDePixel> pixel = 0x0080ff;
  bool refuser = false;
  // Atomic because a test may read it while a pick runs on another thread.
  std::atomic<int> prises{0};
  std::atomic<int> rendues{0};
  // One entry per event handed to the hook, in order, true when it was swallowed. Written without
  // the lock, so it may be read only after the pick has returned.
  std::vector<bool> avales;

  // May be called before the pick starts: the events stay queued until pomper takes them.
  void jouer(std::vector<EvenementDePrise> evenements) {
    std::lock_guard verrou(etat_->mutex);
    for (auto& e : evenements) etat_->evenements.push_back(e);
    etat_->changement.notify_all();
  }
  bool attendre_la_pompe() {
    std::unique_lock verrou(etat_->mutex);
    return etat_->changement.wait_for(verrou, 5s, [&] { return etat_->pompe; });
  }

  Statut prendre_l_ecran() override {
    if (refuser) return echec("écran refusé pour l'essai");
    ++prises;
    std::lock_guard verrou(etat_->mutex);
    // Drops the stop left by an earlier pick, without which pomper would return at once. The
    // queued events are kept on purpose, since tests load them beforehand.
    etat_->arret = false;
    return {};
  }
  void pomper(const std::function<bool(const EvenementDePrise&)>& crochet) override {
    std::unique_lock verrou(etat_->mutex);
    etat_->pompe = true;
    etat_->changement.notify_all();
    for (;;) {
      etat_->changement.wait(verrou, [&] { return etat_->arret || !etat_->evenements.empty(); });
      // The stop goes before any event still queued. This is why a pick that ends on the Esc press
      // never sees the Esc release queued behind it.
      if (etat_->arret) break;
      const EvenementDePrise e = etat_->evenements.front();
      etat_->evenements.pop_front();
      // The hook runs without the lock, so a stop posted from inside it can take the same mutex;
      // holding it here would deadlock.
      verrou.unlock();
      avales.push_back(crochet(e));
      verrou.lock();
    }
    etat_->pompe = false;
  }
  void rendre_l_ecran() override { ++rendues; }
  std::optional<plateforme::CouleurDePixel> lire_le_pixel(int, int) override { return pixel; }
  std::shared_ptr<plateforme::ReveilDeLaPrise> reveil() override { return reveil_; }

 private:
  std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
  // Must stay declared after etat_, which its initialiser uses.
  std::shared_ptr<Reveil> reveil_ = std::make_shared<Reveil>(etat_);
};

EvenementDePrise souris(BoutonDeSouris b, bool pression) { return EvenementDeSouris{b, pression, 10, 20}; }
EvenementDePrise clavier(bool echap, bool pression) { return EvenementDeClavier{echap, pression}; }

// Hands out only the base type, so no caller can let a ticket go: a sleep on this clock does not
// return.
std::shared_ptr<plateforme::Horloge> horloge_longue() {
  // Time-outs that never fire within a test.
  auto h = std::make_shared<HorlogeARetenue>();
  return h;
}

TEST(Pipette, formes_json_de_l_issue) {
  EXPECT_EQ(en_hex(0x0080ff), "#ff8000");
  // Bytes are read from the low end: 1a, 2b, 3c.
  EXPECT_EQ(en_hex(0x3c2b1a), "#1a2b3c");
  EXPECT_EQ(en_hex(0), "#000000");
  // The comparison is on the dumped text, so the order of the fields counts as well as their
  // values.
  EXPECT_EQ(en_json(IssueDeLaPrise::couleur("#ff8000")).dump(), R"({"issue":"couleur","hex":"#ff8000"})");
  EXPECT_EQ(en_json(kAnnulee).dump(), R"({"issue":"annulee"})");
  EXPECT_EQ(en_json(IssueDeLaPrise::indisponible("pixel illisible")).dump(),
            R"({"issue":"indisponible","raison":"pixel illisible"})");
  EXPECT_EQ(en_json(fil_de_la_pipette_perdu("panique")).dump(),
            R"({"issue":"indisponible","raison":"fil de la pipette perdu : panique"})");
}

TEST(Pipette, decisions_des_crochets) {
  using B = BoutonDeSouris;
  struct Cas {
    const char* nom;
    std::vector<EvenementDePrise> evenements;
    std::optional<plateforme::CouleurDePixel> pixel;
    IssueDeLaPrise issue;
    // Shorter than the list of events when the pick ends before all of them are delivered.
    std::vector<bool> avales;
  };
  // A mouse pick is decided by the press but ends at the release of the same button, and both are
  // swallowed; events in between pass through. In the right-click row the left click gives false,
  // false and the outcome stays cancelled. Esc ends the pick on its press, hence the single true
  // for two events. A release with no press of this pick before it, of Esc or of the left button,
  // passes and decides nothing.
  const Cas cas[] = {
      {"clic gauche", {souris(B::Gauche, true), souris(B::Gauche, false)}, 0x0080ff,
       IssueDeLaPrise::couleur("#ff8000"), {true, true}},
      {"clic droit", {souris(B::Droit, true), souris(B::Droit, false)}, 0x0080ff, kAnnulee, {true, true}},
      {"Echap", {clavier(true, true), clavier(true, false)}, 0x0080ff, kAnnulee, {true}},
      {"un clic gauche après le clic droit passe", {souris(B::Droit, true), souris(B::Gauche, true),
        souris(B::Gauche, false), souris(B::Droit, false)},
       0x0080ff, kAnnulee, {true, false, false, true}},
      {"autres boutons et touches passent", {souris(B::Autre, true), souris(B::Autre, false), clavier(false, true),
        clavier(true, false), souris(B::Gauche, false), souris(B::Gauche, true), souris(B::Gauche, false)},
       0x102030, IssueDeLaPrise::couleur("#302010"), {false, false, false, false, false, true, true}},
      {"Echap après le clic passe", {souris(B::Gauche, true), clavier(true, true), souris(B::Gauche, false)},
       0x000000, IssueDeLaPrise::couleur("#000000"), {true, false, true}},
      {"pixel illisible", {souris(B::Gauche, true), souris(B::Gauche, false)}, std::nullopt,
       IssueDeLaPrise::indisponible(kPixelIllisible), {true, true}},
  };
  for (const auto& c : cas) {
    SurfaceFactice surface;
    surface.pixel = c.pixel;
    surface.jouer(c.evenements);
    EXPECT_EQ(prendre_la_couleur(surface, 30s, horloge_longue()), c.issue) << c.nom;
    EXPECT_EQ(surface.avales, c.avales) << c.nom;
    EXPECT_EQ(surface.prises.load(), 1) << c.nom;
    // The screen is given back exactly once, also when the pick is cancelled or the pixel cannot
    // be read.
    EXPECT_EQ(surface.rendues.load(), 1) << c.nom;
  }
}

TEST(Pipette, une_seule_prise_a_la_fois) {
  SurfaceFactice premiere;
  auto issue = std::async(std::launch::async, [&] { return prendre_la_couleur(premiere, 30s, horloge_longue()); });
  // Without this wait the second pick could start first and be the one that is accepted.
  ASSERT_TRUE(premiere.attendre_la_pompe());

  SurfaceFactice seconde;
  EXPECT_EQ(prendre_la_couleur(seconde, 30s, horloge_longue()), IssueDeLaPrise::indisponible(kPriseDejaEnCours));
  // The refusal comes before the screen is touched, so the second surface was never asked for it.
  EXPECT_EQ(seconde.prises.load(), 0);

  // Finishes the first pick; otherwise get() below would wait for ever.
  premiere.jouer({souris(BoutonDeSouris::Gauche, true), souris(BoutonDeSouris::Gauche, false)});
  EXPECT_EQ(issue.get(), IssueDeLaPrise::couleur("#ff8000"));
}

TEST(Pipette, ecran_refuse_puis_prise_possible) {
  SurfaceFactice surface;
  surface.refuser = true;
  EXPECT_EQ(prendre_la_couleur(surface, 30s, horloge_longue()), IssueDeLaPrise::indisponible(kCrochetsRefuses));
  surface.refuser = false;
  surface.jouer({clavier(true, true)});
  // A failed start must free the single place for a pick: if it stayed taken, the answer here
  // would be kPriseDejaEnCours.
  EXPECT_EQ(prendre_la_couleur(surface, 30s, horloge_longue()), kAnnulee);
}

TEST(Pipette, la_minuterie_n_annule_que_sa_propre_prise) {
  auto horloge = std::make_shared<HorlogeARetenue>();
  SurfaceFactice surface;

  surface.jouer({souris(BoutonDeSouris::Gauche, true), souris(BoutonDeSouris::Gauche, false)});
  EXPECT_EQ(prendre_la_couleur(surface, 30s, horloge), IssueDeLaPrise::couleur("#ff8000"));
  // Tickets go in the order of the sleeps: the first time-out must sleep first.
  ASSERT_TRUE(horloge->attendre_les_dormeurs(1));

  auto seconde = std::async(std::launch::async, [&] { return prendre_la_couleur(surface, 30s, horloge); });
  ASSERT_TRUE(horloge->attendre_les_dormeurs(2));
  // pomper cleared the flag when the first pick ended, so seeing it true here means the loop of
  // the second.
  ASSERT_TRUE(surface.attendre_la_pompe());
  horloge->liberer(0);  // the first pick's time-out, 30 s later
  // A time-out of this wait is the wanted result: the pick is still running after the other pick's
  // timer fired.
  EXPECT_EQ(seconde.wait_for(100ms), std::future_status::timeout);

  horloge->liberer(1);  // the second pick's own
  EXPECT_EQ(seconde.get(), kAnnulee);
  EXPECT_EQ(surface.rendues.load(), 2);
}

// ---- The X11 surface, on a private X server driven by XTest ----

std::string trouver_xvfb() {
  const char* chemin = std::getenv("PATH");
  std::string reste = chemin != nullptr ? chemin : "/usr/bin:/bin";
  std::size_t debut = 0;
  // The comparison includes the end, so that an entry after a final ':' is looked at too. For
  // "/a:/b" the start goes 0, 3, then 6, which is past the size of 5 and ends the loop.
  while (debut <= reste.size()) {
    // find returns npos for the last entry; min turns that into the end of the string.
    const std::size_t fin = std::min(reste.find(':', debut), reste.size());
    const std::string candidat = reste.substr(debut, fin - debut) + "/Xvfb";
    if (::access(candidat.c_str(), X_OK) == 0) return candidat;
    debut = fin + 1;
  }
  return {};
}

// Xvfb on a display number it picks itself (-displayfd), ended with the test; it dies
// with the test process too.
class ServeurX {
 public:
  // Starts the server and waits up to 30 s for its display number. On failure it does not throw:
  // affichage() stays empty, which SetUp checks.
  explicit ServeurX(const std::string& xvfb) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(tube[1], 3);
      const int nul = ::open("/dev/null", O_RDWR);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
      ::execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(tube[1]);
    // The parent has closed its write end by now, so if the server dies the read reports the end
    // of the pipe and the loop stops early.
    std::string numero;
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (numero.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
      pollfd p{tube[0], POLLIN, 0};
      // Waits at most 100 ms at a time so that the overall limit is looked at again.
      if (::poll(&p, 1, 100) <= 0) continue;
      char tampon[16];
      // The number may come in pieces, so they are joined until the newline shows that it is
      // complete.
      const ssize_t n = ::read(tube[0], tampon, sizeof tampon);
      if (n <= 0) break;
      numero.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(tube[0]);
    // "99\n" becomes ":99". Without a newline the number could be cut short, so it is not used.
    if (numero.find('\n') != std::string::npos) affichage_ = ":" + numero.substr(0, numero.find('\n'));
  }
  ~ServeurX() {
    // Covers a failed pipe or fork. The check matters: kill with -1 would signal every process the
    // user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Gives the server 200 times 10 ms, about 2 s, to end by itself before it is killed. Either
    // way it is reaped, so no zombie stays behind.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& affichage() const { return affichage_; }

 private:
  pid_t pid_ = -1;
  std::string affichage_;
};

// Tells the test when the picker holds the screen.
class SurfaceGuettee final : public plateforme::SurfaceDePrise {
 public:
  explicit SurfaceGuettee(std::unique_ptr<plateforme::SurfaceDePrise> s) : surface_(std::move(s)) {}
  Statut prendre_l_ecran() override {
    // Called outside the lock, so a slow grab does not block the waiting test.
    auto statut = surface_->prendre_l_ecran();
    std::lock_guard verrou(mutex_);
    // Only successful grabs count, so a refused pick does not pass for one that holds the screen.
    if (statut) ++prises_;
    pret_.notify_all();
    return statut;
  }
  void pomper(const std::function<bool(const EvenementDePrise&)>& crochet) override { surface_->pomper(crochet); }
  void rendre_l_ecran() override { surface_->rendre_l_ecran(); }
  std::optional<plateforme::CouleurDePixel> lire_le_pixel(int x, int y) override { return surface_->lire_le_pixel(x, y); }
  std::shared_ptr<plateforme::ReveilDeLaPrise> reveil() override { return surface_->reveil(); }
  // The number is a running total over the life of the surface: 1 for the first pick, 2 for the
  // second. Returns false after 10 s.
  bool attendre_la_prise(int numero) {
    std::unique_lock verrou(mutex_);
    return pret_.wait_for(verrou, 10s, [&] { return prises_ >= numero; });
  }

 private:
  std::unique_ptr<plateforme::SurfaceDePrise> surface_;
  std::mutex mutex_;
  std::condition_variable pret_;
  int prises_ = 0;
};

// Gives each test its own X server, a connection of its own and an orange window to aim at. Grabs
// belong to a client, so having a connection separate from the picker's is what lets a test see
// whether the picker still holds something.
class PipetteX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = trouver_xvfb();
    if (xvfb.empty()) OUTIL_MANQUANT("Xvfb absent");
    serveur_ = std::make_unique<ServeurX>(xvfb);
    ASSERT_FALSE(serveur_->affichage().empty()) << "Xvfb n'a pas démarré";
    d_ = XOpenDisplay(serveur_->affichage().c_str());
    ASSERT_NE(d_, nullptr);
    int evenement, erreur, majeur, mineur;
    ASSERT_TRUE(XTestQueryExtension(d_, &evenement, &erreur, &majeur, &mineur));

    // An orange square (red 255, green 128, blue 0) from (50, 50) to (250, 250).
    XColor orange{};
    // X gives colours 16 bits per channel: 255 becomes 0xffff and 128 becomes 0x8080, the byte
    // repeated.
    orange.red = 0xffff;
    orange.green = 0x8080;
    orange.blue = 0;
    ASSERT_TRUE(XAllocColor(d_, DefaultColormap(d_, DefaultScreen(d_)), &orange));
    XSetWindowAttributes attributs{};
    attributs.background_pixel = orange.pixel;
    // Keeps a window manager from moving or framing the window, so it sits exactly where the tests
    // aim.
    attributs.override_redirect = True;
    attributs.event_mask =
        ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask | StructureNotifyMask;
    fenetre_ = XCreateWindow(d_, DefaultRootWindow(d_), 50, 50, 200, 200, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributs);
    XMapWindow(d_, fenetre_);
    // Until the window is mapped, a click or a pixel read at its place would meet the root window
    // instead.
    XEvent e;
    do XNextEvent(d_, &e);
    while (e.type != MapNotify);
    XSync(d_, False);

    surface_ = std::make_unique<SurfaceGuettee>(plateforme::surface_de_prise_de_l_ecran(serveur_->affichage()));
  }
  void TearDown() override {
    // Null when SetUp stopped before the connection was opened.
    if (d_ != nullptr) XCloseDisplay(d_);
  }

  // Starts a pick on another thread and returns once the picker holds the screen, so input sent
  // afterwards falls within the pick.
  std::future<IssueDeLaPrise> lancer_une_prise(std::shared_ptr<plateforme::Horloge> horloge) {
    ++prises_lancees_;
    auto issue = std::async(std::launch::async,
                            [this, horloge] { return prendre_la_couleur(*surface_, 30s, horloge); });
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(surface_->attendre_la_prise(prises_lancees_));
    return issue;
  }

  // Moves the pointer first, by default to the middle of the orange square. The XSync makes sure
  // the server has handled the input before the test goes on.
  void bouton(unsigned int numero, bool pression, int x = 150, int y = 150) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d_, numero, pression ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void echap(bool pression) { touche(XK_Escape, pression); }
  void touche(KeySym symbole, bool pression) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, symbole), pression ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void deplacer(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XSync(d_, False);
  }

  // A button or key event as the window got it: its type and the button or key symbol.
  struct Recu {
    int type;
    // Holds a button number or a key symbol depending on the type, so the two kinds must be
    // compared together with it.
    unsigned long detail;
    bool operator==(const Recu&) const = default;
    friend void PrintTo(const Recu& r, std::ostream* flux) { *flux << "{type " << r.type << ", " << r.detail << "}"; }
  };
  static Recu appui(unsigned long bouton) { return {ButtonPress, bouton}; }
  static Recu relache(unsigned long bouton) { return {ButtonRelease, bouton}; }
  static Recu frappe(KeySym symbole) { return {KeyPress, symbole}; }
  static Recu leve(KeySym symbole) { return {KeyRelease, symbole}; }

  // The window's button and key events, waiting until `combien` have come (events passed
  // on by the picker reach it after a replay, a little later than the test sent them).
  std::vector<Recu> attendre_par_la_fenetre(std::size_t combien) {
    // After 30 s returns what has come, possibly fewer; the caller's comparison of the lists then
    // shows what is missing.
    std::vector<Recu> recus;
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (recus.size() < combien && std::chrono::steady_clock::now() < limite) {
      XEvent e;
      // Does not block, and takes only events of these kinds: pointer moves stay in the queue for
      // attendre_le_deplacement.
      if (!XCheckWindowEvent(d_, fenetre_, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask, &e)) {
        std::this_thread::sleep_for(5ms);
        // Besides flushing requests, this brings in events the server has sent since, which the
        // next check can then find.
        XSync(d_, False);
        continue;
      }
      // Index 0 is the symbol without modifiers, so the result does not depend on Shift being
      // held.
      if (e.type == ButtonPress || e.type == ButtonRelease) recus.push_back({e.type, e.xbutton.button});
      else recus.push_back({e.type, XLookupKeysym(&e.xkey, 0)});
    }
    return recus;
  }
  // Where the window last saw the pointer move, waiting up to 30 s for a move to (x, y).
  bool attendre_le_deplacement(int x, int y) {
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limite) {
      XEvent e;
      if (XCheckWindowEvent(d_, fenetre_, PointerMotionMask, &e)) {
        if (e.xmotion.x_root == x && e.xmotion.y_root == y) return true;
        // A move to another place is dropped and the next one is tried at once, without sleeping.
        continue;
      }
      std::this_thread::sleep_for(5ms);
      XSync(d_, False);
    }
    return false;
  }
  // The picker holds the pointer (with its crosshair) again: another client cannot take it.
  bool attendre_le_pointeur_repris() {
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limite) {
      const int saisie = XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                      None, None, CurrentTime);
      // X answers this only when another client has the grab; a second grab by the same client
      // would succeed.
      if (saisie == AlreadyGrabbed) return true;
      // The attempt got the pointer, so the picker does not have it yet. It must be let go at
      // once, or the test would itself keep the picker from taking it back.
      if (saisie == GrabSuccess) XUngrabPointer(d_, CurrentTime);
      XSync(d_, False);
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // What the window under the pointer received: event types in order.
  std::vector<int> recus_par_la_fenetre() {
    // Takes what has already arrived and does not wait for more, so it also serves to empty the
    // queue before a new step.
    XSync(d_, False);
    std::vector<int> types;
    XEvent e;
    while (XCheckWindowEvent(d_, fenetre_, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask, &e)) {
      types.push_back(e.type);
    }
    return types;
  }

  // Nothing of the pick stays taken: the test's own client can grab both.
  void verifier_l_ecran_rendu() {
    // A grab succeeds only if no other client holds the device, so the two successes show that the
    // picker let go of pointer and keyboard. Both are then released for the next pick.
    EXPECT_EQ(XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess);
    EXPECT_EQ(XGrabKeyboard(d_, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XUngrabPointer(d_, CurrentTime);
    XUngrabKeyboard(d_, CurrentTime);
    XSync(d_, False);
  }

  // Declared before surface_, so it is destroyed after it and the server is still running when the
  // surface goes.
  std::unique_ptr<ServeurX> serveur_;
  Display* d_ = nullptr;
  Window fenetre_ = None;
  std::unique_ptr<SurfaceGuettee> surface_;
  // Must grow in step with the successful grabs counted by SurfaceGuettee, as it is the number
  // lancer_une_prise waits for.
  int prises_lancees_ = 0;
};

TEST_F(PipetteX11, un_clic_gauche_prend_la_couleur_sans_atteindre_la_fenetre) {
  auto horloge = std::make_shared<HorlogeARetenue>();
  auto issue = lancer_une_prise(horloge);
  bouton(1, true);
  bouton(1, false);
  ASSERT_EQ(issue.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(en_json(issue.get()).dump(), R"({"issue":"couleur","hex":"#ff8000"})");
  // Neither the press nor the release got through: both belong to the pick.
  EXPECT_TRUE(recus_par_la_fenetre().empty());
  verifier_l_ecran_rendu();
  // Lets the time-out of the finished pick end its sleep; it works even if that sleep has not
  // begun yet.
  horloge->liberer(0);
}

TEST_F(PipetteX11, clic_droit_et_echap_annulent) {
  auto horloge = std::make_shared<HorlogeARetenue>();

  auto par_clic_droit = lancer_une_prise(horloge);
  bouton(3, true);
  bouton(3, false);
  ASSERT_EQ(par_clic_droit.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(par_clic_droit.get(), kAnnulee);
  EXPECT_TRUE(recus_par_la_fenetre().empty());
  verifier_l_ecran_rendu();

  // A second pick on the same surface, which also shows that the first one left it usable.
  auto par_echap = lancer_une_prise(horloge);
  echap(true);
  ASSERT_EQ(par_echap.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(par_echap.get(), kAnnulee);
  echap(false);
  // The press was the pick's; the release, after the pick, reaches the program.
  EXPECT_EQ(recus_par_la_fenetre(), (std::vector<int>{KeyRelease}));
  verifier_l_ecran_rendu();

  horloge->liberer(0);
  horloge->liberer(1);
}

TEST_F(PipetteX11, la_minuterie_n_annule_que_sa_propre_prise) {
  auto horloge = std::make_shared<HorlogeARetenue>();
  // Each pick's time-out is known to sleep before the next pick starts: ticket n is pick n's.
  auto premiere = lancer_une_prise(horloge);
  ASSERT_TRUE(horloge->attendre_les_dormeurs(1));
  echap(true);
  ASSERT_EQ(premiere.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(premiere.get(), kAnnulee);
  echap(false);

  auto seconde = lancer_une_prise(horloge);
  ASSERT_TRUE(horloge->attendre_les_dormeurs(2));
  horloge->liberer(0);  // the first pick's time-out comes during the second pick
  // Still running after 200 ms, so the foreign time-out did not cancel it; the click below then
  // shows that it still picks.
  EXPECT_EQ(seconde.wait_for(200ms), std::future_status::timeout);
  bouton(1, true);
  bouton(1, false);
  ASSERT_EQ(seconde.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(seconde.get(), IssueDeLaPrise::couleur("#ff8000"));

  auto troisieme = lancer_une_prise(horloge);
  ASSERT_TRUE(horloge->attendre_les_dormeurs(3));
  horloge->liberer(1);  // the second pick's, over already
  EXPECT_EQ(troisieme.wait_for(200ms), std::future_status::timeout);
  horloge->liberer(2);  // its own: the pick ends as cancelled
  ASSERT_EQ(troisieme.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(troisieme.get(), kAnnulee);
  verifier_l_ecran_rendu();
}

TEST_F(PipetteX11, touches_molette_et_deplacements_passent_pendant_la_prise) {
  auto horloge = std::make_shared<HorlogeARetenue>();
  // With no window manager the keys go to the window under the pointer, so the pointer has to be
  // over it before any key is sent.
  deplacer(150, 150);
  auto issue = lancer_une_prise(horloge);
  // Throws away what came before, so that the ten events counted below are those sent during the
  // pick.
  recus_par_la_fenetre();

  touche(XK_a, true);
  touche(XK_a, false);
  bouton(4, true);  // the wheel
  bouton(4, false);
  bouton(2, true);
  bouton(2, false);
  // Alt+Esc belongs to the desktop, not to the pick.
  touche(XK_Alt_L, true);
  touche(XK_Escape, true);
  touche(XK_Escape, false);
  touche(XK_Alt_L, false);
  // The keyboard is not held behind a pointer event the picker replays: each device keeps
  // its own order.
  const auto recus = attendre_par_la_fenetre(10);
  // Four button events and six key events are expected, compared per device because their order
  // relative to each other is not fixed.
  std::vector<Recu> boutons;
  std::vector<Recu> touches;
  for (const Recu& r : recus) (r.type == ButtonPress || r.type == ButtonRelease ? boutons : touches).push_back(r);
  EXPECT_EQ(boutons, (std::vector<Recu>{appui(4), relache(4), appui(2), relache(2)}));
  EXPECT_EQ(touches, (std::vector<Recu>{frappe(XK_a), leve(XK_a), frappe(XK_Alt_L), frappe(XK_Escape),
                                        leve(XK_Escape), leve(XK_Alt_L)}));

  deplacer(170, 160);
  EXPECT_TRUE(attendre_le_deplacement(170, 160));

  // None of it decided the pick, and the crosshair's grab is back.
  EXPECT_EQ(issue.wait_for(100ms), std::future_status::timeout);
  EXPECT_TRUE(attendre_le_pointeur_repris());
  // Clicks where the pointer was left, still inside the square that spans 50 to 250, so the colour
  // is the same.
  bouton(1, true, 170, 160);
  bouton(1, false, 170, 160);
  ASSERT_EQ(issue.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(issue.get(), IssueDeLaPrise::couleur("#ff8000"));
  EXPECT_TRUE(recus_par_la_fenetre().empty());
  verifier_l_ecran_rendu();
  horloge->liberer(0);
}

TEST_F(PipetteX11, un_clic_gauche_apres_le_clic_droit_atteint_la_fenetre) {
  auto horloge = std::make_shared<HorlogeARetenue>();
  auto issue = lancer_une_prise(horloge);
  bouton(3, true);
  // Pressed while the right button is down: the pick is already decided as cancelled, so this
  // click is not its own.
  bouton(1, true);
  bouton(1, false);
  bouton(3, false);
  ASSERT_EQ(issue.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(issue.get(), kAnnulee);
  // X hands every button to the program that got a press until the last is up: the right
  // release follows the left click there. The pick still ends at that release.
  EXPECT_EQ(attendre_par_la_fenetre(3), (std::vector<Recu>{appui(1), relache(1), relache(3)}));
  verifier_l_ecran_rendu();
  horloge->liberer(0);
}

TEST_F(PipetteX11, ecran_deja_pris_par_un_autre_programme) {
  // The test's own connection plays the other program here.
  ASSERT_EQ(XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            GrabSuccess);
  XSync(d_, False);
  auto horloge = std::make_shared<HorlogeARetenue>();
  // Runs on the test's thread, since a refused pick returns without waiting for input.
  EXPECT_EQ(prendre_la_couleur(*surface_, 30s, horloge), IssueDeLaPrise::indisponible(kCrochetsRefuses));
  XUngrabPointer(d_, CurrentTime);
  XSync(d_, False);
  // What the picker took before failing was given back too.
  verifier_l_ecran_rendu();
  deplacer(150, 150);
  echap(true);
  echap(false);
  // The keys arrive at the window, so no hold on Esc was left behind by the failed start.
  EXPECT_EQ(attendre_par_la_fenetre(2), (std::vector<Recu>{frappe(XK_Escape), leve(XK_Escape)}));

  // Plain Esc held by another program: the pick could not be cancelled from the keyboard.
  const KeyCode code_d_echap = XKeysymToKeycode(d_, XK_Escape);
  // Modifier mask 0 means Esc alone. The server refuses a second client the same key with the same
  // modifiers, and the picker must then refuse the whole pick.
  XGrabKey(d_, code_d_echap, 0, DefaultRootWindow(d_), False, GrabModeAsync, GrabModeAsync);
  XSync(d_, False);
  EXPECT_EQ(prendre_la_couleur(*surface_, 30s, horloge), IssueDeLaPrise::indisponible(kCrochetsRefuses));
  XUngrabKey(d_, code_d_echap, 0, DefaultRootWindow(d_));
  XSync(d_, False);
  // The pointer and keyboard must be free after this failure as well, although a different step
  // failed.
  verifier_l_ecran_rendu();
}

}  // namespace
}  // namespace pelmorane::pipette
