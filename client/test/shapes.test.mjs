// Node shapes and dig times as the client computes them from the item
// definitions, without a browser: facedir turns agree with the game's
// table of facings, boxes turn with param2, and dig times follow the
// server's rule (docs/protocol.md, "Item definitions").
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { facedirTransform, boxesOf, boundsOf, digParams, capsOf } from '../src/shapes.js';
import { meshBlock, DRAW } from '../src/mesher.js';

const near = (a, b) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) < 1e-9);

test('facedir: the node\'s back (+Z) turns to the facing of each of the 24 values', () => {
  // facedir_to_dir of the game, by value.
  const facing = [
    [0, 0, 1], [1, 0, 0], [0, 0, -1], [-1, 0, 0], [0, -1, 0], [1, 0, 0], [0, 1, 0], [-1, 0, 0],
    [0, 1, 0], [1, 0, 0], [0, -1, 0], [-1, 0, 0], [0, 0, 1], [0, -1, 0], [0, 0, -1], [0, 1, 0],
    [0, 0, 1], [0, 1, 0], [0, 0, -1], [0, -1, 0], [0, 0, 1], [-1, 0, 0], [0, 0, -1], [1, 0, 0],
  ];
  facing.forEach((want, p2) => assert.deepEqual(facedirTransform(p2)([0, 0, 1]).map((v) => v + 0), want, `facedir ${p2}`));
});

test('node boxes turn with param2', () => {
  const slab = { type: 'fixed', fixed: [[-0.5, -0.5, -0.5, 0.5, 0, 0.5]] };
  const door = { type: 'fixed', fixed: [[-0.5, -0.5, -0.5, 0.5, 0.5, -0.375]] };
  const sign = { type: 'wallmounted', wall_top: [-0.4375, 0.4375, -0.3125, 0.4375, 0.5, 0.3125], wall_bottom: [-0.4375, -0.5, -0.3125, 0.4375, -0.4375, 0.3125], wall_side: [-0.5, -0.3125, -0.4375, -0.4375, 0.3125, 0.4375] };
  const cases = [
    // name, box, paramtype2, param2, bounds
    ['a slab as placed', slab, 'facedir', 0, [-0.5, -0.5, -0.5, 0.5, 0, 0.5]],
    ['a slab upside down (facedir 20)', slab, 'facedir', 20, [-0.5, 0, -0.5, 0.5, 0.5, 0.5]],
    ['a slab with its top to +X (facedir 12) lies against -X', slab, 'facedir', 12, [-0.5, -0.5, -0.5, 0, 0.5, 0.5]],
    ['a door facing -Z', door, 'facedir', 0, [-0.5, -0.5, -0.5, 0.5, 0.5, -0.375]],
    ['a door turned once (facedir 1) faces -X', door, 'facedir', 1, [-0.5, -0.5, -0.5, -0.375, 0.5, 0.5]],
    ['a door turned twice', door, 'facedir', 2, [-0.5, -0.5, 0.375, 0.5, 0.5, 0.5]],
    ['a param2 ignored without facedir', door, 'none', 2, [-0.5, -0.5, -0.5, 0.5, 0.5, -0.375]],
    ['a sign on the ceiling', sign, 'wallmounted', 0, sign.wall_top],
    ['a sign on the floor', sign, 'wallmounted', 1, sign.wall_bottom],
    ['a sign on a wall at -X', sign, 'wallmounted', 3, sign.wall_side],
    ['a sign on a wall at +X', sign, 'wallmounted', 2, [0.4375, -0.3125, -0.4375, 0.5, 0.3125, 0.4375]],
    ['a sign on a wall at +Z', sign, 'wallmounted', 4, [-0.4375, -0.3125, 0.4375, 0.4375, 0.3125, 0.5]],
    ['a sign on a wall at -Z', sign, 'wallmounted', 5, [-0.4375, -0.3125, -0.5, 0.4375, 0.3125, -0.4375]],
    ['a regular box', { type: 'regular' }, 'facedir', 3, [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5]],
  ];
  for (const [name, box, p2type, p2, want] of cases) {
    const got = boundsOf(boxesOf(box, p2type, p2));
    assert.ok(near(got, want), `${name}: ${got} is not ${want}`);
  }
});

