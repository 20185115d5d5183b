#pragma once
// The live view inside the kiosk: the program under a private X server against the simulated
// engine streaming 1280x720 at 30 frames per second, its page on the capture route.
namespace pelmorane::banc {

// Prints frames painted per frame sent, the time from a frame's sending to its painting (p95
// against one frame interval), with a verdict, and the page renderer's memory after
// `minutes` against after one minute; then, when asked, the same figures for up to a minute
// with two busy loops on the kiosk's cores. With `avec_la_vue_nue`, between the two, the same
// page and frames in a bare web view in turns with the kiosk, a minute each, three times: the
// web engine's own floor, and the kiosk's verdict against it from the medians. 0 when
// measured, 1 when a measure could not be made.
int mesurer_dans_la_borne(double minutes, bool avec_coeurs_occupes, bool avec_la_vue_nue);

}  // namespace pelmorane::banc
