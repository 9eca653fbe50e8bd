// Meshing one 16³ map block: quads for every face that can be seen, hidden
// faces (against an opaque neighbour, or glass against glass, water against
// water) left out. Pure and synchronous, so it runs in the worker and in
// Node (tests, the benchmark). Nodes are centred on whole numbers: node i
// spans i-0.5..i+0.5. Node boxes and facedir faces are turned by param2
// (shapes.js).
import { boxesOf, turnOf, facedirTransform, faceMap, railPiece, fenceBoxes } from './shapes.js';

export const DRAW = {
  air: 0, normal: 1, glass: 2, liquid: 3, plant: 4, torch: 5, boxes: 6, allfaces: 7, flat: 8,
};

// Faces in the order of a node's tiles: +Y, -Y, +X, -X, +Z, -Z.
const FACES = [
  { d: [0, 1, 0], shade: 1.0, c: [[-1, 1, 1], [1, 1, 1], [1, 1, -1], [-1, 1, -1]] },
  { d: [0, -1, 0], shade: 0.5, c: [[-1, -1, -1], [1, -1, -1], [1, -1, 1], [-1, -1, 1]] },
  { d: [1, 0, 0], shade: 0.8, c: [[1, -1, 1], [1, -1, -1], [1, 1, -1], [1, 1, 1]] },
  { d: [-1, 0, 0], shade: 0.8, c: [[-1, -1, -1], [-1, -1, 1], [-1, 1, 1], [-1, 1, -1]] },
  { d: [0, 0, 1], shade: 0.65, c: [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]] },
  { d: [0, 0, -1], shade: 0.65, c: [[1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1]] },
];

// Brightness of light levels 0..15.
export const LIGHT_CURVE = Float64Array.from({ length: 16 }, (_, l) => 0.06 + 0.94 * Math.pow(l / 15, 1.5));

// The colour bytes seen as words: a vertex's three bytes and the next's
// first are written at once (all four alike, as a face is lit evenly).
const words = (col) => new Uint32Array(col.buffer, col.byteOffset, col.length >> 2);

// Growing typed arrays of quads: 4 vertices each (position, uv, light).
class Buffers {
  // parts: arrays to write into (of cap quads) instead of scratch of its own.
  constructor(cap = 1024, parts = null) {
    this.cap = cap; this.n = 0;
    if (parts) { this.pos = parts.pos; this.uv = parts.uv; this.col = parts.col; this.col32 = words(parts.col); } else this.alloc();
  }
  alloc() {
    const pos = new Float32Array(this.cap * 12), uv = new Float32Array(this.cap * 8), col = new Uint8Array(this.cap * 12);
    if (this.pos) { pos.set(this.pos); uv.set(this.uv); col.set(this.col); }
    this.pos = pos; this.uv = uv; this.col = col; this.col32 = words(col);
  }
  grow() { this.cap = Math.max(2 * this.cap, 1024); this.alloc(); }
  // A quad from a point array p (4 × [x, y, z]) and uv pairs (slow path).
  quad(p, uv, c) {
    if (this.n === this.cap) this.grow();
    const o = this.n * 12, u = this.n * 8;
    for (let i = 0; i < 4; i++) {
      this.pos[o + i * 3] = p[i][0]; this.pos[o + i * 3 + 1] = p[i][1]; this.pos[o + i * 3 + 2] = p[i][2];
      this.uv[u + i * 2] = uv[i][0]; this.uv[u + i * 2 + 1] = uv[i][1];
      this.col[o + i * 3] = this.col[o + i * 3 + 1] = this.col[o + i * 3 + 2] = c * 255;
    }
    this.n++;
  }
  reset() { this.n = 0; return this; }
  // The quads made, copied out (the scratch arrays are used again).
  done() {
    const n = this.n, out = packed(n);
    out.pos.set(this.pos.subarray(0, n * 12)); out.uv.set(this.uv.subarray(0, n * 8)); out.col.set(this.col.subarray(0, n * 12));
    return out;
  }
}

// A mesh part of n quads: positions, uvs, colours and the two triangles of
// each quad. (Separate arrays: one buffer for all would pass the size at
// which memory comes fresh from the system, which costs more than it saves.)
function packed(n) {
  const idx = n * 4 > 65535 ? new Uint32Array(n * 6) : new Uint16Array(n * 6);
  quadIndices(idx, n);
  return { pos: new Float32Array(n * 12), uv: new Float32Array(n * 8), col: new Uint8Array(n * 12), idx };
}

