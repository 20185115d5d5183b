// The French table is the reference of every key: a lookup by a key, or in a namespace, that
// it lacks does not compile, nor one without a value that its text fills in.
import "i18next";

import type { fr } from "./fr";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "startup";
    resources: typeof fr;
  }
}
