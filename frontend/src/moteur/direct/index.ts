// The live view, the engine's events and the connectivity, as the rest of the page uses them.
export { LiveView, type LiveViewProps } from "./LiveView";
export { routeAvecLeDirect, useVueEnDirect, type VueEnDirect } from "./useVueEnDirect";
export {
  ETAT_INITIAL_DU_LIVE_VIEW,
  useLiveViewStore,
  type ActionsDuLiveView,
  type EtatDuLiveView,
  type LiveViewStore,
  type StatutDeLaCamera,
  type Trame,
} from "./liveViewStore";
export type { CropOverlay } from "./messages";
export { RECADRAGE_COMPLET, type Orientation, type Recadrage } from "./geometrie";
export { CODE_CAMERA_EN_PANNE } from "./etatDeLAffichage";
export { useEventsSocket } from "./useEventsSocket";
export { useCloudJoignable, useConnectivity, useEnLigne, type Connectivite } from "./connectivite";
