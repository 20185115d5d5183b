// What the guard takes from the update flow and from the back-office window: both are
// parameters of the guard, so that each of its decisions can be tried with stand-ins.
export { verifierLaMiseAJourAuDemarrage } from "../miseAJour/miseAJourAuDemarrage";
export { passerEnConfiguration } from "../../socle/pont/fenetres";

/** The guard only needs to know that an update is offered, whatever its kind. */
export type OffreDeMiseAJour = object;
