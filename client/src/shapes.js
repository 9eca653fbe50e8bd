// The shapes of nodes and what digging them costs, from the item
// definitions the server sends (docs/protocol.md, "Item definitions"):
// node boxes turned by a facedir or wallmounted param2, and the dig time of
// a tool's figures, computed as the server computes it.

// Faces in the order of a node's tiles: +Y, -Y, +X, -X, +Z, -Z.
export const FACE_DIRS = [[0, 1, 0], [0, -1, 0], [1, 0, 0], [-1, 0, 0], [0, 0, 1], [0, 0, -1]];

// facedir = axis * 4 + turn. The turn is about +Y, each step taking +Z to
// +X; the axis then takes +Y to where the node's top points
// (+Y, +Z, -Z, +X, -X, -Y). So facedir 1 faces +X, 4 has its back down.
const TURN = ([x, y, z]) => [z, y, -x];
const AXES = [
  (v) => v,
  ([x, y, z]) => [x, -z, y],
  ([x, y, z]) => [x, z, -y],
  ([x, y, z]) => [y, -x, z],
  ([x, y, z]) => [-y, x, z],
  ([x, y, z]) => [-x, -y, z],
];
export function facedirTransform(p2) {
  const f = p2 >= 0 && p2 < 24 ? p2 : 0;
  const axis = AXES[f >> 2], turns = f & 3;
  return (v) => { let w = v; for (let i = 0; i < turns; i++) w = TURN(w); return axis(w); };
}

// Wallmounted 2..5: the side box (made against -X) turned to +X, -X, +Z, -Z.
const WALL_TURNS = {
  2: ([x, y, z]) => [-x, y, -z],
  3: (v) => v,
  4: ([x, y, z]) => [z, y, -x],
  5: ([x, y, z]) => [-z, y, x],
};

export function turnBox(b, t) {
  const a = t([b[0], b[1], b[2]]), c = t([b[3], b[4], b[5]]);
  return [Math.min(a[0], c[0]), Math.min(a[1], c[1]), Math.min(a[2], c[2]), Math.max(a[0], c[0]), Math.max(a[1], c[1]), Math.max(a[2], c[2])];
}

// For a turn, which of the node's own faces (tiles) shows in each world direction.
export function faceMap(t) {
  return FACE_DIRS.map((d) => FACE_DIRS.findIndex((own) => { const w = t(own); return w[0] === d[0] && w[1] === d[1] && w[2] === d[2]; }));
}

const WHOLE = [[-0.5, -0.5, -0.5, 0.5, 0.5, 0.5]];
// Where the definition has no box of its own for a mounting.
const WALL_DEFAULTS = {
  wall_top: [-0.5, 0.4375, -0.5, 0.5, 0.5, 0.5],
  wall_bottom: [-0.5, -0.5, -0.5, 0.5, -0.4375, 0.5],
  wall_side: [-0.5, -0.5, -0.5, -0.4375, 0.5, 0.5],
};

// The turn a node's param2 gives its shape: { t, inv, faces } or null for none.
export function turnOf(paramtype2, p2) {
  if (paramtype2 === 'facedir' && p2 % 24) {
    const t = facedirTransform(p2 % 24);
    // The way back (a turn's inverse is its transpose): world to the node's own axes.
    const ex = t([1, 0, 0]), ey = t([0, 1, 0]), ez = t([0, 0, 1]);
    const inv = (v) => [v[0] * ex[0] + v[1] * ex[1] + v[2] * ex[2], v[0] * ey[0] + v[1] * ey[1] + v[2] * ey[2], v[0] * ez[0] + v[1] * ez[1] + v[2] * ez[2]];
    return { t, inv, faces: faceMap(t) };
  }
  return null;
}

// The boxes of a node box ({type, fixed, wall_*}) for a node's param2.
export function boxesOf(box, paramtype2, p2) {
  if (!box || box.type === 'regular') return WHOLE;
  if (box.type === 'wallmounted') {
    const w = paramtype2 === 'wallmounted' ? p2 & 7 : 1;
    if (w === 0) return [box.wall_top || WALL_DEFAULTS.wall_top];
    if (w === 1 || w > 5) return [box.wall_bottom || WALL_DEFAULTS.wall_bottom];
    return [turnBox(box.wall_side || WALL_DEFAULTS.wall_side, WALL_TURNS[w])];
  }
  const fixed = box.fixed && box.fixed.length ? box.fixed : WHOLE;
  const turn = turnOf(paramtype2, p2);
  return turn ? fixed.map((b) => turnBox(b, turn.t)) : fixed;
}

