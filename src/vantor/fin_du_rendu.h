#pragma once
// The end of a window's web renderer, and when the window's page is loaded again. A renderer
// that crashed or was killed (out of memory, a graphics driver's fault) leaves its window
// blank while the program and the engine are healthy: the page is loaded again from its
// start, at once the first time. A renderer that keeps dying waits longer each time (1 s,
// 2 s, 4 s... up to 30 s), so that a page that brings its renderer down does not keep the
// machine busy starting renderers; one that lived 5 minutes starts the count again.
#include <chrono>
#include <string>
#include <string_view>

#include "plateforme/horloge.h"

namespace vantor {

// How a renderer ended, as the web engine tells it.
enum class FinDuRendu { Normale, Anormale, Plantage, Tue };

// The reason as the log gives it.
std::string_view raison_de_la_fin(FinDuRendu fin);

struct ReglesDeRelance {
  std::chrono::milliseconds premiere_attente{1000};
  std::chrono::milliseconds attente_maximale{30000};
  // A renderer that lived this long before it ended is a first end again.
  std::chrono::nanoseconds vie_qui_efface{std::chrono::minutes(5)};
};

struct Relance {
  // Before the page is loaded again.
  std::chrono::milliseconds attente{0};
  // Ends in a row, this one included.
  unsigned fins_de_suite = 1;
};

// A renderer ended after `vie`, following `fins_precedentes` ends in a row.
Relance decider_la_relance(unsigned fins_precedentes, std::chrono::nanoseconds vie, const ReglesDeRelance& regles = {});

// The ends of one window's renderers: the count in a row and the current renderer's start.
class SuiteDesFinsDuRendu {
 public:
  // The first renderer's life starts now.
  explicit SuiteDesFinsDuRendu(pelmorane::plateforme::Horloge& horloge, ReglesDeRelance regles = {});

  // The renderer ended now: when to load the page again.
  Relance fin();
  // The page is being loaded again: a new renderer's life starts now.
  void rechargee();

 private:
  pelmorane::plateforme::Horloge& horloge_;
  ReglesDeRelance regles_;
  unsigned fins_de_suite_ = 0;
  pelmorane::plateforme::Instant debut_de_vie_;
};

// The one warning of an end: the window, the reason, the exit code and what follows.
std::string message_de_fin(std::string_view label, FinDuRendu fin, int code_de_sortie, const Relance& relance);

}  // namespace vantor
