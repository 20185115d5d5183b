#include "plateforme/surface_de_prise.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace pelmorane::plateforme {

namespace {

class ReveilParEventfd final : public ReveilDeLaPrise {
 public:
  ReveilParEventfd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ReveilParEventfd() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void poster_l_arret() override {
    const std::uint64_t un = 1;
    // A full counter already means "stop": a failed write changes nothing.
    if (fd_ >= 0 && ::write(fd_, &un, sizeof un) < 0) return;
  }
  int fd() const { return fd_; }
  // Whether a stop was said since the last call; clears it.
  bool consommer() {
    std::uint64_t compte = 0;
    return fd_ >= 0 && ::read(fd_, &compte, sizeof compte) == sizeof compte && compte > 0;
  }

 private:
  int fd_;
};

// Xlib's default error handler ends the process. During a pick, a protocol error (a pixel
// read refused, a grab on a dying screen) must only fail that step.
int ignorer_l_erreur_x(Display*, XErrorEvent*) { return 0; }

// A channel of `masque` scaled to 8 bits.
std::uint32_t composante(unsigned long pixel, unsigned long masque) {
  if (masque == 0) return 0;
  const int decalage = std::countr_zero(masque);
  const unsigned long valeur = (pixel & masque) >> decalage;
  const unsigned long maximum = masque >> decalage;
  return static_cast<std::uint32_t>((valeur * 255 + maximum / 2) / maximum);
}

// Esc is grabbed with every combination of these; Alt (Mod1) is left out, so that Alt+Esc
// still reaches the desktop. The first combination, none, is the one that must hold.
constexpr unsigned int kModificateursDEchap[] = {ShiftMask, LockMask, ControlMask, Mod2Mask,
                                                 Mod3Mask,  Mod4Mask, Mod5Mask};

constexpr unsigned int kTousLesBoutons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// While the pointer is given up, or a swallowed button is down, the pick looks at the
// pointer at this pace.
constexpr int kVerificationMs = 20;
// A move is replayed once the pointer has rested this long: never in the middle of a
// gesture, where a press may already be on its way to the pick.
constexpr int kReposAvantDeRejouerMs = 30;

constexpr unsigned int bit_du_bouton(unsigned int bouton) { return bouton < 32 ? 1u << bouton : 0; }

struct EtatDuPointeur {
  int x = 0;
  int y = 0;
  unsigned int boutons = 0;
};

class SurfaceX11 final : public SurfaceDePrise {
 public:
  explicit SurfaceX11(std::string affichage)
      : nom_(std::move(affichage)), reveil_(std::make_shared<ReveilParEventfd>()) {}
  ~SurfaceX11() override { rendre_l_ecran(); }

  Statut prendre_l_ecran() override {
    rendre_l_ecran();
    while (reveil_->consommer()) {
    }
    if (reveil_->fd() < 0) return echec(std::string("réveil de la pipette impossible : ") + std::strerror(errno));
    display_ = XOpenDisplay(nom_.empty() ? nullptr : nom_.c_str());
    if (display_ == nullptr) return echec("affichage X injoignable (" + (nom_.empty() ? std::string("$DISPLAY") : nom_) + ")");
    gestionnaire_precedent_ = XSetErrorHandler(ignorer_l_erreur_x);
    racine_ = DefaultRootWindow(display_);
    croix_ = XCreateFontCursor(display_, XC_crosshair);
    int evenement, erreur, majeur, mineur;
    // Without XTest, moves cannot be replayed: they are then not taken at all.
    xtest_ = XTestQueryExtension(display_, &evenement, &erreur, &majeur, &mineur) == True;
    boutons_avales_ = 0;
    deplacement_en_attente_ = false;
    dernier_deplacement_.reset();

    if (!saisir_echap()) {
      rendre_l_ecran();
      return echec("saisie de l'écran refusée par X (Échap pris par un autre programme)");
    }
    saisir_les_boutons();
    // Another program may hold the pointer for a moment (a menu closing): try for a while.
    for (int essai = 0; essai < 20 && !saisir_le_pointeur(); ++essai) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!pointeur_tenu_) {
      rendre_l_ecran();
      return echec("saisie de l'écran refusée par X (souris prise par un autre programme)");
    }
    XSync(display_, False);
    return {};
  }

