// The page's boot, in order: texts, window guards, query cache, language bindings, a short
// wait for the operator language, then the tree.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "react-router/dom";
import { I18nextProvider } from "react-i18next";
import { journaliserLeDemarrage, journaliserUneErreurDeRendu } from "@pelmorane/port-moteur/journal";

import { creerLInstance } from "../socle/textes/instance";
import { creerLeClientDeRequetes } from "./clientDeRequetes";
import { durcirLaFenetre } from "./durcirLaFenetre";
import { installerLesLiaisonsDeLangue } from "../socle/liaisonsDeLangue";
import { attendreLaLangueDeLAdministration, lireLaLangueDeLAdministration } from "./langueDeLAdministration";
import { BackendGate } from "./passerelle/BackendGate";
import { ErrorBoundary } from "../socle/erreurs/ErrorBoundary";
import { EcranDErreurDeLApplication } from "./erreurs/EcranDErreurDeLApplication";
import { revenirALAccueil } from "./erreurs/revenirALAccueil";
import { creerLeRouteur, signalerUneErreurDuRouteur } from "./routeur";

export async function demarrer(racine: HTMLElement): Promise<void> {
  const i18n = creerLInstance();
  durcirLaFenetre(window, true);
  const clientDeRequetes = creerLeClientDeRequetes();
  installerLesLiaisonsDeLangue(i18n, clientDeRequetes);
  await attendreLaLangueDeLAdministration(lireLaLangueDeLAdministration(i18n));

  const routeur = creerLeRouteur();
  let demarrageAnnonce = false;
  const surPret = () => {
    void lireLaLangueDeLAdministration(i18n);
    if (!demarrageAnnonce) {
      demarrageAnnonce = true;
      journaliserLeDemarrage(navigator.userAgent);
    }
  };

  createRoot(racine).render(
    <StrictMode>
      <ErrorBoundary
        onError={(erreur) => journaliserUneErreurDeRendu(erreur)}
        fallback={(_erreur, _info, reset) => <EcranDErreurDeLApplication reset={reset} />}
      >
        <I18nextProvider i18n={i18n}>
          <QueryClientProvider client={clientDeRequetes}>
            <BackendGate onReady={surPret} onMoteurPerdu={() => revenirALAccueil(routeur)}>
              <RouterProvider router={routeur} onError={signalerUneErreurDuRouteur} />
            </BackendGate>
          </QueryClientProvider>
        </I18nextProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}