test('dig times follow the server\'s rule for tool, node and level', () => {
  const pick = { groupcaps: { cracky: { times: { 1: 4.0, 2: 1.6, 3: 0.8 }, uses: 20, maxlevel: 1 } } };
  const hand = { groupcaps: { crumbly: { times: { 2: 3.0, 3: 0.7 }, uses: 0, maxlevel: 1 }, oddly_breakable_by_hand: { times: { 1: 3.5, 2: 2.0, 3: 0.7 }, uses: 0, maxlevel: 3 } } };
  const cases = [
    // name, node groups, caps, diggable, seconds
    ['stone with a pick one level above it', { cracky: 3 }, pick, true, 0.4],
    ['a level 1 node: no margin', { cracky: 2, level: 1 }, pick, true, 1.6],
    ['a level 2 node is beyond the pick', { cracky: 1, level: 2 }, pick, false, Infinity],
    ['a rating the pick has no time for', { cracky: 4 }, pick, false, Infinity],
    ['a group the pick does not dig', { choppy: 2 }, pick, false, Infinity],
    ['dig_immediate 3: at once, whatever is held', { dig_immediate: 3 }, null, true, 0],
    ['dig_immediate 2: half a second', { dig_immediate: 2 }, pick, true, 0.5],
    ['the quickest of two groups', { crumbly: 3, oddly_breakable_by_hand: 3 }, hand, true, 0.7 / 4],
  ];
  for (const [name, groups, caps, diggable, seconds] of cases) {
    const p = digParams(groups, caps);
    assert.equal(p.diggable, diggable, name);
    if (diggable) assert.ok(Math.abs(p.time - seconds) < 1e-9, `${name}: ${p.time} is not ${seconds}`);
  }
  // A tool without figures digs with the hand's.
  const items = new Map([['', { tool_capabilities: hand }], ['default:stick', { type: 'craft' }], ['default:pick_steel', { tool_capabilities: pick }]]);
  assert.equal(capsOf(items, 'default:stick'), hand);
  assert.equal(capsOf(items, ''), hand);
  assert.equal(capsOf(items, 'default:pick_steel'), pick);
});

test('a facedir chest shows its front where param2 turns it', () => {
  // Tiles: top, bottom, +X, -X, +Z, -Z (the front); each tile a distinct u.
  const tiles = [0, 1, 2, 3, 4, 5].map((k) => [k / 8, 0, (k + 1) / 8, 1]);
  const defs = [{ draw: DRAW.air }, { draw: DRAW.normal, tiles, p2type: 'facedir' }];
  const frontFacing = (p2) => {
    const ids = new Uint16Array(4096), param2 = new Uint8Array(4096);
    const i = 5 + 5 * 16 + 5 * 256;
    ids[i] = 1; param2[i] = p2;
    const out = meshBlock(defs, { ids, light: null, param2 }, [null, null, null, null, null, null]).opaque;
    // The quad whose u starts at the front tile's: which way is its plane?
    for (let q = 0; q < out.pos.length / 12; q++) {
      if (Math.abs(out.uv[q * 8] - 5 / 8) > 1e-6) continue;
      const xs = [0, 1, 2, 3].map((k) => out.pos[q * 12 + k * 3]), zs = [0, 1, 2, 3].map((k) => out.pos[q * 12 + k * 3 + 2]);
      if (xs.every((x) => x === xs[0])) return xs[0] > 5 ? '+X' : '-X';
      if (zs.every((z) => z === zs[0])) return zs[0] > 5 ? '+Z' : '-Z';
    }
    return null;
  };
  assert.deepEqual([0, 1, 2, 3].map(frontFacing), ['-Z', '-X', '+Z', '+X']);
});