  void pomper(const std::function<bool(const EvenementDePrise&)>& crochet) override {
    if (display_ == nullptr) return;
    const int fd_x = ConnectionNumber(display_);
    for (;;) {
      if (!pointeur_tenu_) reprendre_le_pointeur(crochet);
      if (reveil_->consommer()) return;
      while (XPending(display_) > 0) {
        XEvent evenement;
        XNextEvent(display_, &evenement);
        traiter(evenement, crochet);
        if (reveil_->consommer()) return;
      }
      int delai = -1;
      if (!pointeur_tenu_ || boutons_avales_ != 0) delai = kVerificationMs;
      else if (deplacement_en_attente_) delai = kReposAvantDeRejouerMs;
      pollfd attente[2] = {{fd_x, POLLIN, 0}, {reveil_->fd(), POLLIN, 0}};
      const int pret = ::poll(attente, 2, delai);
      if (pret < 0 && errno != EINTR) return;
      if ((attente[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      if (pret != 0 || !pointeur_tenu_) continue;
      // Nothing came for a while.
      if (boutons_avales_ != 0) {
        if (auto pointeur = regarder_le_pointeur()) entendre_les_relachements_perdus(*pointeur, crochet);
      } else if (deplacement_en_attente_) {
        rejouer_le_deplacement();
      }
    }
  }

  void rendre_l_ecran() override {
    if (display_ == nullptr) return;
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    if (echap_ != 0) XUngrabKey(display_, echap_, AnyModifier, racine_);
    XUngrabButton(display_, AnyButton, AnyModifier, racine_);
    if (croix_ != None) XFreeCursor(display_, croix_);
    croix_ = None;
    echap_ = 0;
    pointeur_tenu_ = false;
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
    XSetErrorHandler(gestionnaire_precedent_);
    gestionnaire_precedent_ = nullptr;
  }

  std::optional<CouleurDePixel> lire_le_pixel(int x, int y) override {
    if (display_ == nullptr) return std::nullopt;
    XImage* image = XGetImage(display_, racine_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const Visual* visuel = DefaultVisual(display_, DefaultScreen(display_));
    const unsigned long rouge = image->red_mask != 0 ? image->red_mask : visuel->red_mask;
    const unsigned long vert = image->green_mask != 0 ? image->green_mask : visuel->green_mask;
    const unsigned long bleu = image->blue_mask != 0 ? image->blue_mask : visuel->blue_mask;
    XDestroyImage(image);
    if (rouge == 0 || vert == 0 || bleu == 0) return std::nullopt;
    return composante(pixel, rouge) | (composante(pixel, vert) << 8) | (composante(pixel, bleu) << 16);
  }

  std::shared_ptr<ReveilDeLaPrise> reveil() override { return reveil_; }

 private:
  // A passive grab of Esc alone: every other key goes to the focused program as if no pick
  // ran. The keyboard freezes at an Esc press until the pick says what becomes of it.
  // False when another program holds plain Esc.
  bool saisir_echap() {
    echap_ = XKeysymToKeycode(display_, XK_Escape);
    if (echap_ == 0) return false;
    xcb_connection_t* connexion = XGetXCBConnection(display_);
    constexpr unsigned int kCombinaisons = 1u << std::size(kModificateursDEchap);
    std::vector<xcb_void_cookie_t> demandes;
    for (unsigned int combinaison = 0; combinaison < kCombinaisons; ++combinaison) {
      unsigned int masque = 0;
      for (std::size_t i = 0; i < std::size(kModificateursDEchap); ++i) {
        if ((combinaison & (1u << i)) != 0) masque |= kModificateursDEchap[i];
      }
      demandes.push_back(xcb_grab_key_checked(connexion, 0, racine_, static_cast<std::uint16_t>(masque),
                                              static_cast<xcb_keycode_t>(echap_), XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_SYNC));
    }
    // A combination another program has (Ctrl+Esc for a menu) stays its own.
    bool seul_pris = true;
    for (std::size_t i = 0; i < demandes.size(); ++i) {
      if (xcb_generic_error_t* refus = xcb_request_check(connexion, demandes[i])) {
        if (i == 0) seul_pris = false;
        std::free(refus);
      }
    }
    return seul_pris;
  }

  // Left and right presses are the pick's even while the pointer grab is given up for a
  // moment. Another program's grab of the same buttons only loses the pick that moment.
  void saisir_les_boutons() {
    xcb_connection_t* connexion = XGetXCBConnection(display_);
    for (const std::uint8_t bouton : {std::uint8_t{1}, std::uint8_t{3}}) {
      const auto demande = xcb_grab_button_checked(
          connexion, 0, racine_, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_SYNC,
          XCB_GRAB_MODE_ASYNC, XCB_NONE, static_cast<xcb_cursor_t>(croix_), bouton, XCB_MOD_MASK_ANY);
      if (xcb_generic_error_t* refus = xcb_request_check(connexion, demande)) std::free(refus);
    }
  }

  // The pointer with the crosshair, frozen at each button event until the pick lets it go
  // on (swallowed) or replays it to the program under the pointer (passed on).
  bool saisir_le_pointeur() {
    const unsigned int masque = ButtonPressMask | ButtonReleaseMask | (xtest_ ? PointerMotionMask : 0);
    if (XGrabPointer(display_, racine_, False, masque, GrabModeSync, GrabModeAsync, None, croix_, CurrentTime) !=
        GrabSuccess)
      return false;
    XAllowEvents(display_, SyncPointer, CurrentTime);
    pointeur_tenu_ = true;
    return true;
  }

  // Where the pointer is and which buttons are down, once every event that came before is
  // in the queue (the reply follows them); none when events wait there, which come first.
  std::optional<EtatDuPointeur> regarder_le_pointeur() {
    Window racine, enfant;
    int x_fenetre, y_fenetre;
    EtatDuPointeur pointeur;
    if (!XQueryPointer(display_, racine_, &racine, &enfant, &pointeur.x, &pointeur.y, &x_fenetre, &y_fenetre,
                       &pointeur.boutons))
      return std::nullopt;
    if (XEventsQueued(display_, QueuedAlready) > 0) return std::nullopt;
    return pointeur;
  }

  // A swallowed button's release may have gone to another program (X gives a program that
  // got a press every button until the last is up): the pick still has to hear of it, or
  // it would wait for a release that never comes.
  void entendre_les_relachements_perdus(const EtatDuPointeur& pointeur,
                                        const std::function<bool(const EvenementDePrise&)>& crochet) {
    for (unsigned int bouton = Button1; bouton <= Button5; ++bouton) {
      const unsigned int masque_du_bouton = Button1Mask << (bouton - Button1);
      if ((boutons_avales_ & bit_du_bouton(bouton)) == 0 || (pointeur.boutons & masque_du_bouton) != 0) continue;
      boutons_avales_ &= ~bit_du_bouton(bouton);
      crochet(EvenementDeSouris{bouton_de(bouton), false, pointeur.x, pointeur.y});
    }
  }

  // The pointer is taken again only once every button is up: until then X gives it to the
  // program that got the press, or to this pick through its button grab, whose frozen
  // press a new grab would spoil.
  void reprendre_le_pointeur(const std::function<bool(const EvenementDePrise&)>& crochet) {
    const auto pointeur = regarder_le_pointeur();
    if (!pointeur) return;
    entendre_les_relachements_perdus(*pointeur, crochet);
    if ((pointeur->boutons & kTousLesBoutons) == 0) saisir_le_pointeur();
  }

  void traiter(const XEvent& evenement, const std::function<bool(const EvenementDePrise&)>& crochet) {
    switch (evenement.type) {
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = evenement.xbutton;
        const bool pression = evenement.type == ButtonPress;
        // The press answered for the pointer's place: no move to replay after it.
        deplacement_en_attente_ = false;
        const bool avale = crochet(EvenementDeSouris{bouton_de(b.button), pression, b.x_root, b.y_root});
        if (pression && avale) boutons_avales_ |= bit_du_bouton(b.button);
        if (!pression) boutons_avales_ &= ~bit_du_bouton(b.button);
        if (avale) {
          XAllowEvents(display_, SyncPointer, CurrentTime);
        } else {
          // The grab ends and X delivers the event again as if nobody had grabbed.
          XAllowEvents(display_, ReplayPointer, CurrentTime);
          pointeur_tenu_ = false;
        }
        XFlush(display_);
        break;
      }
      case MotionNotify:
        // While a swallowed button is down the pick is decided and waits for its release:
        // giving the pointer up then would hand that release to the program below.
        if (pointeur_tenu_ && boutons_avales_ == 0) deplacement_en_attente_ = true;
        break;
      case KeyPress: {
        const KeySym touche = XLookupKeysym(const_cast<XKeyEvent*>(&evenement.xkey), 0);
        const bool echap = touche == XK_Escape && (evenement.xkey.state & Mod1Mask) == 0;
        if (crochet(EvenementDeClavier{echap, true})) {
          // The release goes on to the focused program.
          XAllowEvents(display_, AsyncKeyboard, CurrentTime);
          XUngrabKeyboard(display_, CurrentTime);
        } else {
          XAllowEvents(display_, ReplayKeyboard, CurrentTime);
        }
        XFlush(display_);
        break;
      }
      default:
        break;
    }
  }

  // Moves under the grab reached nobody: once the pointer rests, give it up, replay a move
  // where it is now (never where it was, which would pull it back), and take it again at
  // the next turn of the pump. A button down or an event on its way leaves it for later.
  void rejouer_le_deplacement() {
    const auto pointeur = regarder_le_pointeur();
    if (!pointeur) return;
    deplacement_en_attente_ = false;
    if ((pointeur->boutons & kTousLesBoutons) != 0) return;
    // The replayed move must not come back to the pick as a new one to replay.
    if (dernier_deplacement_ == std::pair{pointeur->x, pointeur->y}) return;
    dernier_deplacement_ = std::pair{pointeur->x, pointeur->y};
    XUngrabPointer(display_, CurrentTime);
    pointeur_tenu_ = false;
    XTestFakeMotionEvent(display_, -1, pointeur->x, pointeur->y, CurrentTime);
    XFlush(display_);
  }

  static BoutonDeSouris bouton_de(unsigned int bouton) {
    return bouton == Button1 ? BoutonDeSouris::Gauche : bouton == Button3 ? BoutonDeSouris::Droit : BoutonDeSouris::Autre;
  }

  std::string nom_;
  std::shared_ptr<ReveilParEventfd> reveil_;
  Display* display_ = nullptr;
  Window racine_ = None;
  Cursor croix_ = None;
  KeyCode echap_ = 0;
  bool xtest_ = false;
  bool pointeur_tenu_ = false;
  // Buttons whose press was swallowed and whose release has not been seen.
  unsigned int boutons_avales_ = 0;
  bool deplacement_en_attente_ = false;
  std::optional<std::pair<int, int>> dernier_deplacement_;
  XErrorHandler gestionnaire_precedent_ = nullptr;
};

}  // namespace

std::unique_ptr<SurfaceDePrise> surface_de_prise_de_l_ecran(std::string affichage) {
  return std::make_unique<SurfaceX11>(std::move(affichage));
}

}  // namespace pelmorane::plateforme
