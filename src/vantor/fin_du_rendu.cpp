/*
 * Decides how long to wait before a window's page is loaded again after its renderer ended, and
 * words the warning about it. decider_la_relance() is a pure calculation; SuiteDesFinsDuRendu
 * feeds it the count so far and the life measured on its clock. The owner therefore has to call
 * fin() at an end and rechargee() at the reload that follows.
 */
#include "vantor/fin_du_rendu.h"

#include <algorithm>

namespace vantor {

namespace {

// 2000 ms gives "2 s", 1500 ms gives "1500 ms".
std::string duree(std::chrono::milliseconds attente) {
  if (attente.count() % 1000 == 0) return std::to_string(attente.count() / 1000) + " s";
  return std::to_string(attente.count()) + " ms";
}

}  // namespace

std::string_view raison_de_la_fin(FinDuRendu fin) {
  switch (fin) {
    case FinDuRendu::Normale: return "fin normale";
    case FinDuRendu::Anormale: return "fin anormale";
    case FinDuRendu::Plantage: return "plantage";
    case FinDuRendu::Tue: return "tué";
  }
  return "fin inconnue";
}

Relance decider_la_relance(unsigned fins_precedentes, std::chrono::nanoseconds vie, const ReglesDeRelance& regles) {
  if (vie >= regles.vie_qui_efface) fins_precedentes = 0;
  Relance relance;
  // Saturates: wrapping to 0 would make the next end look like a first one.
  relance.fins_de_suite = fins_precedentes == ~0u ? fins_precedentes : fins_precedentes + 1;
  if (fins_precedentes == 0) return relance;
  // Doubled from the first wait for each end in a row, the shift bounded: far beyond the
  // ceiling anyway.
  const unsigned doublements = std::min(fins_precedentes - 1, 30u);
  // With the default rules, 1 earlier end waits 1 s, 5 wait 16 s, and 6 would give 32 s, cut to 30
  // s.
  const auto attente = regles.premiere_attente * (std::int64_t{1} << doublements);
  relance.attente = std::min(attente, regles.attente_maximale);
  return relance;
}

SuiteDesFinsDuRendu::SuiteDesFinsDuRendu(pelmorane::plateforme::Horloge& horloge, ReglesDeRelance regles)
    : horloge_(horloge), regles_(regles), debut_de_vie_(horloge.monotone()) {}

// Life is counted from the last rechargee(), so the wait before a reload is not part of it.
Relance SuiteDesFinsDuRendu::fin() {
  const auto relance = decider_la_relance(fins_de_suite_, horloge_.monotone() - debut_de_vie_, regles_);
  fins_de_suite_ = relance.fins_de_suite;
  return relance;
}

void SuiteDesFinsDuRendu::rechargee() { debut_de_vie_ = horloge_.monotone(); }

std::string message_de_fin(std::string_view label, FinDuRendu fin, int code_de_sortie, const Relance& relance) {
  std::string message = "le moteur de rendu de la fenêtre « " + std::string(label) + " » s'est arrêté (" +
                        std::string(raison_de_la_fin(fin)) + ", code de sortie " + std::to_string(code_de_sortie) + ")";
  if (relance.fins_de_suite > 1) message += ", " + std::to_string(relance.fins_de_suite) + "e fois de suite";
  message += " : page rechargée depuis son début";
  if (relance.attente.count() > 0) message += " dans " + duree(relance.attente);
  return message;
}

}  // namespace vantor
