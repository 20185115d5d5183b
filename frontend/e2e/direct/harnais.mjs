// A page for the end-to-end runs of the live view: the live view as the booth layout mounts
// it (its box, active or not, with the events socket), without the rest of the journey.
// `?actif=non` starts it inactive; `window.__activer(bool)` switches it. The page counts its
// canvas draws and the pictures decoded and released, so that a run can tell frames arrive
// and none is kept.
import { createElement as h, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";

import { creerLInstance } from "../../src/socle/textes/instance.ts";
import { LiveView, useEventsSocket, useLiveViewStore, useVueEnDirect } from "../../src/moteur/direct/index.ts";

window.__compteurs = { dessins: 0, decodees: 0, liberees: 0 };
const dessinerDAbord = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function (...args) {
  window.__compteurs.dessins++;
  return dessinerDAbord.apply(this, args);
};
const creerDAbord = window.createImageBitmap;
window.createImageBitmap = async (...args) => {
  const bitmap = await creerDAbord(...args);
  window.__compteurs.decodees++;
  const fermer = bitmap.close.bind(bitmap);
  bitmap.close = () => {
    window.__compteurs.liberees++;
    fermer();
  };
  return bitmap;
};
window.__direct = useLiveViewStore;

function Borne() {
  const [actif, setActif] = useState(new URLSearchParams(location.search).get("actif") !== "non");
  useEffect(() => {
    window.__activer = setActif;
  }, []);
  const { visible, armingKey } = useVueEnDirect({ active: actif });
  useEventsSocket();
  return h(
    "div",
    { "data-testid": "boite-du-direct", "data-visible": String(visible), style: { height: "360px", opacity: visible ? 1 : 0 } },
    h(LiveView, { armingKey }),
  );
}

createRoot(document.getElementById("root")).render(
  h(I18nextProvider, { i18n: creerLInstance("fr") }, h(QueryClientProvider, { client: new QueryClient() }, h(Borne))),
);
