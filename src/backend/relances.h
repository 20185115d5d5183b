#pragma once
// The decisions of the watch, without threads or sockets: the sliding window of engine
// deaths that bounds automatic relaunches, and what one /health probe means for an engine
// that may be hung or may just come back from a sleeping PC.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>

#include "plateforme/horloge.h"

namespace pelmorane::backend {

// Why an engine counts as dead.
struct CodeDeSortie {
  // The exit code's text, or "illisible (...)" when its end could not be read.
  std::string texte;
};
struct Fige {
  std::uint32_t sondes_ratees = 0;
  // Since the last answer in the expected mode.
  std::chrono::nanoseconds depuis{0};
};
using MortDuMoteur = std::variant<CodeDeSortie, Fige>;

// How a watch ends.
struct Relance {
  std::uint32_t morts;  // deaths in the window, this one included
  MortDuMoteur mort;
};
struct BudgetEpuise {
  std::uint32_t morts;  // deaths in the window, this one included (it is not recorded)
  MortDuMoteur mort;
};
struct Arret {};
using FinDeSurveillance = std::variant<Relance, BudgetEpuise, Arret>;

struct BudgetDeRelance {
  std::chrono::seconds fenetre{600};
  std::uint32_t limite = 3;
  std::uint32_t limite_en_fond = 1;
  std::uint32_t limite_pour(bool mode_fond) const { return mode_fond ? limite_en_fond : limite; }
};

// Forgets the deaths that left the window (600 s old or more, counted in whole seconds),
// then records this death when the budget allows it.
FinDeSurveillance compter_les_relances(std::deque<plateforme::Instant>& morts_recentes, plateforme::Instant maintenant,
                                       bool mode_fond, MortDuMoteur mort, const BudgetDeRelance& budget = {});

// The watch settings and counters of one supervision run.
struct ReglageDeSurveillance {
  std::chrono::nanoseconds intervalle_de_sonde = std::chrono::seconds(30);
  std::chrono::nanoseconds seuil_de_fige = std::chrono::seconds(90);
  std::chrono::nanoseconds seuil_de_veille = std::chrono::seconds(60);
  std::uint32_t sondes_ratees_max = 3;
  // The end of the last probe, and of the last one answered in the expected mode.
  plateforme::Instant derniere_sonde{};
  plateforme::Instant derniere_reponse{};
  std::uint32_t sondes_ratees = 0;
};

bool sonde_due(const ReglageDeSurveillance& reglage, plateforme::Instant maintenant);

// What a probe taught the watch.
struct VeilleProbable {
  std::chrono::nanoseconds ecart;  // since the previous probe
};
struct Repondu {
  std::uint32_t ratees_avant;  // misses before this answer
};
struct Ratee {
  std::uint32_t sondes_ratees;
};
struct FigeProbable {
  std::uint32_t sondes_ratees;
  std::chrono::nanoseconds depuis;
};
using LeconDeLaSonde = std::variant<VeilleProbable, Repondu, Ratee, FigeProbable>;

// Records a probe made from `debut` to `fin`: a gap from the previous probe's end to this
// one's start longer than the sleep threshold restarts the counting whatever the probe
// gave; an answer clears the misses; a miss counts, and the engine becomes a hang
// candidate once it missed enough probes for long enough. The next probe is due an
// interval after `fin`.
LeconDeLaSonde noter_la_sonde(ReglageDeSurveillance& reglage, plateforme::Instant debut, plateforme::Instant fin,
                              bool a_repondu);

}  // namespace pelmorane::backend
