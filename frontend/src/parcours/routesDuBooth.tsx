// The guest journey's routes under "/booth", each drawn inside the booth layout.
import type { ComponentType } from "react";
import { Navigate, type RouteObject } from "react-router";

import { SEGMENTS_DU_BOOTH, type EcranRoute } from "../moteur/configuration/ecrans";
import { BoothLayout } from "./BoothLayout";
import { EcranDeCapture } from "./capture/EcranDeCapture";
import { EcranDAccueil } from "./idle/EcranDAccueil";
import { EcranDApercu } from "./preview/EcranDApercu";
import { EcranDesEffets } from "./effects/EcranDesEffets";
import { EcranDuFormat } from "./format/EcranDuFormat";
import { EcranDeConfirmationDImpression } from "./print-confirm/EcranDeConfirmationDImpression";
import { EcranDImpression } from "./printing/EcranDImpression";
import { EcranDeTraitement } from "./processing/EcranDeTraitement";
import { EcranDuDon } from "./donation/EcranDuDon";
import { EcranEmail } from "./email/EcranEmail";
import { EcranDePaiement } from "./payment/EcranDePaiement";
import { EcranDeLangue } from "./language/EcranDeLangue";
import { EcranDesModes } from "./mode-selection/EcranDesModes";
import { EcranDesMasques } from "./mask-selection/EcranDesMasques";
import { EcranDesThemes } from "./themes/EcranDesThemes";
import { EcranDesFonds } from "./fonds/EcranDesFonds";
import { EcranDesQuestions } from "./question/EcranDesQuestions";
import { EcranDuQuestionnaire } from "./survey/EcranDuQuestionnaire";
import { EcranDesResultats } from "./results/EcranDesResultats";
import { EcranDeRemerciement } from "./thank-you/EcranDeRemerciement";
import { EcranDeConfirmationVideo } from "./video-confirm/EcranDeConfirmationVideo";

// Every routed screen, one line each: the type checker refuses a route without its screen.
const ECRANS: Readonly<Record<EcranRoute, ComponentType>> = {
  idle: EcranDAccueil,
  capture: EcranDeCapture,
  preview: EcranDApercu,
  effects: EcranDesEffets,
  format_choice: EcranDuFormat,
  processing: EcranDeTraitement,
  video_confirmation: EcranDeConfirmationVideo,
  results: EcranDesResultats,
  print_confirmation: EcranDeConfirmationDImpression,
  printing: EcranDImpression,
  thank_you: EcranDeRemerciement,
  payment: EcranDePaiement,
  donation: EcranDuDon,
  email_input: EcranEmail,
  language_selection: EcranDeLangue,
  mode_selection: EcranDesModes,
  mask_selection: EcranDesMasques,
  prompt_selection: EcranDesThemes,
  background_selection: EcranDesFonds,
  question_selection: EcranDesQuestions,
  survey: EcranDuQuestionnaire,
};

function elementDe(ecran: EcranRoute) {
  const Ecran = ECRANS[ecran];
  return <Ecran key={ecran} />;
}

export const ROUTE_DU_BOOTH: RouteObject = {
  path: "booth",
  element: <BoothLayout />,
  children: [
    { index: true, element: <Navigate to="idle" replace /> },
    ...SEGMENTS_DU_BOOTH.map(([segment, ecran]) => ({ path: segment, element: elementDe(ecran) })),
  ],
};