// Two triangles per quad; the pattern is made once (in 16 and 32 bits) and copied.
let indexPattern = new Uint32Array(0), indexPattern16 = new Uint16Array(0);
function quadIndices(into, n) {
  if (indexPattern.length < n * 6) {
    const m = Math.max(n, 2 * indexPattern.length / 6, 1024);
    indexPattern = new Uint32Array(m * 6);
    for (let q = 0, v = 0, i = 0; q < m; q++, v += 4, i += 6) {
      indexPattern[i] = v; indexPattern[i + 1] = v + 1; indexPattern[i + 2] = v + 2;
      indexPattern[i + 3] = v; indexPattern[i + 4] = v + 2; indexPattern[i + 5] = v + 3;
    }
    indexPattern16 = new Uint16Array(indexPattern.subarray(0, Math.min(m, 16384) * 6));
  }
  into.set((n * 4 > 65535 ? indexPattern : indexPattern16).subarray(0, n * 6));
}

// Scratch space of the mesher, kept between blocks.
const scratch = { opaque: null, trans: null };

// Corner offsets of the six faces, flat: face f, corner c, axis k at f*12+c*3+k.
const CORNERS = new Float32Array(72);
FACES.forEach((F, f) => F.c.forEach((c, i) => { for (let k = 0; k < 3; k++) CORNERS[f * 12 + i * 3 + k] = c[k] * 0.5; }));
const SHADE = Float64Array.from(FACES.map((F) => F.shade));
// The colour byte of face f lit at level l, four times in a word, at f*16+l.
const FACE_LIGHT = Uint32Array.from(Uint8Array.from({ length: 96 }, (_, k) => LIGHT_CURVE[k & 15] * SHADE[k >> 4] * 255), (b) => b * 0x01010101);
// Neighbour offsets in a block's arrays, per face.
const STRIDE = Int32Array.of(16, -16, 1, -1, 256, -256);

const idx = (x, y, z) => x + y * 16 + z * 256;

// defs[id]: { draw, tiles: [6 × [u0,v0,u1,v1]], boxes? }
// block: { ids: Uint16Array(4096), light: Uint8Array(4096) | null }
// nb: six neighbour blocks (+X, -X, +Y, -Y, +Z, -Z) or null where not loaded.
// Per definitions table: draw types and uv rectangles by id, made once.
const tables = new WeakMap();
function tablesOf(defs) {
  let t = tables.get(defs);
  if (t) return t;
  const draws = new Uint8Array(65536).fill(DRAW.normal), uvs = new Float32Array(65536 * 24), turns = new Uint8Array(65536);
  for (let id = 0; id < defs.length; id++) {
    const d = defs[id];
    draws[id] = d ? d.draw : DRAW.normal;
    turns[id] = d && d.p2type === 'facedir' ? 1 : 0;
    const tl = d && d.tiles && d.tiles.length ? d.tiles : [[0, 0, 1, 1]];
    for (let f = 0; f < 6; f++) { const r = tl[Math.min(f, tl.length - 1)]; for (let k = 0; k < 4; k++) uvs[id * 24 + f * 4 + k] = r[k]; }
  }
  // Per id: 1 opaque, 2 a plain cube, 4 another drawn node (fillPadded).
  const kinds = Uint8Array.from(draws, (d) => IS_OPAQUE[d] | (IS_CUBE[d] << 1) | (IS_OTHER[d] << 2));
  t = { draws, kinds, uvs, turns, boxes: new Map() };
  tables.set(defs, t);
  return t;
}

// Which tile each world face of a facedir node shows, by param2.
const FACE_MAPS = Array.from({ length: 24 }, (_, p2) => Int8Array.from(faceMap(facedirTransform(p2))));