// One box around all of them (the selection outline).
export function boundsOf(boxes) {
  const out = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (const b of boxes) for (let k = 0; k < 3; k++) { out[k] = Math.min(out[k], b[k]); out[k + 3] = Math.max(out[k + 3], b[k + 3]); }
  return out;
}

// What digging a node of `groups` with tool figures `caps` costs, as the
// server has it: { diggable, time } (seconds).
export function digParams(groups, caps) {
  const g = groups || {};
  let best = { diggable: false, time: Infinity };
  const immediate = g.dig_immediate || 0;
  if (immediate === 2 || immediate === 3) best = { diggable: true, time: immediate === 3 ? 0 : 0.5 };
  const level = g.level || 0;
  for (const [group, cap] of Object.entries((caps && caps.groupcaps) || {})) {
    const rating = g[group] || 0;
    if (rating <= 0 || (cap.maxlevel || 0) < level) continue;
    const seconds = (cap.times || {})[String(rating)];
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) continue;
    const time = seconds / (1 + (cap.maxlevel || 0) - level);
    if (time < best.time) best = { diggable: true, time };
  }
  return best;
}

// The figures the wielded item digs with: its own, else the hand's.
export function capsOf(items, wielded) {
  const def = wielded ? items.get(wielded) : null;
  if (def && def.tool_capabilities) return def.tool_capabilities;
  const hand = items.get('');
  return hand ? hand.tool_capabilities || null : null;
}

// Joined pieces. Horizontal directions as bits: +X 1, +Z 2, -X 4, -Z 8; a
// quarter turn takes +X to +Z (each bit one place up).
export const JOIN_BITS = { px: 1, pz: 2, nx: 4, nz: 8 };
const turnBits = (m, k) => { let r = m; for (let i = 0; i < k; i++) r = ((r << 1) | (r >> 3)) & 15; return r; };

// A rail's tile and quarter turns from the directions it joins. The tiles
// (straight, curved, T junction, crossing) as drawn unturned join: ±Z; +X
// and +Z; +X, +Z and -Z; all four. A rail joining one side, or none, runs
// straight that way (along Z when alone).
const RAIL_BASES = [10, 3, 11, 15];
export function railPiece(mask) {
  const n = ((mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1));
  if (n === 0) return { tile: 0, turns: 0 };
  if (n === 1) return { tile: 0, turns: mask & 5 ? 1 : 0 };
  const tile = n === 2 ? ((mask === 5 || mask === 10) ? 0 : 1) : n - 1;
  for (let k = 0; k < 4; k++) if (turnBits(RAIL_BASES[tile], k) === mask) return { tile, turns: k };
  return { tile: 0, turns: 0 };
}

// A fence: its post and two rails toward each side it joins.
const FENCE_POST_BOX = [-1 / 8, -1 / 2, -1 / 8, 1 / 8, 1 / 2, 1 / 8];
const FENCE_ARMS = [
  [1, [1 / 8, 1 / 4, -1 / 16, 1 / 2, 3 / 8, 1 / 16], [1 / 8, -3 / 16, -1 / 16, 1 / 2, -1 / 16, 1 / 16]],
  [2, [-1 / 16, 1 / 4, 1 / 8, 1 / 16, 3 / 8, 1 / 2], [-1 / 16, -3 / 16, 1 / 8, 1 / 16, -1 / 16, 1 / 2]],
  [4, [-1 / 2, 1 / 4, -1 / 16, -1 / 8, 3 / 8, 1 / 16], [-1 / 2, -3 / 16, -1 / 16, -1 / 8, -1 / 16, 1 / 16]],
  [8, [-1 / 16, 1 / 4, -1 / 2, 1 / 16, 3 / 8, -1 / 8], [-1 / 16, -3 / 16, -1 / 2, 1 / 16, -1 / 16, -1 / 8]],
];
export function fenceBoxes(mask) {
  const out = [FENCE_POST_BOX];
  for (const [bit, upper, lower] of FENCE_ARMS) if (mask & bit) out.push(upper, lower);
  return out;
}
