// The page: opens a picture, hands it to the worker with the chosen options,
// draws the answer over the picture and offers the files. No framework.
"use strict";

const $ = (id) => document.getElementById(id);
const SVG_NS = "http://www.w3.org/2000/svg";

const state = {
  worker: null,
  ready: false,
  busy: false,
  picture: null,  // {name, rows, cols, rgba, url}
  result: null,
  zoom: 1,
  downloads: [],  // object URLs to release
};

// ---- the worker --------------------------------------------------------

function startWorker() {
  if (state.worker) state.worker.terminate();
  state.ready = false;
  const worker = new Worker("worker.js");
  worker.onmessage = (event) => onWorkerMessage(worker, event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    if (worker !== state.worker) return;
    const loading = !state.ready;
    finishJob();
    showMessage(loading
      ? "The module could not be loaded (polyarc.wasm). Build it with scripts/build-web.sh and serve this folder."
      : "The module stopped unexpectedly: " + (event.message || "unknown error"), "error");
    startWorker();
  };
  state.worker = worker;
  updateButtons();
}

function onWorkerMessage(worker, message) {
  if (worker !== state.worker) return;
  switch (message.type) {
    case "ready":
      state.ready = true;
      $("version").textContent = message.version;
      updateButtons();
      break;
    case "progress":
      $("progress").value = message.fraction;
      break;
    case "result":
      if (!state.ready) {
        // The module itself failed to load: starting another worker would fail again.
        showMessage("The module could not be loaded (polyarc.wasm): " + message.result.message, "error");
        worker.terminate();
        return;
      }
      finishJob();
      showResult(message.result, message.ms);
      if (message.result.dead || message.result.kind === "crash") startWorker();
      break;
  }
}

function finishJob() {
  state.busy = false;
  document.body.classList.remove("busy");
  $("progress").value = 0;
  updateButtons();
}

function updateButtons() {
  $("run").disabled = !state.ready || state.busy || !state.picture;
  $("cancel").disabled = !state.busy;
}

// ---- the picture -------------------------------------------------------

// Decodes the file as the browser does, without colour management, and
// keeps its RGBA samples.
async function openPicture(file) {
  if (state.busy) {  // the running job was for the picture before
    finishJob();
    startWorker();
  }
  hideMessage();
  clearResult();
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch (e) {
    state.picture = null;
    $("picture-name").textContent = "";
    drawPicture();
    updateButtons();
    showMessage(`"${file.name}" is not a picture this browser can read. ` +
                "Open a PNG, JPEG, WebP, GIF or BMP file.", "error");
    return;
  }
  const cols = bitmap.width, rows = bitmap.height;
  let rgba;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = cols;
    canvas.height = rows;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    rgba = context.getImageData(0, 0, cols, rows).data;
    if (rgba.length !== rows * cols * 4) throw new RangeError("canvas too large");
  } catch (e) {
    state.picture = null;
    drawPicture();
    updateButtons();
    showMessage(`The picture of ${cols} x ${rows} pixels is too large for this browser's memory.`, "error");
    return;
  } finally {
    bitmap.close();
  }
  if (state.picture && state.picture.url) URL.revokeObjectURL(state.picture.url);
  state.picture = { name: file.name, rows, cols, rgba, url: URL.createObjectURL(file) };
  $("picture-name").textContent = `${file.name}: ${cols} x ${rows} pixels`;
  drawPicture();
  zoomToFit();
  updateButtons();
}

// ---- options -----------------------------------------------------------

function radio(name) {
  return document.querySelector(`input[name="${name}"]:checked`).value;
}

function millimetresPerPixel() {
  const value = Number($("units-value").value);
  switch ($("units").value) {
    case "scale": return value;
    case "dpi": return value > 0 ? 25.4 / value : NaN;
    default: return 0;
  }
}

// The options as the worker takes them, or a message saying what is wrong.
function readOptions() {
  const whole = (id, low, high, what) => {
    const text = $(id).value.trim();
    const n = Number(text);
    if (text === "" || !Number.isInteger(n) || n < low || n > high)
      throw new Error(`${what} must be a whole number from ${low} to ${high}.`);
    return n;
  };
  const positive = (id, what) => {
    const n = Number($(id).value);
    if (!(n > 0) || !Number.isFinite(n)) throw new Error(`${what} must be a number above 0.`);
    return n;
  };
  const job = Number(radio("job"));
  const o = {
    filled: radio("figure") === "filled",
    all: radio("outlines") === "all",
    minPixels: $("min-pixels").value.trim() === "" ? -1
                                                   : whole("min-pixels", 0, 2147483647, "The least outline size"),
    otsu: $("otsu").checked,
    threshold: $("otsu").checked ? 128 : whole("threshold", 0, 255, "The threshold"),
    invert: $("invert").checked,
    job,
    tolerance: 1, pieces: 8, generations: 100, population: 100, mode: Number($("mode").value), seed: "1",
    mmPerPixel: 0,
    feed: positive("feed", "The feed"),
  };
  if ($("units").value !== "px") {
    o.mmPerPixel = millimetresPerPixel();
    if (!(o.mmPerPixel > 0) || !Number.isFinite(o.mmPerPixel))
      throw new Error($("units").value === "dpi" ? "The dpi must be a number above 0."
                                                 : "The millimetres per pixel must be a number above 0.");
  }
  if (job === 0) o.tolerance = positive("tolerance", "The tolerance D");
  if (job !== 0) o.pieces = whole("pieces", 1, 2147483647, "M");
  if (job === 2) {
    o.generations = whole("generations", 0, 2147483647, "The generations");
    o.population = whole("population", 2, 2147483646, "The population");
    if (o.population % 2 !== 0) throw new Error("The population must be even.");
    o.seed = $("seed").value.trim();
    if (!/^[0-9]+$/.test(o.seed) || BigInt(o.seed) > 18446744073709551615n)
      throw new Error("The seed must be a whole number from 0 to 18446744073709551615.");
  }
  return o;
}