// The borders of the six neighbours are copied into the shell of a padded
// 18³ grid (node x, y, z of the block at x+1 + (y+1)*18 + (z+1)*324); the
// block's own nodes are read where they are. Per row of 18 nodes along X
// (row (y+1) + (z+1)*18, the neighbours' nodes at the ends) there are bit
// masks of opaque nodes, of plain cubes (drawn against any non-opaque
// neighbour) and of the other drawn nodes, so the faces of plain cubes are
// culled a whole row at a time and only the faces seen are visited. All
// kept between blocks.
const PAD = 18, PAD2 = PAD * PAD, PAD3 = PAD2 * PAD;
const pad = {
  ids: new Uint16Array(PAD3), draw: new Uint8Array(PAD3), light: new Uint8Array(PAD3),
  opaque: new Int32Array(PAD2), cube: new Int32Array(PAD2), other: new Int32Array(PAD2),
  masks: new Int32Array(256 * 6),
};
// Set bits in 16 bits.
const BITS = Uint8Array.from({ length: 65536 }, (_, v) => { let n = 0; for (; v; v &= v - 1) n++; return n; });
// Per face: the step to the neighbour in the padded grid.
const PSTRIDE = Int32Array.of(PAD, -PAD, 1, -1, PAD2, -PAD2);
// Per draw type: opaque (hides the faces beside it), a plain cube, or other.
const IS_OPAQUE = new Int32Array(16), IS_CUBE = new Int32Array(16), IS_OTHER = new Int32Array(16);
for (const d of Object.values(DRAW)) {
  IS_OPAQUE[d] = d === DRAW.normal ? 1 : 0;
  IS_CUBE[d] = d === DRAW.normal || d === DRAW.allfaces ? 1 : 0;
  IS_OTHER[d] = d !== DRAW.air && !IS_CUBE[d] ? 1 : 0;
}

function fillPadded(draws, kinds, block, nb) {
  const pids = pad.ids, pdraw = pad.draw, plight = pad.light, opq = pad.opaque, cube = pad.cube, other = pad.other;
  const ids = block.ids;
  opq.fill(0);
  for (let z = 0; z < 16; z++) for (let y = 0; y < 16; y++) {
    let i = y * 16 + z * 256;
    let om = 0, cm = 0, xm = 0;
    for (let x = 1; x <= 16; x++, i++) {
      const k = kinds[ids[i]];
      om |= (k & 1) << x; cm |= ((k >> 1) & 1) << x; xm |= (k >> 2) << x;
    }
    const row = y + 1 + (z + 1) * PAD;
    opq[row] = om; cube[row] = cm; other[row] = xm;
  }
  // The nodes beyond the six faces. Across X each neighbour node is an end
  // bit of one of our rows; across Y and Z a whole row of them is one of
  // the rows above, below, in front or behind.
  for (let f = 0; f < 6; f++) {
    const bl = nb[f], bids = bl ? bl.ids : null, blight = bl ? bl.light : null;
    const back = f & 1, at = back ? 15 : 0, padAt = back ? 0 : 17;
    for (let v = 0; v < 16; v++) {
      // (u, v): (y, z) across X, (x, z) across Y, (x, y) across Z.
      let i, p, di, dp;
      if (f < 2) { i = at + v * 256; p = padAt + PAD + (v + 1) * PAD2; di = 16; dp = PAD; }
      else if (f < 4) { i = at * 16 + v * 256; p = 1 + padAt * PAD + (v + 1) * PAD2; di = 1; dp = 1; }
      else { i = v * 16 + at * 256; p = 1 + (v + 1) * PAD + padAt * PAD2; di = 1; dp = 1; }
      if (!bids) {
        // Not loaded: drawn against as if open to the sky.
        for (let u = 0; u < 16; u++, p += dp) { pids[p] = 0; pdraw[p] = DRAW.air; plight[p] = 15; }
        continue;
      }
      let m = 0;
      for (let u = 0; u < 16; u++, i += di, p += dp) {
        const id = bids[i];
        pids[p] = id; pdraw[p] = draws[id]; plight[p] = blight ? blight[i] & 15 : 15;
        m |= (kinds[id] & 1) << (u + 1);
      }
      if (f < 2) { for (let u = 0; u < 16; u++) opq[u + 1 + (v + 1) * PAD] |= ((m >> (u + 1)) & 1) << padAt; }
      else if (f < 4) opq[padAt + (v + 1) * PAD] = m;
      else opq[v + 1 + padAt * PAD] = m;
    }
  }
}

// Corner offsets with the top at a liquid's height (faces' +Y corners lowered).
const LIQUID_TOP = 0.375;
const CORNERS_LIQ = CORNERS.map((v, k) => (k % 3 === 1 && v > 0 ? LIQUID_TOP : v));

