#pragma once
// The kiosk page of a test kiosk against that kiosk's own engine, on a free port, instead of
// the engine's real port: the page takes a test origin set before its scripts run, and starts
// again from "/" (the start-up guard) with it. Lets these tests run side by side.
#include <chrono>
#include <string>

#include "borne_sous_xvfb.h"

namespace pelmorane::test {

inline ::testing::AssertionResult page_sur_le_moteur_de_l_essai(Borne& borne) {
  using namespace std::chrono_literals;
  const auto origine = "http://localhost:" + std::to_string(borne.port_du_moteur());
  // The page domain must be on for a script to run in the documents to come.
  if (auto active = borne.page().commander("Page.enable", nlohmann::json::object()); !active)
    return ::testing::AssertionFailure() << "Page.enable refusé : " << active.error();
  auto script = borne.page().commander(
      "Page.addScriptToEvaluateOnNewDocument",
      {{"source", "globalThis.__ORIGINE_DU_MOTEUR__ = " + nlohmann::json(origine).dump() + ";"}});
  if (!script) return ::testing::AssertionFailure() << "script de l'essai refusé : " << script.error();
  (void)borne.page().evaluer("location.replace('/'), true");
  if (!devtools::attendre(borne.page(),
                          "globalThis.__ORIGINE_DU_MOTEUR__ === " + nlohmann::json(origine).dump() +
                              " && typeof window.__VANTOR__ === 'object' && document.readyState === 'complete'",
                          30s))
    return ::testing::AssertionFailure()
           << "la page n'a pas repris sur le moteur de l'essai : "
           << borne.page().evaluer("JSON.stringify({href: location.href, origine: globalThis.__ORIGINE_DU_MOTEUR__, "
                                   "pont: typeof window.__VANTOR__, etat: document.readyState})")
                  .value_or("(page injoignable)");
  return ::testing::AssertionSuccess();
}

// A page of another window of the kiosk, found by the start of its address.
inline devtools::Session page_de_l_adresse(const Borne& borne, const std::string& prefixe) {
  using namespace std::chrono_literals;
  auto adresse = devtools::adresse_de_la_page(borne.port_devtools(), prefixe, 30s);
  if (!adresse) throw std::runtime_error("page « " + prefixe + " » introuvable : " + adresse.error());
  auto session = devtools::Session::ouvrir(*adresse);
  if (!session) throw std::runtime_error(session.error());
  return std::move(*session);
}

}  // namespace pelmorane::test
