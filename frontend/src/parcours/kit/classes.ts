// Class names of the guest screens: composed with clsx, and a later utility wins over an
// earlier one of the same property (a screen's "pb-6" over a piece's "pb-4").
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export function classes(...valeurs: ClassValue[]): string {
  return twMerge(clsx(valeurs));
}