test('faces against opaque nodes are left out, across block edges too', () => {
  const T = [[0, 0, 0.1, 0.1]];
  const defs = [{ draw: DRAW.air }, { draw: DRAW.normal, tiles: T }, { draw: DRAW.glass, tiles: T }, { draw: DRAW.allfaces, tiles: T }];
  const at = (x, y, z) => x + y * 16 + z * 256;
  const blockOf = (cells) => { const ids = new Uint16Array(4096); for (const [i, id] of cells) ids[i] = id; return { ids, light: null }; };
  // Faces: +Y, -Y, +X, -X, +Z, -Z; neighbour blocks in the same order as nb (+X, -X, +Y, -Y, +Z, -Z).
  const beyond = [[0, 15, 0], [0, 0, 0], [15, 0, 0], [0, 0, 0], [0, 0, 15], [0, 0, 0]];
  const NB = [2, 3, 0, 1, 4, 5];
  const mirror = (f, [x, y, z]) => [f === 2 ? 0 : f === 3 ? 15 : x, f === 0 ? 0 : f === 1 ? 15 : y, f === 4 ? 0 : f === 5 ? 15 : z];
  const count = (block, nb) => { const o = meshBlock(defs, block, nb); return [o.opaque.idx.length / 6, o.trans.idx.length / 6]; };
  for (let f = 0; f < 6; f++) {
    const here = beyond[f], there = mirror(f, here);
    for (const [name, id, nbId, want] of [
      ['stone against stone', 1, 1, [5, 0]], ['stone against glass', 1, 2, [6, 0]],
      ['glass against glass', 2, 2, [0, 5]], ['glass against stone', 2, 1, [0, 5]], ['leaves against leaves', 3, 3, [6, 0]],
    ]) {
      const nb = [null, null, null, null, null, null];
      nb[NB[f]] = blockOf([[at(...there), nbId]]);
      assert.deepEqual(count(blockOf([[at(...here), id]]), nb), want, `${name} beyond face ${f}`);
    }
    // With no block loaded beyond, the face is drawn.
    assert.deepEqual(count(blockOf([[at(...here), 1]]), [null, null, null, null, null, null]), [6, 0], `unloaded beyond face ${f}`);
  }
  // Inside the block: a 3×3×3 lump of stone shows only its outside.
  const lump = [];
  for (let z = 4; z < 7; z++) for (let y = 4; y < 7; y++) for (let x = 4; x < 7; x++) lump.push([at(x, y, z), 1]);
  assert.deepEqual(count(blockOf(lump), [null, null, null, null, null, null]), [54, 0]);
});