// Writes one cube face into out. tf: the node's own face whose tile shows
// (f, unless the node is turned); corners: CORNERS or CORNERS_LIQ.
function emitFace(out, uvs, corners, id, f, tf, x, y, z, c) {
  // c: the byte of light and shade, four times over (FACE_LIGHT).
  if (out.n === out.cap) out.grow();
  const n = out.n, o = n * 12, u = n * 8, cb = f * 12, ub = id * 24 + tf * 4;
  const pos = out.pos, col = out.col32, uv = out.uv, w = n * 3;
  pos[o] = x + corners[cb]; pos[o + 1] = y + corners[cb + 1]; pos[o + 2] = z + corners[cb + 2];
  pos[o + 3] = x + corners[cb + 3]; pos[o + 4] = y + corners[cb + 4]; pos[o + 5] = z + corners[cb + 5];
  pos[o + 6] = x + corners[cb + 6]; pos[o + 7] = y + corners[cb + 7]; pos[o + 8] = z + corners[cb + 8];
  pos[o + 9] = x + corners[cb + 9]; pos[o + 10] = y + corners[cb + 10]; pos[o + 11] = z + corners[cb + 11];
  col[w] = c; col[w + 1] = c; col[w + 2] = c;
  const u0 = uvs[ub], v0 = uvs[ub + 1], u1 = uvs[ub + 2], v1 = uvs[ub + 3];
  uv[u] = u0; uv[u + 1] = v0; uv[u + 2] = u1; uv[u + 3] = v0; uv[u + 4] = u1; uv[u + 5] = v1; uv[u + 6] = u0; uv[u + 7] = v1;
  out.n = n + 1;
}

// A quad of four corners showing the whole tile rectangle r, without
// making arrays on the way.
function quad4(out, ax, ay, az, bx, by, bz, cx, cy, cz, dx, dy, dz, r, c) {
  if (out.n === out.cap) out.grow();
  const n = out.n, o = n * 12, u = n * 8, pos = out.pos, uv = out.uv;
  pos[o] = ax; pos[o + 1] = ay; pos[o + 2] = az; pos[o + 3] = bx; pos[o + 4] = by; pos[o + 5] = bz;
  pos[o + 6] = cx; pos[o + 7] = cy; pos[o + 8] = cz; pos[o + 9] = dx; pos[o + 10] = dy; pos[o + 11] = dz;
  out.col.fill(c * 255, o, o + 12);
  uv[u] = r[0]; uv[u + 1] = r[1]; uv[u + 2] = r[2]; uv[u + 3] = r[1]; uv[u + 4] = r[2]; uv[u + 5] = r[3]; uv[u + 6] = r[0]; uv[u + 7] = r[3];
  out.n = n + 1;
}

