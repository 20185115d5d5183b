/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_PIN_D_USINE?: string;
}
