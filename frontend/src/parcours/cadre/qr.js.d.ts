// The two pieces of the qr.js package that the booth draws its QR codes with; the package ships
// no types of its own.
declare module "qr.js/lib/QRCode" {
  export default class QRCode {
    constructor(typeNumber: number, errorCorrectLevel: number);
    /** Dark (true) or light (false), row by row, once `make` has run. */
    modules: boolean[][];
    addData(donnees: string): void;
    make(): void;
    getModuleCount(): number;
  }
}

declare module "qr.js/lib/ErrorCorrectLevel" {
  const niveaux: { L: number; M: number; Q: number; H: number };
  export default niveaux;
}
