export { api, creerLesGroupes, type Api } from "./api";
export {
  DELAI_DE_LA_PHOTO_MS,
  DELAI_DE_LA_RECUPERATION_DU_PIN_MS,
  DELAI_DE_L_ETAT_DE_SYNCHRO_MS,
  DELAI_DES_PREFERENCES_MS,
  DELAI_PAR_DEFAUT_MS,
  apiClient,
  brancherLaLangueDesRequetes,
  creerLeClient,
  definirLaLangueDuCommerce,
  langueDeLaRequete,
  versApiError,
} from "./client";
export { ApiError, codeDErreurValide, estUneApiError } from "./erreurs";
export { adresseDeSortie, adresseDeVignette, adresseDuMedia, resoudreLUrlDuMoteur } from "./medias";
export { BASE_API, ORIGINE_DU_MOTEUR, ORIGINE_WS_DU_MOTEUR, VERSION_DE_LA_PAGE } from "./origine";
export { CODE_DISQUE_PLEIN, CODE_FOND_INCONNU } from "./groupes/session";
export { CODE_IMPRESSION_ECHOUEE } from "./groupes/delivery";
export { CODE_RECU_DEJA_DEMANDE } from "./groupes/commerce";
export { CODE_EFFET_NON_APPLICABLE, CODE_EFFET_SANS_SEANCE } from "./groupes/effets";
export { normaliserLesMasques } from "./groupes/eventMasks";
