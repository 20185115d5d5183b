// The windows' end-of-session chains: the shape of a Windows window subclass, in which
// each handler sees the message before those installed earlier and may answer it itself;
// and their block reasons.
#include "vantor/interne.h"

namespace vantor {

namespace {

using Chaine = std::vector<std::pair<std::uint32_t, pelmorane::plateforme::ProcedureDeFinDeSession>>;

std::int64_t passer(const std::shared_ptr<const Chaine>& chaine, std::size_t restants,
                    const pelmorane::plateforme::MessageDeFinDeSession& message) {
  if (restants == 0) return pelmorane::plateforme::reponse_par_defaut(message);
  const auto& procedure = (*chaine)[restants - 1].second;
  return procedure(message, [&chaine, restants, &message] { return passer(chaine, restants - 1, message); });
}

}  // namespace

bool Application::sous_classer_pour_la_fin_de_session(std::string_view label, std::uint32_t identifiant,
                                                        pelmorane::plateforme::ProcedureDeFinDeSession procedure) {
  if (!interne_->fenetres.contains(label)) return false;
  auto& chaine = interne_->chaines_de_fin_de_session[std::string(label)];
  for (auto& [id, existante] : chaine) {
    if (id == identifiant) {
      existante = std::move(procedure);
      return true;
    }
  }
  chaine.emplace_back(identifiant, std::move(procedure));
  return true;
}

std::int64_t Application::remettre_la_fin_de_session(std::string_view label,
                                                     const pelmorane::plateforme::MessageDeFinDeSession& message) {
  const auto trouvee = interne_->chaines_de_fin_de_session.find(label);
  if (trouvee == interne_->chaines_de_fin_de_session.end() || !interne_->fenetres.contains(label))
    return pelmorane::plateforme::reponse_par_defaut(message);
  // A copy: a handler may change the chain, or destroy the window, while it runs.
  const auto chaine = std::make_shared<const Chaine>(trouvee->second);
  return passer(chaine, chaine->size(), message);
}

bool Application::donner_la_raison_de_blocage(std::string_view label,
                                              std::unique_ptr<pelmorane::plateforme::RaisonDeBlocage> raison) {
  if (!interne_->fenetres.contains(label)) return false;
  interne_->raisons_de_blocage.insert_or_assign(std::string(label), std::move(raison));
  return true;
}

void Application::poser_la_raison_de_blocage(std::string_view label, const std::optional<std::string>& texte) {
  const auto trouvee = interne_->raisons_de_blocage.find(label);
  if (trouvee == interne_->raisons_de_blocage.end()) return;
  if (texte)
    trouvee->second->poser(*texte);
  else
    trouvee->second->retirer();
}

}  // namespace vantor
