// The operators' button. While loading, the turning circle stands over the label, which
// stays in place invisible so that the button keeps its size.
import type { ButtonHTMLAttributes } from "react";
import { clsx } from "clsx";

import { Roue } from "./Roue";

export type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> & {
  variant?: "primary" | "secondary" | "success" | "danger" | "ghost";
  size?: "default" | "sm" | "icon";
  loading?: boolean;
  type?: "button" | "submit" | "reset";
};

export function Button({ variant = "primary", size = "default", loading = false, disabled, type = "button", className, children, ...reste }: ButtonProps) {
  return (
    <button
      {...reste}
      type={type}
      disabled={disabled || loading}
      className={clsx("btn", `btn-${variant}`, `btn-${size}`, loading && "btn-loading", className)}
    >
      {loading && (
        <span className="btn__roue">
          <Roue />
        </span>
      )}
      <span className="btn__libelle">{children}</span>
    </button>
  );
}
