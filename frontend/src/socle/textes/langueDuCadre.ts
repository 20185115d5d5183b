// The guest language the booth frame shows, offered to everything drawn inside it. Outside the
// frame there is none.
import { createContext, useContext } from "react";

export const LangueDuCadre = createContext<string | null>(null);

export function useLangueDuCadre(): string | null {
  return useContext(LangueDuCadre);
}