// defs[id]: { draw, tiles: [6 × [u0,v0,u1,v1]], boxes? }
// block: { ids: Uint16Array(4096), light: Uint8Array(4096) | null, param2? }
// nb: six neighbour blocks (+X, -X, +Y, -Y, +Z, -Z) or null where not loaded.
export function meshBlock(defs, block, nb) {
  const opaque = (scratch.opaque ||= new Buffers()).reset(), trans = (scratch.trans ||= new Buffers()).reset();
  const ids = block.ids, light = block.light, param2 = block.param2 || null;
  const { draws, kinds, uvs, turns, boxes: boxCache } = tablesOf(defs);
  fillPadded(draws, kinds, block, nb);
  const pids = pad.ids, pdraw = pad.draw, plight = pad.light, opq = pad.opaque, cubes = pad.cube, others = pad.other;
  const faceUV = (r) => [[r[0], r[1]], [r[2], r[1]], [r[2], r[3]], [r[0], r[3]]];
  const GLASS = DRAW.glass, LIQUID = DRAW.liquid;
  // First pass: the faces of each row's plain cubes that can be seen (one
  // mask per face, counted), and every other drawn node meshed into the
  // scratch buffers.
  const masks = pad.masks;
  let cubeFaces = 0;
  for (let z = 0; z < 16; z++) for (let y = 0; y < 16; y++) {
    const row = y + 1 + (z + 1) * PAD;
    const cube = cubes[row], o = opq[row], r6 = (y + z * 16) * 6;
    const m0 = cube & ~opq[row + 1], m1 = cube & ~opq[row - 1];
    const m2 = cube & ~(o >> 1), m3 = cube & ~(o << 1);
    const m4 = cube & ~opq[row + PAD], m5 = cube & ~opq[row - PAD];
    masks[r6] = m0; masks[r6 + 1] = m1; masks[r6 + 2] = m2; masks[r6 + 3] = m3; masks[r6 + 4] = m4; masks[r6 + 5] = m5;
    cubeFaces += BITS[m0 >> 1] + BITS[m1 >> 1] + BITS[m2 >> 1] + BITS[m3 >> 1] + BITS[m4 >> 1] + BITS[m5 >> 1];
    let todo = others[row];
    const p0 = y * PAD + z * PAD2 + PAD + PAD2, rowI = y * 16 + z * 256 - 1;
    while (todo) {
      const low = todo & -todo;
      todo ^= low;
      const x1 = 31 - Math.clz32(low), x = x1 - 1;
      const p = p0 + x1, i = rowI + x1, id = ids[i];
      const draw = draws[id];
      if (draw === GLASS || draw === LIQUID) {
        // Glass against glass and water against water show no face between them.
        const corners = draw === LIQUID ? CORNERS_LIQ : CORNERS;
        const fm = turns[id] && param2 && param2[i] % 24 ? FACE_MAPS[param2[i] % 24] : null;
        const edges = (y === 15 ? 1 : 0) | (y === 0 ? 2 : 0) | (x === 15 ? 4 : 0) | (x === 0 ? 8 : 0) | (z === 15 ? 16 : 0) | (z === 0 ? 32 : 0);
        for (let f = 0; f < 6; f++) {
          // The node beside this face, in the block or in the shell.
          let nid, nd, nl;
          if ((edges >> f) & 1) { const j = p + PSTRIDE[f]; nid = pids[j]; nd = pdraw[j]; nl = plight[j]; }
          else { const j = i + STRIDE[f]; nid = ids[j]; nd = draws[nid]; nl = light ? light[j] & 15 : 15; }
          if (IS_OPAQUE[nd] || nid === id) continue;
          if (f === 0 && draw === LIQUID && nd === LIQUID) continue;
          emitFace(trans, uvs, corners, id, f, fm ? fm[f] : f, x, y, z, FACE_LIGHT[f * 16 + nl]);
        }
        continue;
      }
      const def = defs[id];
      const tiles = def ? def.tiles : null;
      const tileOf = (f) => (tiles ? tiles[Math.min(f, tiles.length - 1)] : [0, 0, 1, 1]);
      if (draw === DRAW.plant) {
        const above = y < 15 ? (light ? light[i + 16] & 15 : 15) : 15;
        const l = LIGHT_CURVE[light ? (light[i] & 15) || above : 15];
        const r = tileOf(0), s = 0.45;
        quad4(opaque, x - s, y - 0.5, z - s, x + s, y - 0.5, z + s, x + s, y + 0.5, z + s, x - s, y + 0.5, z - s, r, l);
        quad4(opaque, x + s, y - 0.5, z + s, x - s, y - 0.5, z - s, x - s, y + 0.5, z - s, x + s, y + 0.5, z + s, r, l);
        quad4(opaque, x - s, y - 0.5, z + s, x + s, y - 0.5, z - s, x + s, y + 0.5, z - s, x - s, y + 0.5, z + s, r, l);
        quad4(opaque, x + s, y - 0.5, z - s, x - s, y - 0.5, z + s, x - s, y + 0.5, z + s, x + s, y + 0.5, z - s, r, l);
      } else if (draw === DRAW.flat) {
        // Signs, ladders and the like lie against their support; rails on the floor.
        const w = def && def.p2type === 'wallmounted' && param2 ? param2[i] & 7 : 1;
        let uv;
        if (def && def.rail) {
          // A rail joins the rails of its kind beside it: the tile and its
          // turn follow the sides joined (each turn moves the uvs one corner).
          const { tile, turns } = railPiece(joinMask(defs, sideIds(ids, pids, i, p, x, z), (d) => d && d.rail === def.rail));
          const r = faceUV(tileOf(tile));
          uv = [0, 1, 2, 3].map((k) => r[(k + turns) & 3]);
        } else uv = faceUV(tileOf(0));
        const e = 0.49;
        const quad = w === 0 ? [[x - 0.5, y + e, z - 0.5], [x + 0.5, y + e, z - 0.5], [x + 0.5, y + e, z + 0.5], [x - 0.5, y + e, z + 0.5]]
          : w === 2 ? [[x + e, y - 0.5, z + 0.5], [x + e, y - 0.5, z - 0.5], [x + e, y + 0.5, z - 0.5], [x + e, y + 0.5, z + 0.5]]
          : w === 3 ? [[x - e, y - 0.5, z - 0.5], [x - e, y - 0.5, z + 0.5], [x - e, y + 0.5, z + 0.5], [x - e, y + 0.5, z - 0.5]]
          : w === 4 ? [[x - 0.5, y - 0.5, z + e], [x + 0.5, y - 0.5, z + e], [x + 0.5, y + 0.5, z + e], [x - 0.5, y + 0.5, z + e]]
          : w === 5 ? [[x + 0.5, y - 0.5, z - e], [x - 0.5, y - 0.5, z - e], [x - 0.5, y + 0.5, z - e], [x + 0.5, y + 0.5, z - e]]
          : [[x - 0.5, y - e, z + 0.5], [x + 0.5, y - e, z + 0.5], [x + 0.5, y - e, z - 0.5], [x - 0.5, y - e, z - 0.5]];
        opaque.quad(quad, uv, light ? LIGHT_CURVE[(light[i] & 15) || 15] : 1);
      } else {
        // Torches and node boxes: each box's six faces, unculled.
        const p2 = param2 ? param2[i] : 0;
        // A fence's shape is that of the sides it joins (other fences, whole
        // opaque blocks), not of its param2.
        const fence = def && def.fence ? joinMask(defs, sideIds(ids, pids, i, p, x, z), (d) => d && (d.fence || d.draw === DRAW.normal)) : -1;
        const key = fence >= 0 ? -1 - (id * 16 + fence) : id * 256 + p2;
        let boxes = boxCache.get(key), turn = null;
        if (!boxes) {
          boxes = draw === DRAW.torch ? torchBoxes(def, p2) : fence >= 0 ? fenceBoxes(fence) : boxesOf(def && def.box, def && def.p2type, p2);
          boxCache.set(key, boxes);
        }
        if (draw !== DRAW.torch && def && def.box && def.box.type === 'fixed') turn = turnOf(def.p2type, p2);
        for (const bx of boxes) {
          for (let f = 0; f < 6; f++) {
            const F = FACES[f];
            const tf = turn ? turn.faces[f] : f, r = tileOf(tf);
            const p = F.c.map((c) => [x + (c[0] > 0 ? bx[3] : bx[0]), y + (c[1] > 0 ? bx[4] : bx[1]), z + (c[2] > 0 ? bx[5] : bx[2])]);
            // The texture's part that this face of the box covers, found in the
            // node's own axes, so that a turned box's texture turns with it.
            const uv = p.map((q) => {
              const l = [q[0] - x, q[1] - y, q[2] - z], o = turn ? turn.inv(l) : l;
              const lx = o[0] + 0.5, ly = o[1] + 0.5, lz = o[2] + 0.5;
              const [a, b] = tf < 2 ? [lx, lz] : tf < 4 ? [lz, ly] : [lx, ly];
              return [r[0] + (r[2] - r[0]) * a, r[1] + (r[3] - r[1]) * b];
            });
            opaque.quad(p, uv, F.shade * (draw === DRAW.torch ? 1 : 0.95));
          }
        }
      }
    }
  }
  // The opaque part is made at its exact size: the other nodes' quads, then
  // the cubes' faces written straight in (no copy, no growing).
  const extra = opaque.n, total = extra + cubeFaces, res = packed(total);
  const out = new Buffers(total, res);
  out.n = extra;
  res.pos.set(opaque.pos.subarray(0, extra * 12)); res.uv.set(opaque.uv.subarray(0, extra * 8)); res.col.set(opaque.col.subarray(0, extra * 12));
  for (let z = 0; z < 16; z++) for (let y = 0; y < 16; y++) {
    const r6 = (y + z * 16) * 6;
    const m0 = masks[r6], m1 = masks[r6 + 1], m2 = masks[r6 + 2], m3 = masks[r6 + 3], m4 = masks[r6 + 4], m5 = masks[r6 + 5];
    let todo = m0 | m1 | m2 | m3 | m4 | m5;
    const p0 = y * PAD + z * PAD2 + PAD + PAD2, rowI = y * 16 + z * 256 - 1;
    while (todo) {
      const low = todo & -todo;
      todo ^= low;
      const x1 = 31 - Math.clz32(low), x = x1 - 1;
      const p = p0 + x1, i = rowI + x1, id = ids[i];
      const fm = turns[id] && param2 && param2[i] % 24 ? FACE_MAPS[param2[i] % 24] : null;
        if (m0 & low) emitFace(out, uvs, CORNERS, id, 0, fm ? fm[0] : 0, x, y, z, FACE_LIGHT[0 + (y < 15 ? (light ? light[i + 16] & 15 : 15) : plight[p + PAD])]);
        if (m1 & low) emitFace(out, uvs, CORNERS, id, 1, fm ? fm[1] : 1, x, y, z, FACE_LIGHT[16 + (y > 0 ? (light ? light[i - 16] & 15 : 15) : plight[p - PAD])]);
        if (m2 & low) emitFace(out, uvs, CORNERS, id, 2, fm ? fm[2] : 2, x, y, z, FACE_LIGHT[32 + (x < 15 ? (light ? light[i + 1] & 15 : 15) : plight[p + 1])]);
        if (m3 & low) emitFace(out, uvs, CORNERS, id, 3, fm ? fm[3] : 3, x, y, z, FACE_LIGHT[48 + (x > 0 ? (light ? light[i - 1] & 15 : 15) : plight[p - 1])]);
        if (m4 & low) emitFace(out, uvs, CORNERS, id, 4, fm ? fm[4] : 4, x, y, z, FACE_LIGHT[64 + (z < 15 ? (light ? light[i + 256] & 15 : 15) : plight[p + PAD2])]);
        if (m5 & low) emitFace(out, uvs, CORNERS, id, 5, fm ? fm[5] : 5, x, y, z, FACE_LIGHT[80 + (z > 0 ? (light ? light[i - 256] & 15 : 15) : plight[p - PAD2])]);
    }
  }
  return { opaque: res, trans: trans.done() };
}