function updateOptionView() {
  const job = radio("job");
  for (const row of document.querySelectorAll("[data-job]"))
    row.hidden = !row.dataset.job.split(" ").includes(job);
  const units = $("units").value;
  $("units-value").hidden = units === "px";
  if (units === "dpi" && Number($("units-value").value) < 1) $("units-value").value = 300;
  if (units === "scale" && Number($("units-value").value) > 10) $("units-value").value = 0.1;
  const unit = units === "px" ? "px" : "mm";
  $("tolerance-unit").textContent = unit;
  $("feed-unit").textContent = unit + "/min";
  $("threshold").disabled = $("otsu").checked;
}

// ---- a job -------------------------------------------------------------

function run() {
  if (!state.picture || state.busy || !state.ready) return;
  hideMessage();
  let options;
  try {
    options = readOptions();
  } catch (e) {
    showMessage(e.message, "error");
    return;
  }
  clearResult();
  state.busy = true;
  state.options = options;
  document.body.classList.add("busy");
  updateButtons();
  const p = state.picture;
  // A copy is handed over to the worker; the page keeps its own for the
  // next run.
  const rgba = p.rgba.slice();
  state.worker.postMessage({ rgba, rows: p.rows, cols: p.cols, options }, [rgba.buffer]);
}

function cancel() {
  if (!state.busy) return;
  finishJob();
  startWorker();
  showMessage("Cancelled.", "info");
}

const KIND_TEXT = {
  input: "The picture cannot be used: ",
  no_figure: "",
  memory: "Too large: ",
  range: "Out of range: ",
  crash: "The module stopped: ",
  cancelled: "",
};

function capitalised(text) {
  return text ? text[0].toUpperCase() + text.slice(1) : text;
}

function showResult(result, ms) {
  if (!result.ok) {
    const head = KIND_TEXT[result.kind] ?? "";
    showMessage(head ? head + result.message + "." : capitalised(result.message) + ".", "error");
    return;
  }
  state.result = result;
  const count = result.outlines.length;
  $("stat-outlines").textContent = count;
  $("stat-corners").textContent = result.outlines.map((o) => o.corner_points).join(" + ");
  $("stat-pieces").textContent = result.pieces;
  // Printed by the module as the program prints them.
  $("stat-ise").textContent = result.ise_text;
  $("stat-deviation").textContent = result.max_deviation_text + " px";
  $("stat-threshold").textContent = result.threshold + (state.options.otsu ? " (Otsu)" : "");
  $("stat-time").textContent = ms >= 1000 ? (ms / 1000).toFixed(2) + " s" : Math.round(ms) + " ms";
  $("results").hidden = false;
  const base = state.picture.name.replace(/\.[^.]*$/, "") || "outline";
  offer("download-svg", result.svg, "image/svg+xml", base + ".svg");
  offer("download-dxf", result.dxf, "application/dxf", base + ".dxf");
  offer("download-gcode", result.gcode, "text/plain", base + ".nc");
  drawPicture();
}

function offer(id, text, type, name) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  state.downloads.push(url);
  $(id).href = url;
  $(id).download = name;
}

function clearResult() {
  state.result = null;
  for (const url of state.downloads) URL.revokeObjectURL(url);
  state.downloads = [];
  $("results").hidden = true;
  drawPicture();
}

function showMessage(text, kind) {
  const m = $("message");
  m.textContent = text;
  m.className = kind;
  m.hidden = false;
}

function hideMessage() {
  $("message").hidden = true;
}

// ---- the drawing -------------------------------------------------------

function element(name, attributes, parent) {
  const e = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (parent) parent.appendChild(e);
  return e;
}

