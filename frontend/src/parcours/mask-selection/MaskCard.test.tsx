// The mask tile's frame and caption colours, written as colours the kiosk's web view draws.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";

import { MaskCard } from "./MaskCard";

afterEach(cleanup);

it("le cadre et le nom du masque suivent la couleur du texte, sans color-mix()", () => {
  const { container } = render(
    <MaskCard id="carre" name="carre.png" thumbnailUrl="/m.png" onClick={() => {}} selected={false} disabled={false} textColor="#FFFFFF" zones={null} photos={[]} cote={120} />,
  );
  const html = container.innerHTML;
  expect(html).not.toContain("color-mix");
  const cadre = container.querySelector<HTMLElement>("span.pointer-events-none");
  expect(cadre?.style.border).toBe("1px solid rgba(135, 135, 132, 0.3)");
  expect(screen.getByText("carre").style.color).toBe("rgb(91, 91, 88)");
});