// The ids of the four nodes beside node i (padded p) across +X, +Z, -X, -Z,
// from the block or its neighbours' shell.
const sides = new Int32Array(4);
function sideIds(ids, pids, i, p, x, z) {
  sides[0] = x < 15 ? ids[i + 1] : pids[p + 1];
  sides[1] = z < 15 ? ids[i + 256] : pids[p + PAD2];
  sides[2] = x > 0 ? ids[i - 1] : pids[p - 1];
  sides[3] = z > 0 ? ids[i - 256] : pids[p - PAD2];
  return sides;
}
// The bits (+X 1, +Z 2, -X 4, -Z 8) of the sides whose definition joins.
function joinMask(defs, s, joins) {
  let m = 0;
  for (let k = 0; k < 4; k++) if (joins(defs[s[k]])) m |= 1 << k;
  return m;
}

// A torch's post: standing, hanging or leaning on a wall, by its mounting.
const TORCH_POSTS = {
  0: [-1 / 16, -2 / 16, -1 / 16, 1 / 16, 0.5, 1 / 16],
  1: [-1 / 16, -0.5, -1 / 16, 1 / 16, 2 / 16, 1 / 16],
};
function torchBoxes(def, p2) {
  const w = def && def.p2type === 'wallmounted' ? p2 & 7 : 1;
  if (w <= 1 || w > 5) return [TORCH_POSTS[w === 0 ? 0 : 1]];
  return boxesOf({ type: 'wallmounted', wall_side: [-0.5, -0.3, -1 / 16, -0.375, 0.3, 1 / 16] }, 'wallmounted', w);
}

// The benchmark's yardstick: a plain loop over the block's nodes that reads
// each node's six neighbours once.
export function neighbourLoop(defs, block, nb) {
  let sum = 0;
  const ids = block.ids;
  for (let z = 0; z < 16; z++) for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) {
    const i = idx(x, y, z);
    sum += ids[i];
    sum += x < 15 ? ids[i + 1] : nb[0] ? nb[0].ids[i - 15] : 0;
    sum += x > 0 ? ids[i - 1] : nb[1] ? nb[1].ids[i + 15] : 0;
    sum += y < 15 ? ids[i + 16] : nb[2] ? nb[2].ids[i - 240] : 0;
    sum += y > 0 ? ids[i - 16] : nb[3] ? nb[3].ids[i + 240] : 0;
    sum += z < 15 ? ids[i + 256] : nb[4] ? nb[4].ids[i - 3840] : 0;
    sum += z > 0 ? ids[i - 256] : nb[5] ? nb[5].ids[i + 3840] : 0;
  }
  return sum;
}