test('rails and fences join their neighbours', () => {
  // Four rail tiles told apart by u; a fence; stone; another kind of rail.
  const railTiles = [0, 1, 2, 3].map((k) => [k / 8, 0, (k + 1) / 8, 1]);
  const T = [[0.9, 0, 1, 1]];
  const defs = [{ draw: DRAW.air }, { draw: DRAW.flat, tiles: railTiles, rail: 1 }, { draw: DRAW.flat, tiles: railTiles, rail: 2 },
    { draw: DRAW.boxes, tiles: T, box: { type: 'fixed', fixed: [[-0.125, -0.5, -0.125, 0.125, 0.5, 0.125]] }, fence: true },
    { draw: DRAW.normal, tiles: T }];
  const at = (x, z) => x + 5 * 16 + z * 256;
  const mesh = (cells) => {
    const ids = new Uint16Array(4096);
    for (const [x, z, id] of cells) ids[at(x, z)] = id;
    return meshBlock(defs, { ids, light: null }, [null, null, null, null, null, null]).opaque;
  };
  // The rail at (5, 5): which tile, and which way the tile's v axis (the way
  // the straight tile's rails run) points.
  const railAt = (cells) => {
    const out = mesh([[5, 5, 1], ...cells]);
    for (let q = 0; q < out.pos.length / 12; q++) {
      const xs = [0, 1, 2, 3].map((k) => out.pos[q * 12 + k * 3]), zs = [0, 1, 2, 3].map((k) => out.pos[q * 12 + k * 3 + 2]);
      if (Math.max(...xs) !== 5.5 || Math.max(...zs) !== 5.5) continue;
      const uv = [0, 1, 2, 3].map((k) => [out.uv[q * 8 + k * 2], out.uv[q * 8 + k * 2 + 1]]);
      const tile = Math.round(Math.min(...uv.map((c) => c[0])) * 8);
      const a = uv.findIndex((c) => c[0] === uv[0][0] && c[1] === 0), b = uv.findIndex((c) => c[0] === uv[0][0] && c[1] === 1);
      const along = xs[a] === xs[b] ? 'Z' : 'X';
      return [['straight', 'curved', 'junction', 'crossing'][tile], along];
    }
    return null;
  };
  const cases = [
    // name, neighbours of the rail at (5, 5), tile, which way its v axis runs
    ['alone', [], 'straight', 'Z'],
    ['rails on ±X', [[4, 5, 1], [6, 5, 1]], 'straight', 'X'],
    ['one rail on +X', [[6, 5, 1]], 'straight', 'X'],
    ['rails on ±Z', [[5, 4, 1], [5, 6, 1]], 'straight', 'Z'],
    ['a rail of another group is not joined', [[4, 5, 2], [6, 5, 2]], 'straight', 'Z'],
    ['stone is not joined', [[4, 5, 4], [6, 5, 4]], 'straight', 'Z'],
    ['an L (+X, +Z)', [[6, 5, 1], [5, 6, 1]], 'curved', 'Z'],
    ['an L turned (+Z, -X)', [[5, 6, 1], [4, 5, 1]], 'curved', 'X'],
    ['three sides', [[6, 5, 1], [5, 6, 1], [5, 4, 1]], 'junction', 'Z'],
    ['four sides', [[6, 5, 1], [5, 6, 1], [4, 5, 1], [5, 4, 1]], 'crossing', 'Z'],
  ];
  for (const [name, cells, tile, along] of cases) assert.deepEqual(railAt(cells), [tile, along], name);

  // A fence is its post (6 faces) and two rails (12 faces) per side joined:
  // fences and whole opaque blocks, not rails.
  assert.equal(mesh([[5, 5, 3]]).pos.length / 12, 6, 'a lone fence is its post');
  assert.equal(mesh([[5, 5, 3], [6, 5, 3]]).pos.length / 12, 2 * 6 + 2 * 12, 'two fences side by side join each other');
  assert.equal(mesh([[5, 5, 3], [5, 4, 4]]).pos.length / 12, 6 + 12 + 6, 'a fence joins stone');
  assert.equal(mesh([[5, 5, 3], [5, 4, 1]]).pos.length / 12, 6 + 1, 'a fence does not join a rail');
});

test('a turned node box shows the same part of its textures as unturned', () => {
  // A slab and a stair-like step; every tile the whole atlas, so uv = the
  // node's own coordinates on the face.
  const whole = [0, 1, 2, 3, 4, 5].map(() => [0, 0, 1, 1]);
  const slab = { type: 'fixed', fixed: [[-0.5, -0.5, -0.5, 0.5, 0, 0.5]] };
  const step = { type: 'fixed', fixed: [[-0.5, -0.5, -0.5, 0.5, 0, 0.5], [-0.5, 0, 0, 0.5, 0.5, 0.5]] };
  // The set of (u, v) rectangles the box's faces show, whatever their order.
  const shown = (box, p2) => {
    const defs = [{ draw: DRAW.air }, { draw: DRAW.boxes, tiles: whole, box, p2type: 'facedir' }];
    const ids = new Uint16Array(4096), param2 = new Uint8Array(4096);
    ids[5 + 5 * 16 + 5 * 256] = 1; param2[5 + 5 * 16 + 5 * 256] = p2;
    const out = meshBlock(defs, { ids, light: null, param2 }, [null, null, null, null, null, null]).opaque;
    const rects = [];
    for (let q = 0; q < out.uv.length / 8; q++) {
      const us = [0, 2, 4, 6].map((k) => out.uv[q * 8 + k]), vs = [1, 3, 5, 7].map((k) => out.uv[q * 8 + k]);
      rects.push([Math.min(...us), Math.max(...us), Math.min(...vs), Math.max(...vs)].map((v) => v.toFixed(3)).join(' '));
    }
    return rects.sort();
  };
  for (const [name, box] of [['slab', slab], ['step', step]]) {
    const unturned = shown(box, 0);
    for (const p2 of [1, 2, 3, 4, 8, 12, 16, 20, 23]) assert.deepEqual(shown(box, p2), unturned, `${name} with facedir ${p2}`);
  }
});
