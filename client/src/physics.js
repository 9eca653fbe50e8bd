// The player's movement as the client predicts it: walking, jumping,
// climbing and swimming, colliding with walkable nodes box by box. The
// server checks every move (no faster than allowed, feet and head not in a
// walkable node) and sends a position back when it refuses one.
export const PLAYER = { halfWidth: 0.3, height: 1.7, eye: 1.5, walk: 4, fast: 4, jump: 6.5, gravity: 13, climb: 3, swim: 2.5 };

// nodeAt(x, y, z) -> { walkable, liquid, climbable } or null where not loaded.
export function step(state, input, dt, nodeAt) {
  const p = state.pos, v = state.vel;
  const cell = (x, y, z) => nodeAt(Math.round(x), Math.round(y), Math.round(z));
  // Where the map is not loaded yet the player waits instead of falling.
  const here = cell(p[0], p[1] + 0.1, p[2]);
  if (!here) { v[0] = v[1] = v[2] = 0; return state; }
  const inLiquid = !!(here.liquid || (cell(p[0], p[1] + 1, p[2]) || {}).liquid);
  const onLadder = !!(here.climbable || (cell(p[0], p[1] + 1, p[2]) || {}).climbable);
  // Wished horizontal velocity from the keys and the yaw (yaw 0 looks +Z).
  let fx = 0, fz = 0;
  const s = Math.sin(input.yaw), c = Math.cos(input.yaw);
  if (input.up) { fx -= s; fz += c; }
  if (input.down) { fx += s; fz -= c; }
  if (input.left) { fx -= c; fz -= s; }
  if (input.right) { fx += c; fz += s; }
  const len = Math.hypot(fx, fz);
  const speed = (input.sneak ? 0.5 : 1) * PLAYER.walk;
  v[0] = len ? (fx / len) * speed : 0;
  v[2] = len ? (fz / len) * speed : 0;
  if (onLadder) {
    v[1] = input.jump ? PLAYER.climb : input.sneak ? -PLAYER.climb : (len && input.up ? PLAYER.climb : -1);
  } else if (inLiquid) {
    v[1] = input.jump ? PLAYER.swim : Math.max(v[1] - 4 * dt, -2);
  } else {
    if (input.jump && state.onGround) v[1] = PLAYER.jump;
    v[1] = Math.max(v[1] - PLAYER.gravity * dt, -40);
  }
  state.onGround = false;
  for (let axis of [1, 0, 2]) {
    const d = v[axis] * dt;
    if (!d) continue;
    p[axis] += d;
    if (collides(p, nodeAt)) {
      p[axis] -= d;
      // As far as it goes without touching (halving the step ten times).
      let lo = 0, hi = 1;
      for (let i = 0; i < 10; i++) {
        const mid = (lo + hi) / 2;
        p[axis] += d * mid;
        if (collides(p, nodeAt)) hi = mid; else lo = mid;
        p[axis] -= d * mid;
      }
      p[axis] += d * lo;
      if (axis === 1 && d < 0) state.onGround = true;
      v[axis] = 0;
    }
  }
  state.prev = [p[0], p[1], p[2]];
  return state;
}

export function collides(p, nodeAt) {
  const w = PLAYER.halfWidth;
  const x0 = Math.round(p[0] - w), x1 = Math.round(p[0] + w);
  const y0 = Math.round(p[1]), y1 = Math.round(p[1] + PLAYER.height);
  const z0 = Math.round(p[2] - w), z1 = Math.round(p[2] + w);
  for (let x = x0; x <= x1; x++) for (let y = y0; y <= y1; y++) for (let z = z0; z <= z1; z++) {
    // Boxes overlap only when the player's box reaches into the node's.
    if (p[0] + w <= x - 0.5 || p[0] - w >= x + 0.5 || p[2] + w <= z - 0.5 || p[2] - w >= z + 0.5) continue;
    if (p[1] + PLAYER.height <= y - 0.5 || p[1] >= y + 0.5) continue;
    const n = nodeAt(x, y, z);
    if (!n || n.walkable) return true;
  }
  return false;
}

// The first pointable node along a ray (voxel walk), with the face it was
// entered by: { under, above } or null.
export function raycast(origin, dir, range, nodeAt) {
  let x = Math.round(origin[0]), y = Math.round(origin[1]), z = Math.round(origin[2]);
  const step = dir.map((d) => (d > 0 ? 1 : d < 0 ? -1 : 0));
  const next = [0, 1, 2].map((i) => {
    const c = [x, y, z][i];
    if (!dir[i]) return Infinity;
    const bound = c + step[i] * 0.5;
    return (bound - origin[i]) / dir[i];
  });
  const delta = dir.map((d) => (d ? Math.abs(1 / d) : Infinity));
  let prev = [x, y, z];
  for (let t = 0; t <= range;) {
    const n = nodeAt(x, y, z);
    if (n && n.pointable && t > 0) return { under: [x, y, z], above: prev };
    prev = [x, y, z];
    const i = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
    t = next[i];
    next[i] += delta[i];
    if (i === 0) x += step[0]; else if (i === 1) y += step[1]; else z += step[2];
  }
  return null;
}
