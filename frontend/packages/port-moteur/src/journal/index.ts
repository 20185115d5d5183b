export {
  DELAI_APRES_INJOIGNABLE_MS,
  DELAI_DE_L_ENVOI_MS,
  DELAI_DU_PREMIER_ENVOI_MS,
  LIMITE_DE_LA_FILE,
  arreterLeJournal,
  appelAJournaliser,
  brancherLesErreursDeLaFenetre,
  demarrerLeJournal,
  etatDuJournal,
  journaliserLeDemarrage,
  journaliserUnAppel,
  journaliserUnMedia,
  journaliserUneErreur,
  journaliserUneErreurDeRendu,
  noterUneReponseDuMoteur,
} from "./journal";
export type { DescriptionDUnRejet, EvenementDuJournal, Genre, Issue, ReglagesDuJournal } from "./journal";
export { erreurAIgnorer, messageDe, normaliserLaRoute, normaliserLeMessage, suffixeDeFichier } from "./normalisation";
export { ADRESSE_DU_JOURNAL, creerLEnvoiAuMoteur, decrireUnRejet, issueDuStatut } from "./envoi";
export { VERSION_DE_LA_PAGE } from "../origine";
