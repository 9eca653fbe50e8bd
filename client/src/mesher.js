// Meshing one 16³ map block: quads for every face that can be seen, hidden
// faces (against an opaque neighbour, or glass against glass, water against
// water) left out. Pure and synchronous, so it runs in the worker and in
// Node (tests, the benchmark). Nodes are centred on whole numbers: node i
// spans i-0.5..i+0.5. Node boxes and facedir faces are turned by param2
// (shapes.js).
import { boxesOf, turnOf, facedirTransform, faceMap } from './shapes.js';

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

// Growing typed arrays of quads: 4 vertices each (position, uv, light).
class Buffers {
  constructor() { this.cap = 1024; this.n = 0; this.alloc(); }
  alloc() {
    const pos = new Float32Array(this.cap * 12), uv = new Float32Array(this.cap * 8), col = new Uint8Array(this.cap * 12);
    if (this.pos) { pos.set(this.pos); uv.set(this.uv); col.set(this.col); }
    this.pos = pos; this.uv = uv; this.col = col;
  }
  grow() { this.cap *= 2; this.alloc(); }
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
    const n = this.n;
    return { pos: this.pos.slice(0, n * 12), uv: this.uv.slice(0, n * 8), col: this.col.slice(0, n * 12), idx: quadIndices(n) };
  }
}

// Two triangles per quad; the pattern is made once (in 16 and 32 bits) and copied.
let indexPattern = new Uint32Array(0), indexPattern16 = new Uint16Array(0);
function quadIndices(n) {
  if (indexPattern.length < n * 6) {
    const m = Math.max(n, 2 * indexPattern.length / 6, 1024);
    indexPattern = new Uint32Array(m * 6);
    for (let q = 0, v = 0, i = 0; q < m; q++, v += 4, i += 6) {
      indexPattern[i] = v; indexPattern[i + 1] = v + 1; indexPattern[i + 2] = v + 2;
      indexPattern[i + 3] = v; indexPattern[i + 4] = v + 2; indexPattern[i + 5] = v + 3;
    }
    indexPattern16 = new Uint16Array(indexPattern.subarray(0, Math.min(m, 16384) * 6));
  }
  return n * 4 > 65535 ? indexPattern.slice(0, n * 6) : indexPattern16.slice(0, n * 6);
}

// Scratch space of the mesher, kept between blocks.
const scratch = { opaque: null, trans: null };

// Corner offsets of the six faces, flat: face f, corner c, axis k at f*12+c*3+k.
const CORNERS = new Float32Array(72);
FACES.forEach((F, f) => F.c.forEach((c, i) => { for (let k = 0; k < 3; k++) CORNERS[f * 12 + i * 3 + k] = c[k] * 0.5; }));
const SHADE = Float64Array.from(FACES.map((F) => F.shade));
// Neighbour offsets in a block's arrays, per face, and which neighbour block
// holds the node beyond the edge.
const STRIDE = Int32Array.of(16, -16, 1, -1, 256, -256);
const WRAP = Int32Array.of(-240, 240, -15, 15, -3840, 3840);
const NB_OF_FACE = [2, 3, 0, 1, 4, 5];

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
  t = { draws, uvs, turns, boxes: new Map() };
  tables.set(defs, t);
  return t;
}

// Which tile each world face of a facedir node shows, by param2.
const FACE_MAPS = Array.from({ length: 24 }, (_, p2) => Int8Array.from(faceMap(facedirTransform(p2))));

// tf: the node's own face whose tile shows (f, unless the node is turned).
function emitFace(out, uvs, id, f, tf, x, y, z, top, c) {
  if (out.n === out.cap) out.grow();
  const o = out.n * 12, u = out.n * 8, cb = f * 12, ub = id * 24 + tf * 4;
  const pos = out.pos, col = out.col, uv = out.uv;
  c *= 255;
  for (let k = 0; k < 4; k++) {
    const ck = cb + k * 3, ok = o + k * 3;
    pos[ok] = x + CORNERS[ck];
    pos[ok + 1] = y + (CORNERS[ck + 1] > 0 ? top : -0.5);
    pos[ok + 2] = z + CORNERS[ck + 2];
    col[ok] = c; col[ok + 1] = c; col[ok + 2] = c;
  }
  const u0 = uvs[ub], v0 = uvs[ub + 1], u1 = uvs[ub + 2], v1 = uvs[ub + 3];
  uv[u] = u0; uv[u + 1] = v0; uv[u + 2] = u1; uv[u + 3] = v0; uv[u + 4] = u1; uv[u + 5] = v1; uv[u + 6] = u0; uv[u + 7] = v1;
  out.n++;
}

