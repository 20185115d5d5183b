#pragma once
// The whole screen as a colour-pick surface: while it is taken, the pointer shows a
// crosshair everywhere, every button press and release and the Esc key come to the pick
// first, which swallows them or passes them on to the program that would have had them;
// pointer moves and every other key go on to the programs as usual. Any pixel of the
// screen can be read.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

enum class BoutonDeSouris { Gauche, Droit, Autre };

// A button pressed or released at a screen point. The wheel comes as other buttons; moves
// are not reported: they always go on to the program under the pointer.
struct EvenementDeSouris {
  BoutonDeSouris bouton;
  bool pression;
  int x;
  int y;
};

// Only Esc is reported (without Alt: Alt+Esc belongs to the desktop); other keys go on to
// the focused program untouched.
struct EvenementDeClavier {
  bool echap;
  bool pression;
};

using EvenementDePrise = std::variant<EvenementDeSouris, EvenementDeClavier>;

// Says "stop" to a pick that waits for its events, from any thread. It outlives the pick
// it belongs to: a stop said after the pick ended has no effect.
class ReveilDeLaPrise {
 public:
  virtual ~ReveilDeLaPrise() = default;
  virtual void poster_l_arret() = 0;
};

// The crosshair's colour as the kiosk's logs and replies know it: red in the low byte,
// then green, then blue.
using CouleurDePixel = std::uint32_t;

class SurfaceDePrise {
 public:
  virtual ~SurfaceDePrise() = default;
  // Takes the buttons and Esc and shows the crosshair; an error (French) when the screen
  // cannot be taken, and then nothing stays taken. Forgets a stop said before.
  virtual Statut prendre_l_ecran() = 0;
  // Hands every button event and Esc to `crochet`, which answers whether the event is
  // swallowed (true) or passed on to the program that would have had it, until a stop is
  // said (by the crochet or another thread) or the screen is lost.
  virtual void pomper(const std::function<bool(const EvenementDePrise&)>& crochet) = 0;
  // Gives clicks, keys and the usual cursors back; harmless when nothing is taken.
  virtual void rendre_l_ecran() = 0;
  // The pixel at a screen point; none when it cannot be read.
  virtual std::optional<CouleurDePixel> lire_le_pixel(int x, int y) = 0;
  virtual std::shared_ptr<ReveilDeLaPrise> reveil() = 0;
};

// The running desktop's screen. On Linux: the X display `affichage` (empty: $DISPLAY),
// taken by an active pointer grab with the crosshair and a passive grab of Esc on the
// root window; an event passed on is replayed to the program under the pointer.
std::unique_ptr<SurfaceDePrise> surface_de_prise_de_l_ecran(std::string affichage = {});

}  // namespace pelmorane::plateforme
