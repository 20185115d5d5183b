/*
 * Carries one reading from the system to the pass that waits for it, over a channel. The reading
 * thread sends EnCours when access is allowed, then a final message in every case; the waiting
 * side turns what it receives, or silence, into a state and a coarse position.
 */
#include "services/position/lecture.h"

#include <exception>

namespace pelmorane::position {

void fil_de_lecture(plateforme::SourceDePosition& source, Emetteur<MessageDeLecture> envoi,
                    std::atomic<bool>& lecture_en_cours, std::chrono::nanoseconds delai_de_lecture) {
  using Genre = MessageDeLecture::Genre;
  MessageDeLecture message{Genre::Plantee};
  try {
    if (source.localisation_desactivee()) {
      message = {Genre::Desactivee};
    } else if (source.acces_refuse()) {
      // Asks again whether location is off, so that a refusal met while it is being switched off
      // is reported as Desactivee.
      message = {source.localisation_desactivee() ? Genre::Desactivee : Genre::Refusee};
    } else {
      // Moves the receiver from its long first wait to its short second one.
      envoi.envoyer({Genre::EnCours});
      if (auto position = source.lire(delai_de_lecture)) {
        message = {Genre::Position, *position};
      } else {
        message = {Genre::Indisponible};
      }
    }
  } catch (...) {
    message = {Genre::Plantee};
  }
  // In this order, a pass woken by the final message cannot leave the flag set for the next pass.
  lecture_en_cours.store(false);
  // A pass that gave up has dropped its end: the message is then lost, harmlessly.
  envoi.envoyer(message);
}

ResultatDeLecture attendre_la_lecture(Recepteur<MessageDeLecture>& reception, std::chrono::nanoseconds premiere_attente,
                                      std::chrono::nanoseconds seconde_attente) {
  using Genre = MessageDeLecture::Genre;
  auto recu = reception.recevoir_pendant(premiere_attente).valeur;
  if (recu && recu->genre == Genre::EnCours) recu = reception.recevoir_pendant(seconde_attente).valeur;
  if (!recu) return {EtatDeLaPosition::Indisponible};
  switch (recu->genre) {
    case Genre::Desactivee:
      return {EtatDeLaPosition::Desactivee};
    case Genre::Refusee:
      return {EtatDeLaPosition::Refusee};
    case Genre::Position:
      // Values out of range are reported as no position, and rounding relies on this test having
      // passed.
      if (!position_valide(recu->position)) return {EtatDeLaPosition::Indisponible};
      return {EtatDeLaPosition::Ok, arrondir(recu->position)};
    case Genre::Plantee:
      return {EtatDeLaPosition::Indisponible, std::nullopt, true};
    case Genre::Indisponible:
    case Genre::EnCours:
      break;
  }
  return {EtatDeLaPosition::Indisponible};
}

}  // namespace pelmorane::position
