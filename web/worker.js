// The library runs here, off the page's thread, so the page never freezes.
// Messages in:  {rgba: Uint8ClampedArray, rows, cols, options}
// Messages out: {type: "ready", version}
//               {type: "progress", fraction}        (at most every 50 ms)
//               {type: "result", result, ms}          result as the module answers
// Cancelling is the page's business: it ends this worker and starts another.
"use strict";

let lastProgress = -1e9;

self.Module = {
  onProgress(fraction) {
    const now = performance.now();
    if (now - lastProgress >= 50 || fraction >= 1) {
      lastProgress = now;
      postMessage({ type: "progress", fraction });
    }
  },
  onRuntimeInitialized() {
    postMessage({ type: "ready", version: Module.UTF8ToString(Module._polyarc_version_text()) });
  },
  onAbort(what) {
    postMessage({ type: "result", result: { ok: false, kind: "crash", message: String(what) }, ms: 0 });
  },
};

importScripts("polyarc.js");

// A C string in the module's memory; the caller frees it.
function cString(text) {
  const size = Module.lengthBytesUTF8(text) + 1;
  const at = Module._malloc(size);
  if (at) Module.stringToUTF8(text, at, size);
  return at;
}

function tooLarge(rows, cols) {
  return {
    ok: false,
    kind: "memory",
    message: `the picture of ${cols} x ${rows} pixels is too large for the page's memory`,
  };
}

onmessage = (event) => {
  const { rgba, rows, cols, options: o } = event.data;
  const start = performance.now();
  let result;
  let pixels = 0;
  let seed = 0;
  try {
    pixels = Module._malloc(rgba.length);
    seed = cString(String(o.seed));
    if (!pixels || !seed) {
      result = tooLarge(rows, cols);
    } else {
      Module.HEAPU8.set(rgba, pixels);
      const answer = Module._polyarc_run(
        pixels, rows, cols, o.filled ? 1 : 0, o.all ? 1 : 0, o.minPixels, o.otsu ? -1 : o.threshold,
        o.invert ? 1 : 0, o.job, o.tolerance, o.pieces, o.generations, o.population, o.mode, seed,
        o.mmPerPixel, o.feed);
      result = JSON.parse(Module.UTF8ToString(answer));
    }
  } catch (e) {
    // The module stopped (it ran out of memory as it grew, or trapped): the
    // page starts a fresh worker.
    result = e instanceof RangeError || /memory/i.test(String(e))
      ? tooLarge(rows, cols)
      : { ok: false, kind: "crash", message: String(e) };
    result.dead = true;
  }
  if (!result.dead) {
    if (pixels) Module._free(pixels);
    if (seed) Module._free(seed);
  }
  postMessage({ type: "result", result, ms: performance.now() - start });
};
