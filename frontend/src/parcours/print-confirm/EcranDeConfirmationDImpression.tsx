// The print confirmation: how many copies of the chosen photo, within the session's and the
// printer's limits, then the print order.
import { useEffect, useRef, useState } from "react";
import { Minus, Plus, Printer } from "lucide-react";

import { api } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { estImprimanteNonPrete, maximumDeCopiesAtteint, pannesDeLImprimante, quotaEpuise } from "../cadre/compteurDImpressions";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { politiqueDeSouvenirs } from "../../commerce-et-effets/souvenirs/souvenirs";
import { messageDErreurDImpression, nouvelIdDeDemande, refusDesSouvenirs } from "../kit/erreursDImpression";
import { ErrorMessage } from "../kit/ErrorMessage";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { optionBooleenne, optionNumerique } from "../kit/textesDEcran";
import { TitreEtContenu } from "../kit/TitreEtContenu";
import { useEtatDImpression } from "../kit/useEtatDImpression";
import { useOffreDeSouvenirs, useTextesDesSouvenirs } from "../souvenirs/VuesDesSouvenirs";
import { copiesDansLePlafond, limitesDeCopies, textesDeLaConfirmation } from "./regles";

export function EcranDeConfirmationDImpression() {
  const config = useScreenConfig("print_confirmation");
  const { bundle, options, texts } = config;
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const langueDesTextes = useLangueDesTextes();
  const { compteur, masquee, marquerNonPrete } = useEtatDImpression(true);
  const typeDImage = useSessionStore((s) => s.printImageType);
  const dejaImprimees = useSessionStore((s) => s.tiragesDeLaSeance);
  const langue = useSessionStore((s) => s.language);
  // Under the souvenir policy the guest prints what was bought: the credit is the prints
  // paid and not yet printed.
  const politique = politiqueDeSouvenirs(options.commerce);
  const souvenirs = useOffreDeSouvenirs(politique.souvenirs);
  const { compte } = useTextesDesSouvenirs(langue);
  const credit = politique.souvenirs ? { aJour: souvenirs.aJour, restants: souvenirs.valeur ? souvenirs.valeur.tirages_restants : null } : null;

  const maxCopies = optionNumerique(options, "max_copies", 3);
  const limites = limitesDeCopies(maxCopies, dejaImprimees, credit, compteur);
  const [voulues, setVoulues] = useState(() => optionNumerique(options, "default_copies", 1));
  const copies = copiesDansLePlafond(voulues, limites.plafond);
  const [envoi, setEnvoi] = useState(false);
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const enCours = useRef(false);
  // The id of an order not yet known to be printed, kept while the count is unchanged so
  // that a retry is the same order for the engine.
  const idEnAttente = useRef<{ copies: number; id: string } | null>(null);
  // Once drawn, the screen's own time-out brings the guest back to the results. The journey's
  // inactivity timer, of the same length and restarted by the same touches, would fire with it
  // and reset the session: home, or the results of an emptied session, whichever came first.
  // It stays for the loading and error stand-in, which has no time-out of its own.
  const { suspendTimeout } = navigation;
  const dessine = !config.isLoading && !config.error;
  useEffect(() => {
    suspendTimeout(dessine);
    return () => suspendTimeout(false);
  }, [dessine, suspendTimeout]);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={() => navigation.goTo("results")} />;

  const retour = () => navigation.goTo("results");
  const changer = (n: number) => {
    setErreur(null);
    setVoulues(copiesDansLePlafond(n, limites.plafond));
  };

  const imprimer = async () => {
    if (enCours.current || limites.impossible) return;
    enCours.current = true;
    setEnvoi(true);
    setErreur(null);
    if (politique.souvenirs && idEnAttente.current?.copies !== copies) idEnAttente.current = { copies, id: nouvelIdDeDemande() };
    const demandeId = politique.souvenirs ? idEnAttente.current?.id : undefined;
    try {
      const reponse = await api.delivery.print({ copies, ...(typeDImage ? { image_type: typeDImage } : {}), ...(demandeId ? { demande_id: demandeId } : {}) });
      idEnAttente.current = null;
      const s = useSessionStore.getState();
      s.setImprimanteEnAttente(pannesDeLImprimante(reponse).length > 0);
      s.ajouterDesTirages(copies);
      navigation.goTo("printing");
    } catch (e) {
      console.error("[PrintConfirmation] Erreur impression:", e);
      if (estImprimanteNonPrete(e)) {
        idEnAttente.current = null;
        marquerNonPrete();
        navigation.goTo("results");
        return;
      }
      const maximum = maximumDeCopiesAtteint(e);
      if (maximum) useSessionStore.getState().poserLesTiragesDeLaSeance(maximum.dejaImprimees ?? maxCopies);
      if (politique.souvenirs && refusDesSouvenirs(e) !== null) {
        idEnAttente.current = null;
        navigation.goTo("results");
        return;
      }
      setErreur(messageDErreurDImpression(e, (cle) => t(cle as never)));
    } finally {
      enCours.current = false;
      setEnvoi(false);
    }
  };

  const textes = textesDeLaConfirmation(texts, langueDesTextes);
  const selecteur = optionBooleenne(options, "show_copies_selector", true) && limites.plafond > 1 && !masquee;
  const quotaAtteint = quotaEpuise(compteur) && !erreur && !masquee;
  const boutonRond = (desactive: boolean) => ({
    width: 56,
    height: 56,
    borderRadius: "50%",
    background: avecAlpha(apparence.accentColor, 0.15),
    color: apparence.textColor,
    opacity: desactive ? 0.4 : 1,
  });

  return (
    <div className="flex h-full flex-col items-center" style={{ fontFamily: pileDePolices(apparence.fontFamily) }} data-testid="ecran-confirmation-impression" data-ecran="print_confirmation">
      <TitreEtContenu
        titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
        entete={<EnTeteDEcran title={textes.titre} subtitle={textes.sousTitre} fontFamily={apparence.fontFamily} textColor={apparence.textColor} accentColor={apparence.accentColor} />}
        className="flex flex-1 flex-col items-center justify-center gap-6 px-8"
      >
        <div className="flex items-center justify-center rounded-full" style={{ width: 96, height: 96, background: avecAlpha(apparence.accentColor, 0.15) }}>
          <Printer size={44} color={apparence.accentColor} aria-hidden="true" />
        </div>
        {selecteur ? (
          <div className="flex items-center gap-6" data-testid="selecteur-de-copies">
            <button type="button" aria-label="-" data-testid="copies-moins" disabled={copies <= 1 || envoi} onClick={() => changer(copies - 1)} className="flex items-center justify-center" style={boutonRond(copies <= 1 || envoi)}>
              <Minus size={26} />
            </button>
            <span className="min-w-24 rounded-xl px-6 py-3 text-center text-3xl font-semibold" style={{ color: apparence.textColor, background: avecAlpha(apparence.textColor, 0.08) }} data-testid="nombre-de-copies">
              {textes.copies.replace("{count}", String(copies))}
            </span>
            <button
              type="button"
              aria-label="+"
              data-testid="copies-plus"
              disabled={copies >= limites.plafond || envoi}
              onClick={() => changer(copies + 1)}
              className="flex items-center justify-center"
              style={boutonRond(copies >= limites.plafond || envoi)}
            >
              <Plus size={26} />
            </button>
          </div>
        ) : null}
        {credit && (credit.restants ?? 0) > 0 ? (
          <p data-testid="credit-de-tirages" style={{ color: avecAlpha(apparence.textColor, 0.8) }}>
            {compte("souvenirs_prints_left", credit.restants ?? 0)}
          </p>
        ) : null}
        {quotaAtteint ? (
          <p data-testid="quota-epuise" style={{ color: avecAlpha(apparence.textColor, 0.8) }}>
            {t("errors.print.quotaReached")}
          </p>
        ) : null}
        {erreur ? <ErrorMessage message={erreur.message} code={erreur.code} textColor={apparence.textColor} centered /> : null}
        <div className="flex flex-wrap items-center justify-center gap-4">
          <BoothButton data-testid="bouton-annuler-impression" variant="ghost" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={retour}>
            {textes.annuler}
          </BoothButton>
          {masquee ? null : (
            <BoothButton
              data-testid="bouton-imprimer"
              accentColor={apparence.accentColor}
              textColor={apparence.textColor}
              disabled={limites.impossible}
              loading={envoi}
              onClick={() => void imprimer()}
            >
              {textes.imprimer}
            </BoothButton>
          )}
        </div>
      </TitreEtContenu>
      {envoi ? null : <ScreenTimeout screenId="print_confirmation" duration={config.timeout} onTimeout={retour} accentColor={apparence.accentColor} textColor={apparence.textColor} />}
    </div>
  );
}