// Where the SVG file puts its point (0, 0) in the picture, where pixel
// (r, c) covers [c, c+1] x [r, r+1]: read from the file's viewBox, whose
// corner is the picture's top-left corner.
function svgOrigin(svgText) {
  const svg = new DOMParser().parseFromString(svgText, "image/svg+xml").documentElement;
  const box = (svg.getAttribute("viewBox") || "0 0").trim().split(/[\s,]+/).map(Number);
  return [-(box[0] || 0), -(box[1] || 0)];
}

// The picture at its pixels, and over it, placed as an SVG viewer places
// the downloaded file over the picture, the traced outline, the pieces and
// their vertices.
function drawPicture() {
  const svg = $("drawing");
  svg.replaceChildren();
  const p = state.picture;
  if (!p) {
    svg.removeAttribute("viewBox");
    return;
  }
  svg.setAttribute("viewBox", `0 0 ${p.cols} ${p.rows}`);
  if ($("show-picture").checked)
    element("image", { href: p.url, x: 0, y: 0, width: p.cols, height: p.rows, preserveAspectRatio: "none",
                       style: "image-rendering: pixelated" }, svg);
  const r = state.result;
  if (!r) return applyZoom();
  const px = 1 / state.zoom;  // one screen pixel
  const [x0, y0] = svgOrigin(r.svg);
  const layer = element("g", { transform: `translate(${x0} ${y0})` }, svg);
  if ($("show-outline").checked) {
    let d = "";
    for (const o of r.outlines) {
      for (let k = 0; k < o.points.length; k += 2) d += `${k ? "L" : "M"}${o.points[k]} ${o.points[k + 1]}`;
      d += "Z";
    }
    element("path", { d, class: "outline", "stroke-width": 3 * px }, layer);
  }
  let d = "";
  const vertices = [];
  for (const o of r.outlines) {
    for (const piece of o.pieces) {
      const [arc, x1, y1, x2, y2] = piece;
      d += `M${x1} ${y1}`;
      if (arc) {
        const [, , , , , , , radius, clockwise, sweep] = piece;
        d += `A${radius} ${radius} 0 ${sweep > Math.PI ? 1 : 0} ${clockwise} ${x2} ${y2}`;
      } else {
        d += `L${x2} ${y2}`;
      }
      vertices.push([x1, y1]);
    }
  }
  element("path", { d, class: "pieces", "stroke-width": 2 * px }, layer);
  const marks = element("g", { class: "vertices" }, layer);
  for (const [x, y] of vertices) element("circle", { cx: x, cy: y, r: 3.5 * px }, marks);
  applyZoom();
}

function applyZoom() {
  const p = state.picture;
  const svg = $("drawing");
  if (!p) return;
  svg.setAttribute("width", p.cols * state.zoom);
  svg.setAttribute("height", p.rows * state.zoom);
  $("zoom-level").textContent = Math.round(state.zoom * 100) + "%";
}

function setZoom(zoom, redraw = true) {
  state.zoom = Math.min(64, Math.max(1 / 16, zoom));
  if (redraw) drawPicture();
}

function zoomToFit() {
  const p = state.picture;
  if (!p) return;
  const box = $("canvas-box");
  const fit = Math.min((box.clientWidth - 4) / p.cols, (Math.max(box.clientHeight, 300) - 4) / p.rows);
  setZoom(Math.floor(fit * 100) / 100);
}

// ---- wiring ------------------------------------------------------------

function wire() {
  const drop = $("drop");
  $("file").addEventListener("change", () => {
    if ($("file").files.length) openPicture($("file").files[0]);
    $("file").value = "";  // the same file chosen again is read again
  });
  drop.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      $("file").click();
    }
  });
  for (const name of ["dragenter", "dragover"])
    drop.addEventListener(name, (e) => {
      e.preventDefault();
      drop.classList.add("over");
    });
  for (const name of ["dragleave", "drop"])
    drop.addEventListener(name, () => drop.classList.remove("over"));
  // A picture dropped on the zone, or anywhere else, is opened here rather
  // than by the browser as a page of its own.
  window.addEventListener("dragover", (e) => e.preventDefault());
  window.addEventListener("drop", (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) openPicture(e.dataTransfer.files[0]);
  });
  $("options").addEventListener("submit", (e) => {
    e.preventDefault();
    run();
  });
  $("options").addEventListener("change", updateOptionView);
  $("cancel").addEventListener("click", cancel);
  $("zoom-in").addEventListener("click", () => setZoom(state.zoom * 2));
  $("zoom-out").addEventListener("click", () => setZoom(state.zoom / 2));
  $("zoom-fit").addEventListener("click", zoomToFit);
  $("show-picture").addEventListener("change", drawPicture);
  $("show-outline").addEventListener("change", drawPicture);
  $("canvas-box").addEventListener("wheel", (e) => {
    if (!e.ctrlKey && !e.metaKey) return;
    e.preventDefault();
    setZoom(state.zoom * (e.deltaY < 0 ? 1.25 : 0.8));
  }, { passive: false });
  updateOptionView();
  startWorker();
}

wire();
