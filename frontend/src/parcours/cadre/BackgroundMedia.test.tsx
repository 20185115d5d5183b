// The background as the operator's video mode and the video's own failures decide it.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "@pelmorane/port-moteur";

import { BackgroundMedia } from "./BackgroundMedia";

let preferences: unknown;
let client: QueryClient;
let lectures = 0;

function monter(props: Parameters<typeof BackgroundMedia>[0]) {
  return render(
    <QueryClientProvider client={client}>
      <BackgroundMedia {...props} />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  preferences = { ui_preferences: { background_video_mode: "auto" } };
  lectures = 0;
  vi.spyOn(apiClient, "get").mockImplementation(async () => {
    lectures += 1;
    if (preferences instanceof Error) throw preferences;
    return { data: preferences };
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  client.clear();
  vi.restoreAllMocks();
});

describe("fond du cadre", () => {
  it("la vidéo muette en boucle, l'image en affiche ; le cadre apprend qu'elle joue", async () => {
    const lecture = vi.fn();
    monter({ backgroundVideo: "http://localhost/fond.mp4", backgroundImage: "http://localhost/fond.jpg", onLecture: lecture, opacite: 0.4 });
    const video = screen.getByTestId<HTMLVideoElement>("fond-video");
    expect(video.muted).toBe(true);
    expect(video.loop).toBe(true);
    expect(video.getAttribute("poster")).toBe("http://localhost/fond.jpg");
    expect(lecture).toHaveBeenLastCalledWith(true);
    expect((video.parentElement as HTMLElement).style.opacity).toBe("0.4");
  });

  it("une vidéo qui ne se charge pas laisse la place à l'image, jusqu'à une autre adresse", () => {
    const lecture = vi.fn();
    const { rerender } = monter({ backgroundVideo: "http://localhost/casse.mp4", backgroundImage: "http://localhost/fond.jpg", onLecture: lecture });
    fireEvent.error(screen.getByTestId("fond-video"));
    expect(screen.queryByTestId("fond-video")).toBeNull();
    expect(screen.getByTestId("fond-image").getAttribute("src")).toBe("http://localhost/fond.jpg");
    expect(lecture).toHaveBeenLastCalledWith(false);
    expect(console.warn).toHaveBeenCalledWith("[BackgroundMedia] Erreur chargement vidéo:", "http://localhost/casse.mp4");
    rerender(
      <QueryClientProvider client={client}>
        <BackgroundMedia backgroundVideo="http://localhost/autre.mp4" backgroundImage="http://localhost/fond.jpg" onLecture={lecture} />
      </QueryClientProvider>,
    );
    expect(screen.getByTestId("fond-video")).toBeTruthy();
  });

  it("« toujours l'image » montre l'image et le dit ; des préférences illisibles gardent la vidéo", async () => {
    preferences = { ui_preferences: { background_video_mode: "always_image" } };
    monter({ backgroundVideo: "http://localhost/fond.mp4", backgroundImage: "http://localhost/fond.jpg" });
    await waitFor(() => expect(screen.queryByTestId("fond-video")).toBeNull());
    expect(screen.getByTestId("fond-image")).toBeTruthy();
    expect(console.log).toHaveBeenCalledWith("[BackgroundMedia] fond → image (mode=always_image, batterie=non)");
    cleanup();
    client.clear();
    preferences = new Error("injoignable");
    monter({ backgroundVideo: "http://localhost/fond.mp4", backgroundImage: null });
    await waitFor(() => expect(lectures).toBe(2));
    expect(screen.getByTestId("fond-video")).toBeTruthy();
  });

  it("sans vidéo ni image, rien", () => {
    monter({});
    expect(screen.queryByTestId("fond-video")).toBeNull();
    expect(screen.queryByTestId("fond-image")).toBeNull();
  });
});