// defs[id]: { draw, tiles: [6 × [u0,v0,u1,v1]], boxes? }
// block: { ids: Uint16Array(4096), light: Uint8Array(4096) | null }
// nb: six neighbour blocks (+X, -X, +Y, -Y, +Z, -Z) or null where not loaded.
export function meshBlock(defs, block, nb) {
  const opaque = (scratch.opaque ||= new Buffers()).reset(), trans = (scratch.trans ||= new Buffers()).reset();
  const ids = block.ids, light = block.light, param2 = block.param2 || null;
  const { draws, uvs, turns, boxes: boxCache } = tablesOf(defs);
  const faceUV = (r) => [[r[0], r[1]], [r[2], r[1]], [r[2], r[3]], [r[0], r[3]]];
  const NORMAL = DRAW.normal, GLASS = DRAW.glass, LIQUID = DRAW.liquid, ALL = DRAW.allfaces;
  for (let z = 0; z < 16; z++) for (let y = 0; y < 16; y++) for (let x = 0; x < 16; x++) {
    const i = x + y * 16 + z * 256;
    const id = ids[i];
    const draw = draws[id];
    if (draw === DRAW.air) continue;
    if (draw === NORMAL || draw === GLASS || draw === LIQUID || draw === ALL) {
      // Inside the block, a node closed in by opaque nodes shows nothing.
      if (x > 0 && x < 15 && y > 0 && y < 15 && z > 0 && z < 15 &&
          draws[ids[i + 1]] === NORMAL && draws[ids[i - 1]] === NORMAL && draws[ids[i + 16]] === NORMAL &&
          draws[ids[i - 16]] === NORMAL && draws[ids[i + 256]] === NORMAL && draws[ids[i - 256]] === NORMAL) continue;
      const out = draw === GLASS || draw === LIQUID ? trans : opaque;
      const top = draw === LIQUID ? 0.375 : 0.5;
      const culls = draw === GLASS || draw === LIQUID;
      const fm = turns[id] && param2 && param2[i] % 24 ? FACE_MAPS[param2[i] % 24] : null;
      // Which faces lie on the block's edge (bit f: face f).
      const edges = (y === 15 ? 1 : 0) | (y === 0 ? 2 : 0) | (x === 15 ? 4 : 0) | (x === 0 ? 8 : 0) | (z === 15 ? 16 : 0) | (z === 0 ? 32 : 0);
      for (let f = 0; f < 6; f++) {
        // The node beside this face, here or in the neighbour block.
        const edge = (edges >> f) & 1;
        let nid = 0, nl = 15;
        if (!edge) {
          const j = i + STRIDE[f];
          nid = ids[j];
          if (draws[nid] === NORMAL) continue;
          if (light) nl = light[j] & 15;
        } else {
          const b = nb[NB_OF_FACE[f]];
          if (b) {
            const j = i + WRAP[f];
            nid = b.ids[j];
            if (draws[nid] === NORMAL) continue;
            if (b.light) nl = b.light[j] & 15;
          }
        }
        if (culls && nid === id) continue;
        if (draw === LIQUID && f === 0 && draws[nid] === LIQUID) continue;
        emitFace(out, uvs, id, f, fm ? fm[f] : f, x, y, z, top, LIGHT_CURVE[nl] * SHADE[f]);
      }
      continue;
    }
    const def = defs[id];
    const tiles = def ? def.tiles : null;
    const tileOf = (f) => (tiles ? tiles[Math.min(f, tiles.length - 1)] : [0, 0, 1, 1]);
    if (draw === DRAW.plant) {
      const above = y < 15 ? (light ? light[i + 16] & 15 : 15) : 15;
      const l = LIGHT_CURVE[light ? (light[i] & 15) || above : 15];
      const uv = faceUV(tileOf(0));
      const s = 0.45;
      opaque.quad([[x - s, y - 0.5, z - s], [x + s, y - 0.5, z + s], [x + s, y + 0.5, z + s], [x - s, y + 0.5, z - s]], uv, l);
      opaque.quad([[x + s, y - 0.5, z + s], [x - s, y - 0.5, z - s], [x - s, y + 0.5, z - s], [x + s, y + 0.5, z + s]], uv, l);
      opaque.quad([[x - s, y - 0.5, z + s], [x + s, y - 0.5, z - s], [x + s, y + 0.5, z - s], [x - s, y + 0.5, z + s]], uv, l);
      opaque.quad([[x + s, y - 0.5, z - s], [x - s, y - 0.5, z + s], [x - s, y + 0.5, z + s], [x + s, y + 0.5, z - s]], uv, l);
    } else if (draw === DRAW.flat) {
      // Signs, ladders and the like lie against their support; rails on the floor.
      const uv = faceUV(tileOf(0));
      const w = def && def.p2type === 'wallmounted' && param2 ? param2[i] & 7 : 1;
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
      const key = id * 256 + p2;
      let boxes = boxCache.get(key), turn = null;
      if (!boxes) {
        boxes = draw === DRAW.torch ? torchBoxes(def, p2) : boxesOf(def && def.box, def && def.p2type, p2);
        boxCache.set(key, boxes);
      }
      if (draw !== DRAW.torch && def && def.box && def.box.type === 'fixed') turn = turnOf(def.p2type, p2);
      for (const bx of boxes) {
        for (let f = 0; f < 6; f++) {
          const F = FACES[f];
          const r = tileOf(turn ? turn.faces[f] : f);
          const p = F.c.map((c) => [x + (c[0] > 0 ? bx[3] : bx[0]), y + (c[1] > 0 ? bx[4] : bx[1]), z + (c[2] > 0 ? bx[5] : bx[2])]);
          // The texture's part that this face of the box covers.
          const uv = p.map((q) => {
            const lx = q[0] - x + 0.5, ly = q[1] - y + 0.5, lz = q[2] - z + 0.5;
            const [a, b] = f < 2 ? [lx, lz] : f < 4 ? [lz, ly] : [lx, ly];
            return [r[0] + (r[2] - r[0]) * a, r[1] + (r[3] - r[1]) * b];
          });
          opaque.quad(p, uv, F.shade * (draw === DRAW.torch ? 1 : 0.95));
        }
      }
    }
  }
  return { opaque: opaque.done(), trans: trans.done() };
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
