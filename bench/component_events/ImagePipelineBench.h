#pragma once
// The image half of ./dev bench component_events: 100 image components loading 64 × 64 PNGs from a
// loopback server through the default loader, the image kit and the update queue into their views,
// against the same fetches and decodes on a bare URL session with the same per-host limit.

// The median pipeline round over the median direct round, fresh URLs each round, rounds interleaved.
double imagePipelineVsDirectRatio();
